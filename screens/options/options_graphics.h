// The graphics page "ui.handler.menu.options1" ("menu"/"options1" from
// "/ui/options/moptions1.esc") of the options frame, and the display-mode test dialog
// "ui.handler.dialog.gfxtest" ("dialog"/"gfx_test" from "/ui/dialog/gfxtest.esc").
//
// The page edits a display mode (device, resolution, colour depth, refresh rate, full screen)
// besides the mode in effect; applying a changed mode re-creates the display at once and opens
// the test dialog, which keeps it on the player's word or reverts it after 20 seconds. Device
// options (engine/gfx.h's eight options) are written at once and stored in "hw_caps.def"; the
// view distance and the detail level are console variables.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

class ui_list_t;
struct gfx_device_t;

// A display mode as the page edits it.
struct options_mode_t {
  int32_t width = 640;
  int32_t height = 480;
  int32_t depth32 = 0;  // 1 for 32 bits, 0 for 16
  int32_t refresh = 0;  // Hz; 0 or less: any
  int32_t fullscreen = 0;
  int32_t device = 0;
  bool operator==(const options_mode_t&) const = default;
};

class ui_menu_options1_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  void on_wshow() override;
  virtual const char* get_class_name();

  void read_settings();
  void fill_device_list();
  void fill_resolution_list();
  void fill_refresh_list();
  void sync_controls();
  void show_device_options(gfx_device_t* device);
  void apply_mode();
  void write_mode_cvars();
  void revert_mode();
  void keep_mode();
  void restore_defaults();

  void set_real_option(int32_t value);
  void set_int_option(int32_t value);
  void set_switch_option(bool on);
  void set_depth_option(int32_t value);
  void set_detail_option(int32_t value);
  void set_filter(uint32_t kind);
  void set_view_distance(int32_t value);

  // Ascending item data, for ui_list_t::sort.
  static int compare_item_data(ui_list_t* list, uint32_t a, uint32_t b);

  options_mode_t edited;
  options_mode_t saved;

 private:
  // The selected device, or device 0 when it does not exist (the mode lists).
  gfx_device_t* list_device() const;
  void store_options(gfx_device_t* device, bool flush);
};

class ui_dialog_gfxtest_t : public menu_handler_t {
 public:
  // The countdown; reverts when it runs out.
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  virtual const char* get_class_name();

  void keep();
  void revert();

  float countdown = 20.0f;  // seconds left
};

// The world's pause-allowed flag of the current session (nothing without one).
void options_set_pause_allowed(bool allowed);
