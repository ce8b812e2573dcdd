// The options frame "ui.handler.menu.optionsbase" ("optionsmenu"/"optionsbase" from
// "/ui/options/moptionsbase.esc"): three tab buttons (3000 graphics, 3001 controls, 3002 sound)
// over three page windows ("menu"/"options1", "options2", "options3") of which one is shown at a
// time. Every show opens the graphics page; tab changes fade the shown page out and the new one
// in. Hiding the frame stores "/config.cfg".
//
// Other screens open the options with options_frame_window (the main menu, the game menu) and a
// faded switch to it.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

constexpr int options_page_count = 3;

class ui_menu_optionsbase_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  void on_wshow() override;
  void on_whide() override;
  virtual const char* get_class_name();

  // Shows page index (0 graphics, 1 controls, 2 sound): directly with a fade-in when no page is
  // shown, else through the faded switch of the shown page; nothing when it is already visible.
  void show_page(int32_t index);

  int32_t current_page = -1;
  c_item_t* pages[options_page_count] = {};  // held by the session's window list
};

// The options frame of the current session, made when missing (null without a session).
c_item_t* options_frame_window();
