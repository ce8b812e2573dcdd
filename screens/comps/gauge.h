// "ui.comp.gauge" (ui_gauge_t): a needle image turned about a point of the image to show a value
// between 0 and `range`, at angles from `min` (value 0) to `max` (value = range), in degrees;
// with smooth_move the needle turns towards its target at 150 degrees a second. The player's
// truck sets the values of the gauges in its windows (gauge_services_t).
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "frame/services/screens.h"
#include "screens/comps/draw_record.h"

class ui_gauge_t : public ui_view_t, public gauge_services_t {
 public:
  static constexpr int shader_size = 64;
  static constexpr float degrees_per_second = 150.0f;

  ui_gauge_t();
  ~ui_gauge_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.gauge"; }

  // With flag bit 4 the needle shader is loaded again; then the view's changed().
  virtual void on_changed(uint32_t flags);
  // Setters answering the previous value: the angles are clamped to 0 .. 360, the value to
  // 0 .. range; the range is taken as it is.
  virtual float set_min_angle(float angle);
  virtual float set_max_angle(float angle);
  float set_value(float shown) override;
  virtual float set_range(float shown_range);
  virtual void set_user_data(int32_t data);

  // The angle the needle should show for the value (min for a range of 0).
  float target_angle() const;

  // "min", "max", "value", "range", "shader", "xref_pos", "yref_pos", "smooth_move", then the
  // view's table; hidden "shown_angle" for reports.
  static const evalue_def_t evd_shown_angle;

  float min = -90.0f;
  float max = 90.0f;
  float value = 0.0f;
  float range = 100.0f;
  char shader[shader_size] = {};
  uint8_t shader_changes = 0;
  int32_t xref_pos = 0;
  int32_t yref_pos = 0;
  bool smooth_move = true;

  c_item_t* needle = nullptr;
  float shown_angle = -100.0f;
  int32_t user_data = -1;
  comp_quads_t<4> record;

 private:
  void load_needle();
};
