// The saved-game list and the load menu.
#include "screens/menu_load.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/file_replace.h"
#include "frame/frame.h"
#include "screens/def_folder.h"
#include "ui/ui.h"

namespace {

constexpr int view_load = 10;
constexpr int view_delete = 20;
constexpr int view_list = 30;
constexpr int view_back = 50;
constexpr uint16_t scan_escape = 1;
constexpr int folder_block = 2047;
constexpr int save_file_path_size = 64;
constexpr int header_size = 512;
constexpr const char* save_ending = ".sav";

// Indexed by the day number of save_header_from_stamp, so day 0 of a game week is Monday.
constexpr const char* day_keys[7] = {"@@ui_mon@@", "@@ui_tue@@", "@@ui_wed@@", "@@ui_thu@@",
                                     "@@ui_fri@@", "@@ui_sat@@", "@@ui_sun@@"};

// The save's name when the entry is "<name>.sav" with ".sav" nowhere before its end.
bool save_name_of(const char* entry, char* out, size_t size) {
  // Finds the first ".sav" and demands that the text ends right after it: "a.sav" gives "a", while
  // "a.sav.sav" and "a.save" are refused.
  const char* ending = std::strstr(entry, save_ending);
  if (!ending || ending[std::strlen(save_ending)] != 0) return false;
  const size_t length = static_cast<size_t>(ending - entry);
  if (length >= size) return false;
  std::memcpy(out, entry, length);
  out[length] = 0;
  return true;
}

// Same contract as acquire_view: a non-null list must be released through its component, and a
// view of another kind is released here before null is returned.
ui_list_t* acquire_list(c_item_t* component) {
  ui_view_t* view = component ? acquire_view(component) : nullptr;
  auto* list = dynamic_cast<ui_list_t*>(view);
  if (view && !list) release_view(component);
  return list;
}

// One directory entry: a row when it is a save.
void add_save_row(ui_list_t& list, const char* entry) {
  char path[save_file_path_size];
  const int length = std::snprintf(path, sizeof path, "/saves/%s", entry);
  // snprintf returns the length it needed, so a cut path is noticed and the entry skipped.
  // "/saves/" takes 7 of the 64 bytes, which leaves room for entries of up to 56 characters.
  if (length < 0 || length >= static_cast<int>(sizeof path)) return;
  vfs_stat_t st{};
  if (eng::vfs_stat(path, &st) != 0 || (st.mode & vfs_mode_type_mask) != vfs_mode_file) return;
  char name[save_file_path_size];
  if (!save_name_of(entry, name, sizeof name)) return;
  char header[header_size];
  int32_t week = 0;
  float clock = 0.0f;
  // The stamp is tried only while a session exists; otherwise, or when reading it fails, the
  // header falls back to the file's time.
  if (current_bridge() && game_bridge_t::read_save_time_stamp(path, &week, &clock))
    save_header_from_stamp(header, sizeof header, name, week, clock);
  else
    save_header_from_time(header, sizeof header, name, st.mtime);
  ui_list_item_t item;
  item.zml.set(header);
  item.text.set(name);
  item.data = st.mtime;
  // Marks which fields of the row are filled. The data field is the sort key that
  // save_list_compare reads back.
  item.present = ui_item_zml | ui_item_text | ui_item_data;
  list.insert_item(item, list.count());
}

}  // namespace

// Compares against ASCII ranges, so the locale has no influence; '.' and '/' fail, as does any
// byte of a multi-byte character.
bool is_valid_save_name(const char* text) {
  if (!text) return true;
  for (const char* c = text; *c; ++c) {
    const auto ch = static_cast<unsigned char>(*c);
    const bool fits = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == ' ' || ch == '-' || ch == '_';
    if (!fits) return false;
  }
  return true;
}

void save_header_from_stamp(char* out, int size, const char* name, int32_t week, float clock) {
  if (!out || size <= 0) return;
  // A damaged stamp shows as the start of the week rather than as nonsense.
  const double rounded = std::nearbyint(static_cast<double>(clock));
  // A NaN fails both comparisons and becomes 0, and the upper bound keeps the conversion within 64
  // bits. For a clock of 93784 the lines below give day 93784 / 86400 = 1 (Tuesday), hour 26 % 24
  // = 2 and minute 1563 % 60 = 3, shown as "02 : 03".
  const int64_t s = rounded >= 0.0 && rounded < 1e12 ? static_cast<int64_t>(rounded) : 0;
  const auto day = static_cast<int>((s / 86400) % 7);
  const auto hour = static_cast<int>((s / 3600) % 24);
  const auto minute = static_cast<int>((s / 60) % 60);
  // The week is widened before 1 is added, so the largest 32-bit week does not overflow.
  std::snprintf(out, static_cast<size_t>(size),
                "%s<ALIGN hstyle=right>%s   %02d : %02d @@ui_week@@ %lld  ", name, day_keys[day],
                hour, minute, static_cast<long long>(week) + 1);
}

void save_header_from_time(char* out, int size, const char* name, uint32_t mtime) {
  if (!out || size <= 0) return;
  const auto when = static_cast<time_t>(mtime);
  char text[64] = {};
  // ctime_r needs at least 26 bytes and returns null for a time it cannot convert; the header then
  // shows the name alone.
  if (!ctime_r(&when, text)) text[0] = 0;
  std::snprintf(out, static_cast<size_t>(size), "%s<ALIGN hstyle=right>%s  ", name, text);
}

