// The saved-game list and the load menu, over save files the tests write into the home with
// chosen modification times.
#include "screens/menu_load.h"

#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/def.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace screens_test {
namespace {

namespace fs = std::filesystem;

// Writes the low byte first, so 12 becomes the bytes 12, 0, 0, 0. The cast to unsigned keeps the
// shifts of a negative value well defined.
void put_i32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

// A save file's bytes: the version, some section bytes, and (when stamped) the time stamp.
std::string save_bytes(int32_t version, bool stamped, int32_t week, float clock) {
  std::string out;
  put_i32(out, version);
  out += std::string(20, 'x');
  if (stamped) {
    // The marker has 15 characters and a closing zero. The explicit length of 16 keeps that zero,
    // which a plain append would drop. A stamped file is thus 4 + 20 + 16 + 4 + 4 = 48 bytes long,
    // an unstamped one 24.
    out.append("t1m3st4mph34d3r", 16);
    put_i32(out, week);
    int32_t bits = 0;
    // Copies the float's bits. A conversion to int would turn 90061.4 into 90061 and store another
    // bit pattern.
    std::memcpy(&bits, &clock, 4);
    put_i32(out, bits);
  }
  return out;
}

// Gives the tests a saves folder and a fixed time zone. Write the files first and call show_menu
// after, because the list is filled when the window is shown; rows() then reads back what it
// holds.
class load_menu : public menu_session {
 protected:
  void SetUp() override {
    menu_session::SetUp();
    // Saves without a stamp are listed with their local file time, so the zone is fixed to give
    // the same text on any machine. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    fs::create_directories(fs::path(home) / "saves");
  }
  // Writes /saves/<name> with the modification time.
  void save_file(const std::string& name, const std::string& bytes, time_t mtime) {
    const fs::path path = fs::path(home) / "saves" / name;
    // The stream is a temporary, closed and flushed at the end of this statement. Were it still
    // open, a later write could replace the time that utime sets below.
    std::ofstream(path, std::ios::binary) << bytes;
    utimbuf times{mtime, mtime};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  bool exists(const std::string& name) const { return fs::exists(fs::path(home) / "saves" / name); }
  // Opens the load menu window and shows it (which fills the list).
  ui_menu_load_t* show_menu() {
    c_item_t* w = open("menu", "load", 1, "/ui/mload.esc");
    if (!w) return nullptr;
    ui_wshow(w, 0);
    return handler<ui_menu_load_t>(w);
  }
  // Null when view 30 is not a list; rows() then returns no rows instead of failing.
  static ui_list_t* list() {
    return dynamic_cast<ui_list_t*>(host::ui_find_view(window("menu", "load"), 30));
  }
  // The markup is what the row draws, the text is the save's name without its ending, and data
  // holds the file's modification time in seconds.
  struct row_t {
    std::string markup, text;
    uint32_t data;
  };
  static std::vector<row_t> rows() {
    std::vector<row_t> out;
    ui_list_t* l = list();
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      // The parts wanted are named before get_item is called; they are the three read below.
      item.present = ui_item_zml | ui_item_text | ui_item_data;
      l->get_item(i, item);
      out.push_back({item.zml.text(), item.text.text(), item.data});
    }
    return out;
  }
};

// The empty name passes. A dot is refused anywhere, which rules out ".." and also a name that
// still contains an ending, such as "a.sav". Tabs and bytes beyond ASCII are refused too.
TEST(save_names, letters_digits_space_dash_and_underscore_pass) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},     {"a b-_1", true},   {"Player", true}, {"a/b", false},
      {"x.y", false}, {"caf\xe9", false}, {"tab\t", false}, {"..", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_save_name(text), valid) << text;
}

