// The components that show one truck in their own 3-D view:
//   "ui.comp.truckbutton" (ui_truckbutton_t): a button of the UI components that also shows a
//     small truck in a colour; it prefers the make's low-detail model ("acc/lod", one model on
//     whose part "cabin" only the paint is put) and else assembles the accessories unpainted;
//     a pressed button shows the truck shifted by (+5, -5, 0);
//   "ui.comp.make" (ui_make_t): the truck preview, the full assembly turning about the vertical
//     axis at 10 degrees a second, or turned by dragging with the first button (one degree per
//     reference unit) while automatic rotation is off.
// Both set_color forms store the colour with alpha 0xFF (red in the lowest byte).
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "screens/comps/truck_model.h"
#include "ui/ui.h"

// The length (cm along z) of the longest truck that a truck button shows at its full size; the
// scale at which it draws a truck of the given length (1 up to that length).
constexpr float truckbutton_fit_length = 800.0f;
float truckbutton_scale(float extent);

class ui_truckbutton_t : public ui_button_t {
 public:
  static constexpr vec_t rest_offset{-115.0f, -90.0f, -725.0f};
  static constexpr vec_t pressed_offset{-110.0f, -95.0f, -725.0f};

  ui_truckbutton_t();
  ~ui_truckbutton_t() override;

  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  bool action(ui_view_t* source, int type, void* param) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.truckbutton"; }

  // Builds the truck of a make and its 64 accessory names; an empty make shows none.
  void set_truck(const char* make, const char (*accessories)[comp_accessory_name_size]);
  uint32_t set_color(uint32_t colour);

  // The light all truck buttons share.
  static comp_class_light_t& class_light();

  comp_vehicle_slot_t slot;
  bool lod_mode = false;
  uint32_t truck_color = 0xFFFFFFFFu;
  vec_t camera_offset = rest_offset;
  bool pressed_look = false;
  quat_t view_rotation{};
  bool lit = false;  // joined the class light
};

class ui_make_t : public ui_view_t {
 public:
  static constexpr float turn_per_second = 10.0f;

  ui_make_t();
  ~ui_make_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  bool handle_event(ui_event_t* event) override;
  bool action(ui_view_t* source, int type, void* param) override;
  void notify(uint32_t flags) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.make"; }

  void set_truck(const char* make, const char (*accessories)[comp_accessory_name_size]);
  uint32_t set_color(uint32_t colour);

  static comp_class_light_t& class_light();
  // Hidden "yaw" and "auto_rotate" (for reports and scripts of tests), then the view's table.
  static const evalue_def_t evd_auto_rotate;

  comp_vehicle_slot_t slot;
  float yaw = 90.0f;
  uint32_t truck_color = 0xFFFFFFFFu;
  bool auto_rotate = true;
  int32_t drag_buttons = 0;
  int32_t press_x = 0, press_y = 0;
  float press_yaw = 0.0f;
  bool lit = false;  // joined the class light

 private:
  // Ends a drag: the capture goes (when this view holds it) and the pointer shows again.
  void end_drag();
};

// A 3-D view over the view's rectangle in screen pixels: near and far plane, field of view,
// not mirrored.
void comp_view_push(ui_view_t& view, float znear, float zfar, float fov, bool mirror);
// The host's (horizontal) field of view of a view whose vertical one is given, in degrees.
float comp_horizontal_fov(ui_view_t& view, float vertical_degrees);
