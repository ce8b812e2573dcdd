// The front end of a menu session: the main menu "ui.handler.menu.main" ("menu"/"main" from
// "/ui/mmain.esc"), the shared menu background "ui.handler.mbackground" ("menu_bgr"/"background"
// from "/ui/mbackground.esc", which owns the menu music) and the scrolling credits
// "ui.handler.menu.credits" ("menu"/"credits" from "/ui/mcredits.esc").
//
// The background stays shown while the player moves between menu screens: a screen that switches
// to another sets `switching` first, so the main menu neither hides the background when it fades
// out nor shows it again when it comes back. Only leaving the menus another way (a session change,
// quitting) hides it, which stops the music.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

// Main menu buttons: 10 new game, 20 load, 30 options, 40 credits, 50 quit.
class ui_menu_main_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  void on_whide() override;
  virtual const char* get_class_name();
};

class ui_mbackground_t : public menu_handler_t {
 public:
  // Starts and stops the menu music.
  void on_wshow() override;
  void on_whide() override;
  virtual const char* get_class_name();
  // Shows or hides view 100, the menu scene (hidden while the credits run).
  void show_view(bool visible);
};

// The credits: view 10 scrolls up 50 units a second (25 while the window fades) and starts again
// below the screen once it has left it; a key or a mouse button going up goes back.
class ui_menu_credits_t : public menu_handler_t {
 public:
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  void on_wdestroy() override;
  // The host's, then the text goes back to its start.
  void on_whide() override;

  c_item_t* credits_text = nullptr;  // view 10, held from creation to destruction

 private:
  // Moves the text so that its left edge is 0 and its bottom one text height below 0.
  void rewind(ui_view_t& text);
};

// The session's menu background window, found or created; and hidden when there is one.
c_item_t* menu_background_window();
void hide_menu_background();