TEST(save_headers, the_stamp_gives_day_clock_and_week) {
  char line[256];
  // 90061.4 s is one day (86400) and 3661 s, hence Tuesday, 01:01. Weeks are stored from 0 and
  // shown from 1.
  save_header_from_stamp(line, sizeof line, "one", 0, 90061.4f);
  EXPECT_STREQ(line, "one<ALIGN hstyle=right>@@ui_tue@@   01 : 01 @@ui_week@@ 1  ");
  // 604799.6 rounds to 604800, seven full days, so the day has to wrap round to Monday instead of
  // indexing past the last name.
  save_header_from_stamp(line, sizeof line, "two", 6, 604799.6f);
  EXPECT_STREQ(line, "two<ALIGN hstyle=right>@@ui_mon@@   00 : 00 @@ui_week@@ 7  ")
      << "rounded to the next week's first second";
  // A damaged stamp stays within the table.
  save_header_from_stamp(line, sizeof line, "bad", 2147483647, -5.0f);
  // The largest week plus one does not fit a signed 32-bit number, so the expected text shows that
  // the sum does not overflow. The negative clock is shown as the start of Monday.
  EXPECT_STREQ(line, "bad<ALIGN hstyle=right>@@ui_mon@@   00 : 00 @@ui_week@@ 2147483648  ");
}

TEST_F(load_menu, lists_saves_newest_file_first_with_their_headers) {
  save_file("zz first.sav", save_bytes(12, true, 0, 90061.4f), 1000000);
  save_file("aa second.sav", save_bytes(12, true, 3, 0.0f), 2000000);
  save_file("my save-1_x.sav", save_bytes(12, false, 0, 0.0f), 1500000);
  // The name before the last ending contains a dot, so it is not a valid save name. This file and
  // notes.txt have the newest time and would head the list if they were let in.
  save_file("a.sav.sav", save_bytes(12, true, 0, 0.0f), 3000000);
  save_file("notes.txt", "hello", 3000000);
  // A folder is not a save, even with the right ending.
  fs::create_directories(fs::path(home) / "saves" / "old.sav");
  ASSERT_NE(show_menu(), nullptr);
  const std::vector<row_t> listed = rows();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].text, "aa second");
  EXPECT_EQ(listed[0].data, 2000000u);
  EXPECT_EQ(listed[0].markup, "aa second<ALIGN hstyle=right>@@ui_mon@@   00 : 00 @@ui_week@@ 4  ");
  EXPECT_EQ(listed[1].text, "my save-1_x");
  // 1500000 s after the start of 1970 is 17 days and 31200 s, which is 18 January, 08:40. ctime
  // ends its text with a line break, which stays in the markup.
  EXPECT_EQ(listed[1].markup, "my save-1_x<ALIGN hstyle=right>Sun Jan 18 08:40:00 1970\n  ")
      << "the file time as ctime writes it";
  EXPECT_EQ(listed[2].text, "zz first");
  EXPECT_NE(listed[2].markup.find("@@ui_tue@@   01 : 01 @@ui_week@@ 1  "), std::string::npos);
}

// A save killed between its renames left its old file aside and its new one whole in the
// temporary, where the list would not show it: listing the folder puts the new file in place.
TEST_F(load_menu, a_save_killed_between_its_renames_is_listed_after_it_is_settled) {
  // The two files carry different weeks, 0 and 2, so the week in the listed row tells which of
  // them was kept: stored week 2 shows as 3.
  save_file("career.sav.aside", save_bytes(12, true, 0, 0.0f), 1000);
  save_file("career.sav.tmp", save_bytes(12, true, 2, 0.0f), 2000);
  ASSERT_NE(show_menu(), nullptr);
  const std::vector<row_t> listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].text, "career");
  EXPECT_NE(listed[0].markup.find("@@ui_week@@ 3"), std::string::npos) << "the new save";
  EXPECT_FALSE(exists("career.sav.aside"));
  EXPECT_FALSE(exists("career.sav.tmp"));
}

