// The game menu and the save menu.
#include "screens/ingame/menu_game.h"

#include <cstdio>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "screens/ingame/dialog_pause.h"
#include "screens/menu_main.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"ui_menu_save_t"};

constexpr int game_new = 5;
constexpr int game_load = 10;
constexpr int game_save = 20;
constexpr int game_options = 30;
constexpr int game_back = 40;
constexpr int game_quit = 50;

constexpr int save_button = 10;
constexpr int save_delete = 20;
constexpr int save_list = 30;
constexpr int save_name = 40;
constexpr int save_back = 50;

struct sub_screen_t {
  int id;
  const char* group;
  const char* name;
  int flags;
  const char* script;
};
constexpr sub_screen_t sub_screens[] = {
    {game_new, "menu", "newgame", 0, "/ui/mnewgame.esc"},
    {game_load, "menu", "load", 1, "/ui/mload.esc"},
    {game_save, "menu", "save", 1, "/ui/msave.esc"},
    {game_options, "optionsmenu", "optionsbase", 0, "/ui/options/moptionsbase.esc"},
};

// Without a session world the call does nothing, so the menu can be shown or hidden while no world
// exists.
void allow_pausing(bool allowed) {
  if (world_proc_t* world = session_world()) world->pausing_allowed = allowed ? 1 : 0;
}

}  // namespace

// --- game menu -----------------------------------------------------------------------------------

const char* ui_menu_game_t::get_class_name() { return "ui.handler.menu.game"; }

// Only the background depends on switching: coming back from a sub-screen finds it already up. The
// menu key, the menu sound mode and the pausing lock are applied on every show.
void ui_menu_game_t::on_wshow() {
  if (!switching) {
    if (c_item_t* background = menu_background_window()) ui_wshow(background, 0);
  }
  menu_handler_t::on_wshow();
  give_game_menu_key();
  menu_sound_mode();
  allow_pausing(false);
}

// Undoes on_wshow only when the menu really closes. handle() sets switching before it leaves for a
// sub-screen, and then the background, the sound mode and the pausing lock all stay as they are.
void ui_menu_game_t::on_whide() {
  if (!switching) {
    game_sound_mode();
    // Only a background that is there is hidden: making one here, while the session closes and
    // removes its windows, left it behind.
    hide_menu_background();
  }
  ui_handler_t::on_whide();
  if (!switching) allow_pausing(true);
}

// The base handler sees every event first and its result is ignored. A click is looked up in
// sub_screens, then compared with the back and quit ids; anything else returns false.
bool ui_menu_game_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_click) return false;
  const int id = view_id(view);
  for (const sub_screen_t& s : sub_screens) {
    if (s.id != id) continue;
    take_game_menu_key();
    c_item_t* target = session_window(s.group, s.name, s.flags, s.script);
    // Must be set before switch_to, because on_whide reads it to tell a change of screen from a
    // real close.
    switching = true;
    switch_to(target, 0);
    return true;
  }
  if (id == game_back) {
    // switching is not touched here, so this path does not ask on_whide to keep the menu state.
    eng::cmd_execute("game_menu");
    return true;
  }
  if (id == game_quit) {
    // Makes on_whide skip its restore steps, so the game sound and pausing do not come back while
    // the program is quitting.
    switching = true;
    eng::cmd_execute("quit");
    return true;
  }
  return false;
}

// --- save menu -----------------------------------------------------------------------------------

const char* ui_menu_save_t::get_class_name() { return "ui.handler.menu.save"; }

void ui_menu_save_t::on_wshow() {
  // Drops a question left from an earlier visit, so handler() cannot act on an old path.
  asked = false;
  menu_handler_t::on_wshow();
  fill_save_list(save_list);
}

// A missing bridge counts as a failed save and shows the same error box as a save_game that
// returns false.
bool ui_menu_save_t::write_save(const char* path) {
  game_bridge_t* bridge = current_bridge();
  if (bridge && bridge->save_game(path)) return true;
  logger.warning("cannot save %s", path);
  msgbox_show("@@ui_error@@", "@@ui_save_failed@@", 2 + 8, false);
  return false;
}

