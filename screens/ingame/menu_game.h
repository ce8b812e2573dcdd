// The menus of a running game: the game menu "ui.handler.menu.game" ("menu"/"game" from
// "/ui/mgame.esc": 5 new game, 10 load, 20 save, 30 options, 40 back to the game, 50 quit) and the
// save menu "ui.handler.menu.save" ("menu"/"save" from "/ui/msave.esc": 30 the saves, 40 the name,
// 10 save, 20 delete, 50 back).
//
// The game menu shows the menu background and keeps it, the menu sound mode and the world's pause
// while one of its sub-screens is open (they are left and come back with `switching` set); while
// a sub-screen is open Escape does not toggle the game menu.
//
// Saving asks before it overwrites an existing save and completes on Yes; a save that cannot be
// written shows an error box and the menu stays (the old file is untouched).
#pragma once

#include "screens/menu_handler.h"
#include "screens/menu_load.h"

class ui_menu_game_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  void on_whide() override;
  virtual const char* get_class_name();
};

class ui_menu_save_t : public ui_save_list_menu_t {
 public:
  // Completes the pending question once its box closed.
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  virtual const char* get_class_name();

  // Saves under the name (null: the input line's); true when the game was saved now. A save that
  // exists asks first (false); a bad name or a failed write shows an error box (false).
  bool save_named(const char* name);
  // Writes the save; on failure shows the error box. True when written.
  bool write_save(const char* path);
  // Asks whether to delete the selected save.
  void ask_delete();
};