TEST_F(load_menu, another_version_shows_the_error_box_and_stays) {
  // Version 11, where the files meant to be accepted have 12; the rest of the file is well formed,
  // so the version alone causes the refusal.
  save_file("old.sav", save_bytes(11, true, 0, 0.0f), 1000);
  ui_menu_load_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  list()->select_item(0, false);
  // Button 10 loads the selected row. The click counts as handled even though the load is refused.
  EXPECT_TRUE(menu->handle(host::ui_find_view(window("menu", "load"), 10), 2, nullptr));
  c_item_t* box = window("dialog", "msgbox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ui_wvisible(box));
  EXPECT_EQ(property(box, 100), "@@ui_error@@");
  EXPECT_EQ(property(box, 110), "@@ui_wrong_save_version@@");
  EXPECT_EQ(property(box, 200, "look"), "error") << "look 6";
  EXPECT_TRUE(view_visible(box, 20));
  EXPECT_EQ(bridge().mode, session_menu);
  EXPECT_TRUE(ui_wvisible(window("menu", "load")));
}

TEST_F(load_menu, delete_asks_and_only_yes_removes_the_file) {
  save_file("keep.sav", save_bytes(12, true, 0, 0.0f), 1000);
  ui_menu_load_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  ui_view_t* delete_button = host::ui_find_view(window("menu", "load"), 20);
  // Nothing selected: nothing asked.
  EXPECT_TRUE(menu->handle(delete_button, 2, nullptr));
  EXPECT_FALSE(menu->asked);

  // No comes first, because it must leave the file in place for the round that answers yes.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    list()->select_item(0, false);
    menu->handle(delete_button, 2, nullptr);
    EXPECT_TRUE(menu->asked);
    // The path is stored while the question is open, so the deletion does not depend on what is
    // selected when the answer arrives.
    EXPECT_STREQ(menu->pending_path, "/saves/keep.sav");
    c_item_t* box = window("dialog", "msgbox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(property(box, 100), "@@ui_warning@@");
    EXPECT_EQ(property(box, 110), "@@ui_delete@@ keep.sav ?");
    // Frames without an answer must not settle the question.
    h.run_frames(2);
    EXPECT_TRUE(menu->asked) << "waits for the answer";
    // In the message box button 10 is yes and button 30 is no.
    ASSERT_TRUE(h.click_view("dialog", "msgbox", yes ? 10 : 30));
    h.run_frames(2);
    EXPECT_FALSE(menu->asked);
    EXPECT_FALSE(menu->delete_pending && yes);
    EXPECT_EQ(exists("keep.sav"), !yes);
    // The list is filled again after the deletion, so the row goes together with the file.
    EXPECT_EQ(rows().size(), yes ? 0u : 1u);
  }
}

TEST_F(load_menu, back_goes_to_the_menu_of_the_session) {
  ui_menu_load_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  // Key 1, sent to the list as message 8, goes back just as button 50 does below.
  ui_key_param_t escape{1, 0, 0};
  EXPECT_TRUE(menu->handle(host::ui_find_view(window("menu", "load"), 30), 8, &escape));
  EXPECT_TRUE(menu->switching);
  EXPECT_EQ(menu->fade_target, main_menu());
  // The game-over window is made from this script, so the file has to exist before the handler
  // looks for its target.
  h.write_data("/ui/gameover.esc", "window \"ui.window\" {\n}\n");
  bridge().mode = session_game_over;
  EXPECT_TRUE(menu->handle(host::ui_find_view(window("menu", "load"), 50), 2, nullptr));
  // The second request replaces the main menu as target, although the handler was already
  // switching.
  ASSERT_NE(menu->fade_target, nullptr);
  EXPECT_STREQ(ui_wgroup(menu->fade_target), "dialog");
  EXPECT_STREQ(ui_wname(menu->fade_target), "game_over");
  bridge().mode = session_menu;
}

// A save written by a game session, listed in a new menu session and loaded by a double click
// on its row: the load menu's window goes with the menu session while its handler runs.
TEST_F(load_menu, a_saved_game_loads_from_its_row) {
  h.exec("map tavenor");
  h.run_frames(3);
  ASSERT_EQ(bridge().mode, session_game);
  ASSERT_TRUE(bridge().save_game("/saves/career.sav"));
  int32_t week = 0;
  float clock = 0.0f;
  // Confirms that a save written by the game carries a stamp that can be read back; the hand-made
  // files above cannot show that.
  ASSERT_TRUE(game_bridge_t::read_save_time_stamp("/saves/career.sav", &week, &clock));
  h.exec("menu");
  h.run_frames(2);
  ui_menu_load_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  // A frame between showing the window and clicking in it.
  h.run_frames(1);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].text, "career");
  // A double click on the row activates it.
  ASSERT_TRUE(h.click_view("menu", "load", 100000));
  // No frame runs between the two clicks, so they count as a double click. List rows have view ids
  // from 100000 on, and this is the first.
  ASSERT_TRUE(h.click_view("menu", "load", 100000));
  h.run_frames(3);
  EXPECT_EQ(bridge().mode, session_game);
  // From here on the menu pointer is dangling and must not be used; its window went with the menu
  // session.
  EXPECT_EQ(window("menu", "load"), nullptr) << "the menu session's windows are gone";
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  // The chosen file reaches the new game session through this value of the context definition.
  EXPECT_STREQ(context->get_value("load_game_name"), "/saves/career.sav");
}

