// The emergency call dialog "ui.handler.call911" ("service"/"call911" from "/ui/gcall911.esc",
// opened by the player's truck): 100 the message with the price of the session's level, 20 call,
// 21 cancel. Enter calls once and closes, Escape closes. While it is open the world is paused
// (resumed on hide only when the dialog paused it), the menu sound mode is on and Escape does not
// open the game menu.
#pragma once

#include "screens/ingame/dialog_pause.h"
#include "screens/menu_handler.h"

class ui_call911_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  void on_whide() override;

  // The call on the session's player truck; none without one (logged).
  void place_call();

  dialog_pause_t pause;
};