// The checks run from cheap to final: empty name, valid characters, path length, existing file,
// then the write. An empty name is refused silently, the other refusals show a box. False
// therefore also covers a question that is still open.
bool ui_menu_save_t::save_named(const char* name) {
  char typed[save_path_size] = {};
  if (!name) {
    // typed starts empty and stays so when the field is absent, is no input line or has no text;
    // the empty check below then ends the call.
    with_window_view(window, save_name, [&typed](ui_view_t& view) {
      if (auto* line = dynamic_cast<ui_inputline_t*>(&view); line && line->text)
        std::snprintf(typed, sizeof typed, "%s", line->text);
    });
    name = typed;
  }
  if (!*name) return false;
  if (!is_valid_save_name(name)) {
    msgbox_show("@@ui_error@@", "@@ui_wrong_character@@", 2, false);
    return false;
  }
  char path[save_path_size];
  // snprintf returns the length the full path needs, so a result of at least the buffer size means
  // it was cut, and a cut path would name another file. The name "abc" gives "/saves/abc.sav", 14
  // characters.
  const int length = std::snprintf(path, sizeof path, "/saves/%s.sav", name);
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
    logger.warning("save name too long: %s", name);
    msgbox_show("@@ui_error@@", "@@ui_wrong_character@@", 2, false);
    return false;
  }
  // Opening the path serves only as the test for an existing save, so the file is closed at once.
  const int file = eng::vfs_open(path, 0, 0666);
  if (file >= 0) {
    eng::vfs_close(file);
    msgbox_show("@@ui_warning@@", "@@ui_overwrite@@", 4, false);
    // The answer arrives in a later handler() call, when the local path is gone, so it is kept in
    // the object. delete_pending tells handler() which of the two questions was asked.
    std::snprintf(pending_path, sizeof pending_path, "%s", path);
    asked = true;
    delete_pending = false;
    return false;
  }
  return write_save(path);
}

void ui_menu_save_t::ask_delete() {
  char name[64];
  // Without a selected row no box opens and the pending state stays untouched.
  if (!selected_save(save_list, name, sizeof name)) return;
  char question[save_path_size + 32];
  std::snprintf(question, sizeof question, "@@ui_delete@@ %s.sav ?", name);
  msgbox_show("@@ui_warning@@", question, 4, false);
  std::snprintf(pending_path, sizeof pending_path, "/saves/%s.sav", name);
  asked = true;
  delete_pending = true;
}

// Polls the box while a question is pending. Bit 0 of the result means it is still open, bit 1
// means Yes: 1 waits, 2 acts on pending_path, and a result with neither bit drops the question.
void ui_menu_save_t::handler() {
  if (asked) {
    const int result = msgbox_get_result();
    if (!(result & 1)) {
      // Cleared before acting, because a failed write_save opens an error box whose result must
      // not be taken for the answer.
      asked = false;
      if (result & 2) {
        if (delete_pending) {
          eng::vfs_unlink(pending_path);
          fill_save_list(save_list);
          delete_pending = false;
        } else if (write_save(pending_path)) {
          back_to_menu();
        }
      }
      delete_pending = false;
    }
  }
  menu_handler_t::handler();
}

bool ui_menu_save_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  const int id = view_id(view);
  // Only an existing view with id 0 stops here; an event with a null view still reaches the
  // switch.
  if (view && id == 0) return false;
  switch (type) {
    case ui_action_click:
      // Enter in the name field reaches the menu as the input line's activation (the line keeps
      // the key to itself): it saves as the button does.
      if (id == save_button || id == save_name) {
        // False leaves the menu open. If the overwrite question was asked, handler() goes back
        // itself after Yes.
        if (!save_named(nullptr)) return false;
        back_to_menu();
        return true;
      }
      if (id == save_delete) {
        ask_delete();
        return true;
      }
      if (id == save_back) {
        back_to_menu();
        return true;
      }
      return false;
    case ui_action_key_up:
      if (key_scan(param) == scan_escape) {
        back_to_menu();
        return true;
      }
      if (key_scan(param) == scan_enter) {
        if (!save_named(nullptr)) return false;
        back_to_menu();
        return true;
      }
      return false;
    case ui_action_row_click:
      if (id == save_list && param) {
        // A click on a row only copies its name into the field, and a row without text clears it;
        // nothing is saved yet.
        const char* text = static_cast<const ui_list_action_t*>(param)->text;
        with_window_view(window, save_name, [text](ui_view_t& v) {
          if (auto* line = dynamic_cast<ui_inputline_t*>(&v))
            line->set_text(text ? text : "", false);
        });
      }
      return false;
    case ui_action_row_activate:
      if (id == save_list && param) {
        const char* text = static_cast<const ui_list_action_t*>(param)->text;
        // A row that names an existing save opens the overwrite question, so save_named returns
        // false and the menu stays until handler() has the answer.
        if (text && save_named(text)) back_to_menu();
      }
      return true;
    default:
      return false;
  }
}
