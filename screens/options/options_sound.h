// The sound page "ui.handler.menu.options3" ("menu"/"options3" from "/ui/options/moptions3.esc")
// of the options frame: the host's sound variables with their controls. A change of the device,
// the mixing rate or a switch restarts the host's sound system; the volumes and the stereo
// reversal are applied in place.
//   s_device 100 (dropdown)    s_mix_rate 110 (dropdown)    s_music_volume 120, s_sfx_volume 130
//   s_reverse_stereo 140/145   s_music_enabled 155/150      s_sfx_enabled 165/160
//   s_3d_emulated 170/175      reset 1000, back 1001 and Escape
#pragma once

#include "screens/menu_handler.h"

class ui_menu_options3_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  // Fills the mixing rates and the devices.
  void on_wcreate() override;
  void on_wshow() override;
  virtual const char* get_class_name();

  // The controls from the variables.
  void refresh();
  // The seven variables but s_3d_emulated back to their defaults, then refresh.
  void reset();
  void back();
};
