// The saved games: the list that the load and save menus share (list rows: markup = the header
// line, text = the save's name, data = the file's modification time; newest file first), the
// check of save and player names, and the load menu "ui.handler.menu.load" ("menu"/"load" from
// "/ui/mload.esc": 30 the list, 10 load, 20 delete, 50 back).
//
// Saves are the regular files "/saves/<name>.sav" whose name holds ".sav" only at its end. The
// header line shows the game's day, clock and week from the save's time stamp, or the file's
// modification time as ctime writes it (line feed included) when the stamp cannot be read.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

class ui_list_t;

constexpr int save_path_size = 256;

// Letters A-Z and a-z, digits, space, '-' and '_' only; the empty text passes.
bool is_valid_save_name(const char* text);

// The header line of a save from its time stamp: week (0-based) and clock (seconds into the
// week).
void save_header_from_stamp(char* out, int size, const char* name, int32_t week, float clock);
// The header line from the file's modification time (seconds since 1970).
void save_header_from_time(char* out, int size, const char* name, uint32_t mtime);

// The order of the save list: newest file (greatest data) first.
int save_list_compare(ui_list_t* list, uint32_t a, uint32_t b);

// The load and save menus share their fields and their window creation.
class ui_save_list_menu_t : public menu_handler_t {
 public:
  void on_wcreate() override;

  // Refills the list view `id` of the window from "/saves".
  void fill_save_list(int id);
  // The name (row text) of the selected row of list `id`; false without a selection.
  bool selected_save(int id, char* out, int size);

  char pending_path[save_path_size] = {};  // the save a pending question is about
  bool asked = false;                      // a Yes/No box is open and its answer awaited
  bool delete_pending = false;             // the question asks to delete pending_path
};

class ui_menu_load_t : public ui_save_list_menu_t {
 public:
  // Deletes after a Yes to the pending question.
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  virtual const char* get_class_name();

  // Loads the save of that name (null: the selected row's); an empty name, no selection or a
  // save of another version (an error box) load nothing.
  void load_selected(const char* name);
  // Asks whether to delete the selected save.
  void ask_delete();
};