// A negative result puts row a first. The times are compared rather than subtracted, as their
// difference need not fit an int, and a row that cannot be read counts as equal.
int save_list_compare(ui_list_t* list, uint32_t a, uint32_t b) {
  ui_list_item_t first, second;
  first.present = second.present = ui_item_data;
  if (!list || !list->get_item(a, first) || !list->get_item(b, second)) return 0;
  if (first.data > second.data) return -1;
  return first.data == second.data ? 0 : 1;
}

// --- shared by the load and save menus ---------------------------------------------------------

void ui_save_list_menu_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  pending_path[0] = 0;
  asked = false;
  delete_pending = false;
}

// Rebuilds the list from the directory instead of patching it. Rows are appended in scan order and
// sorted once at the end, only when the scan succeeded.
void ui_save_list_menu_t::fill_save_list(int id) {
  c_item_t* component = window_component(window, id);
  ui_list_t* list = acquire_list(component);
  if (!list) return;
  list->clear();
  // A save cut off among its renames left its file aside, where the list would not show it.
  frame_settle_saves();
  if (scan_folder("/saves", folder_block,
                  [list](const char* entry) { add_save_row(*list, entry); }))
    list->sort(save_list_compare);
  release_view(component);
}

bool ui_save_list_menu_t::selected_save(int id, char* out, int size) {
  if (!out || size <= 0) return false;
  // Emptied first, so that the buffer holds a valid string on the later false returns too.
  out[0] = 0;
  c_item_t* component = window_component(window, id);
  ui_list_t* list = acquire_list(component);
  if (!list) return false;
  ui_list_item_t item;
  item.present = ui_item_text;
  // The sign is tested before the cast, because a selection of -1 would turn into row 4294967295.
  const bool found =
      list->selected >= 0 && list->get_item(static_cast<uint32_t>(list->selected), item);
  if (found) std::snprintf(out, static_cast<size_t>(size), "%s", item.text.text());
  release_view(component);
  return found;
}

// --- load menu ---------------------------------------------------------------------------------

const char* ui_menu_load_t::get_class_name() { return "ui.handler.menu.load"; }

void ui_menu_load_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_save_list(view_list);
}

// Polls the box that ask_delete opened. While bit 1 of the result is set the answer is still
// awaited; after that, bit 2 means Yes. A result of 1 waits, 2 deletes the file and refills the
// list, and 0 only ends the waiting.
void ui_menu_load_t::handler() {
  if (asked) {
    const int result = msgbox_get_result();
    if (!(result & 1)) {
      if ((result & 2) && delete_pending) {
        eng::vfs_unlink(pending_path);
        fill_save_list(view_list);
        delete_pending = false;
      }
      asked = false;
    }
  }
  menu_handler_t::handler();
}

// The base call handles hint and click sound; its result is always false and is ignored. True is
// returned only for the three buttons and Escape.
bool ui_menu_load_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  const int id = view ? view->id : 0;
  switch (type) {
    case ui_action_click:
      if (id == view_load) {
        load_selected(nullptr);
        return true;
      }
      if (id == view_delete) {
        ask_delete();
        return true;
      }
      if (id == view_back) {
        go_back();
        return true;
      }
      return false;
    case ui_action_key_up:
      if (param && static_cast<const ui_key_param_t*>(param)->scan == scan_escape) {
        go_back();
        return true;
      }
      return false;
    case ui_action_row_activate:
      // The activated row's own name: a row without text loads nothing (not the selected row).
      if (param) {
        const char* text = static_cast<const ui_list_action_t*>(param)->text;
        load_selected(text ? text : "");
      }
      return false;
    default:
      return false;
  }
}

void ui_menu_load_t::load_selected(const char* name) {
  char selected[save_path_size];
  if (!name) {
    if (!selected_save(view_list, selected, sizeof selected)) return;
    name = selected;
  }
  if (!*name) return;
  char path[save_path_size];
  const int length = std::snprintf(path, sizeof path, "/saves/%s.sav", name);
  // A path that does not fit loads nothing, rather than a file with a shortened name. With
  // "/saves/" and ".sav" around it, a name may have 244 characters.
  if (length < 0 || length >= static_cast<int>(sizeof path)) return;
  if (!game_bridge_t::check_save_version(path)) {
    msgbox_show("@@ui_error@@", "@@ui_wrong_save_version@@", 2 + 8, false);
    return;
  }
  // Stored before the command runs, because the command names only the map and not the save.
  if (def_obj_t* context = context_def()) context->set_value("load_game_name", path);
  eng::cmd_execute("map tavenor");
}

void ui_menu_load_t::ask_delete() {
  char name[save_file_path_size];  // a listed name: its path fits 64 characters
  if (!selected_save(view_list, name, sizeof name)) return;
  char question[save_path_size + 32];
  std::snprintf(question, sizeof question, "@@ui_delete@@ %s.sav ?", name);
  msgbox_show("@@ui_warning@@", question, 4, false);
  // The path is fixed when the question is asked, so selecting another row while the box is open
  // does not change which file handler deletes.
  std::snprintf(pending_path, sizeof pending_path, "/saves/%s.sav", name);
  asked = true;
  delete_pending = true;
}