// A save cut inside a section: the game is not played half-way; the menu comes back with the
// failure in the message box, and the file keeps its bytes.
TEST_F(load_menu, a_damaged_save_ends_in_the_main_menu_and_stays_as_it_was) {
  h.exec("map tavenor");
  h.run_frames(3);
  ASSERT_TRUE(bridge().save_game("/saves/cut.sav"));
  const fs::path path = fs::path(home) / "saves" / "cut.sav";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    // The inner block closes the reader before the same file is opened again and truncated.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Makes sure that cutting to 30 bytes shortens the file; resize would otherwise pad a shorter
  // one with zeros.
  ASSERT_GT(bytes.size(), 40u);
  // The version at the front survives the cut, so the load gets past that check and fails inside
  // the data, with a different message from the one for a wrong version.
  bytes.resize(30);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  h.exec("menu");
  h.run_frames(2);
  ASSERT_NE(show_menu(), nullptr);
  h.run_frames(1);
  list()->select_item(0, false);
  ASSERT_TRUE(h.click_view("menu", "load", 10));
  h.run_frames(3);
  EXPECT_EQ(bridge().mode, session_menu);
  EXPECT_TRUE(shown("menu", "main"));
  c_item_t* box = window("dialog", "msgbox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ui_wvisible(box));
  EXPECT_EQ(property(box, 110), "@@ui_load_failed@@");
  std::ifstream in(path, std::ios::binary);
  // Compares with the cut bytes, not the full save: the failed load must neither repair, rewrite
  // nor delete the file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST_F(load_menu, an_activated_row_without_a_name_loads_nothing) {
  // A selected save of another version: trying it would show the version error.
  save_file("other.sav", save_bytes(11, true, 0, 0.0f), 1000);
  ui_menu_load_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  h.run_frames(1);
  ASSERT_EQ(rows().size(), 1u);
  list()->select_item(0, false);
  // An empty name and a missing one take the same way out.
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    ui_list_action_t row{"", text, 0, 0};
    // Message 22 reports an activated row. Without a name it is passed on as not handled.
    EXPECT_FALSE(menu->handle(list(), 22, &row));
    h.run_frames(1);
    EXPECT_EQ(bridge().mode, session_menu);
    EXPECT_EQ(window("dialog", "msgbox"), nullptr)
        << "the selected row is not loaded in place of the activated one";
  }
}

}  // namespace
}  // namespace screens_test
