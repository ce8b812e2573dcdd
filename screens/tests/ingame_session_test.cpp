// The in-game windows in a game session of tavenor: the HUD's pager and banner, the console, the
// bug report, the emergency call, the game and save menus and the jukebox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "screens/comps/mirror.h"
#include "screens/ingame/bugreport.h"
#include "screens/ingame/call911.h"
#include "screens/ingame/console.h"
#include "screens/ingame/hud.h"
#include "screens/ingame/job_hud.h"
#include "screens/ingame/jukebox.h"
#include "screens/ingame/menu_game.h"
#include "screens/msgbox.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace screens_test {
namespace {

// Drives the in-game windows of a running session and checks what they show, what they write and
// how they leave the world's pause and sound mode. The fixtures open a window, then hand messages
// straight to its handler or send keys and clicks through the host, and run frames so that timers
// and window changes take effect. Windows are hidden and shown again rather than rebuilt in
// several tests, so handler pointers taken at the first show are used again. The frame step is
// shared state of the host: a test that sets long_dt must also pass it to frames().
constexpr float long_dt = 0.1f;  // frames of the tests that wait for many seconds
// Rounds to the nearest frame, because a quotient such as 9.9 / 0.1 may land just under 99 in
// floats and plain truncation would lose a frame. The step must match the one the host is running
// with.
int frames(float seconds, float step = game_session::dt) {
  return static_cast<int>(seconds / step + 0.5f);
}

class ingame : public game_session {
 protected:
  ui_hud_t* hud() { return handler<ui_hud_t>(window("game1", "hud")); }
  std::string file(const std::string& name) {
    // A file that does not exist reads as an empty string; the bug report tests rely on this to
    // show that nothing was written.
    std::ifstream in(fs::path(home) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static ui_key_param_t key(uint16_t scan, uint8_t modifiers = 0) {
    return ui_key_param_t{scan, modifiers, 0};
  }
};

// --- HUD
// -------------------------------------------------------------------------------------------

TEST_F(ingame, two_messages_show_older_and_newer_and_a_lone_one_fades_on_time) {
  ui_hud_t* pager = hud();
  ASSERT_NE(pager, nullptr);
  // The second message pushes the first into the older line at half opacity. The shadow line is
  // the current text again in black, and the view receives the three joined by bars.
  pager->set_message("first");
  pager->set_message("second");
  EXPECT_STREQ(pager->older_line, "<color value=7fFFFFFF>first");
  EXPECT_STREQ(pager->current_line, "<color value=ffFFFFFF>second");
  EXPECT_STREQ(pager->shadow_line, "<color value=ff000000>second");
  EXPECT_EQ(
      property(window("game1", "hud"), 150),
      "<color value=7fFFFFFF>first|<color value=ffFFFFFF>second|<color value=ff000000>second");

  h.frame_time(long_dt);
  pager->set_message("alone");
  // 99 frames make 9.9 s, just inside the 10 s hold. The two frames that follow reach 10.1 s, and
  // the message moves to the older line.
  h.run_frames(frames(9.9f, long_dt));
  EXPECT_STREQ(pager->current_line, "<color value=ffFFFFFF>alone") << "held 10 s";
  h.run_frames(frames(0.2f, long_dt));
  EXPECT_STREQ(pager->older_line, "<color value=7fFFFFFF>alone") << "then the older line";
  // The older line holds for another 10 s: this stops at 19.9 s in total, and the next three
  // frames reach 20.2 s, about 0.2 s into the fade.
  h.run_frames(frames(9.8f, long_dt));
  EXPECT_STREQ(pager->older_line, "<color value=7fFFFFFF>alone");
  h.run_frames(frames(0.3f, long_dt));
  const std::string fading = pager->older_line;
  ASSERT_EQ(fading.rfind("<color value=", 0), 0u);
  // The opacity is the two hex digits after the 13 characters of the tag's start. Fading from 7f
  // (127) over 3 s, 0.2 s in gives about 127 x (1 - 0.2 / 3) = 118, inside the limits below.
  const int alpha = std::stoi(fading.substr(13, 2), nullptr, 16);
  EXPECT_GT(alpha, 110);
  EXPECT_LE(alpha, 128);
  h.run_frames(frames(3.0f, long_dt));
  EXPECT_EQ(std::string(pager->older_line).substr(0, 15), "<color value=00")
      << "faded out after 3 s";
}

TEST_F(ingame, the_huds_three_mirrors_look_from_the_centre_left_and_right_cameras) {
  c_item_t* w = window("game1", "hud");
  ASSERT_NE(w, nullptr);
  // Pairs of a mirror's view id and the camera mode it must use; swapping two cameras would show
  // the wrong side of the truck.
  const struct {
    int id;
    int32_t camera;
  } mirrors[] = {{500, 12}, {510, 13}, {520, 14}};
  for (const auto& m : mirrors) {
    auto* mirror = dynamic_cast<ui_mirror_t*>(host::ui_find_view(w, m.id));
    ASSERT_NE(mirror, nullptr) << m.id;
    EXPECT_EQ(mirror->camera_mode, m.camera) << m.id;
  }
}

TEST_F(ingame, the_banner_shows_4_s_fades_below_3_s_and_stands_while_paused) {
  ui_hud_t* pager = hud();
  ASSERT_NE(pager, nullptr);
  c_item_t* w = window("game1", "hud");
  h.frame_time(long_dt);
  // Taken before the banner is started, since the view becomes visible at once but keeps this text
  // until the timer falls below 3 s.
  const std::string before = property(w, 20, "text");
  pager->show_trailer_lost();
  EXPECT_TRUE(view_visible(w, 20));
  h.run_frames(frames(0.5f, long_dt));
  EXPECT_EQ(property(w, 20, "text"), before) << "the first second keeps the old text";
  h.run_frames(frames(1.0f, long_dt));
  char hex[8];
  // The expected opacity comes from the live timer, so small float drift does no harm. After 1.5 s
  // the timer is near 2.5, which gives 2.5 / 3 x 255, or about 212. Both colours in the text carry
  // the same opacity.
  std::snprintf(hex, sizeof hex, "%02x",
                static_cast<int>(std::lrint(pager->banner_timer / 3.0f * 255.0f)));
  const std::string text = property(w, 20, "text");
  EXPECT_NE(text.find(std::string("value=") + hex + "000000>"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("value=") + hex + "0000FF>"), std::string::npos) << text;

  pager->show_trailer_lost();
  EXPECT_FLOAT_EQ(pager->banner_timer, 4.0f) << "a second call restarts it";
  world().set_paused(true, false);
  pager->set_message("held");
  const float banner = pager->banner_timer;
  const float message = pager->message_timer;
  // 50 frames of 0.1 s are 5 s, longer than the banner's 4 s, so a timer that ran on during the
  // pause would be caught.
  h.run_frames(50);
  EXPECT_FLOAT_EQ(pager->banner_timer, banner);
  EXPECT_FLOAT_EQ(pager->message_timer, message);
  world().set_paused(false, false);
  // 41 frames pass the 4 s that are left; the timer must stop at exactly 0 rather than go below
  // it.
  h.run_frames(frames(4.1f, long_dt));
  EXPECT_FLOAT_EQ(pager->banner_timer, 0.0f);
  EXPECT_FALSE(view_visible(w, 20));
}

// --- console
// ---------------------------------------------------------------------------------------

class console_window : public ingame {
 protected:
  // Returns the console that is already there or makes one. A test that checks what happens at
  // creation must therefore remove the old window first.
  c_item_t* make_console() {
    c_item_t* c = ui_wget("system_02", "console", 0);
    if (!c) c = ui_winsert("system_02", "console", 9, "/ui/system/console.esc", true);
    return c;
  }
  // Both windows are removed before the session closes, and each is looked up again because a test
  // may have removed it already.
  void TearDown() override {
    if (c_item_t* c = ui_wget("system_02", "console", 0)) ui_wremove(c);
    if (c_item_t* m = ui_wget("system_03", "minicon", 0)) ui_wremove(m);
    ingame::TearDown();
  }
};

TEST_F(console_window, g_minicon_decides_whether_the_mini_console_shows) {
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    // Set before the console is made, because the mini console takes its first visibility from the
    // variable at that moment.
    h.cvar("g_minicon", value);
    const bool wanted = value[0] == '1';
    c_item_t* console = make_console();
    ASSERT_NE(console, nullptr);
    c_item_t* mini = ui_wget("system_03", "minicon", 0);
    ASSERT_NE(mini, nullptr) << "made with the console";
    EXPECT_EQ(ui_wvisible(mini), wanted) << "at creation";
    ui_wshow(console, 0);
    h.run_frames(1);
    EXPECT_FALSE(ui_wvisible(mini)) << "hidden while the console is open";
    ui_whide(console);
    EXPECT_EQ(ui_wvisible(mini), wanted) << "when the console closes";
    // Both windows go, so that the next value meets a real creation instead of the console left
    // from this round.
    ui_wremove(console);
    ui_wremove(mini);
  }
}

TEST_F(console_window, paging_keys_step_the_log_while_held_and_hiding_ends_them) {
  // Fills the history past the 30 messages required below, so that an offset of 20 lies well
  // inside it. The offset counts back from the newest message, which is 0.
  for (int i = 0; i < 40; ++i) host::log(host::channel::message, "line %d", i);
  c_item_t* console = make_console();
  ui_wshow(console, 0);
  auto* con = handler<ui_system_console_t>(console);
  ASSERT_NE(con, nullptr);
  ui_view_t* log_view = host::ui_find_view(console, 2);
  auto* log = dynamic_cast<ui_logview_t*>(log_view);
  ASSERT_NE(log, nullptr);
  const int count = eng::message_history_count();
  ASSERT_GT(count, 30);

  ui_key_param_t up = key(201, 0x10);
  // Message 7 is the key going down and 8 the key going up. In between, the paging belongs to the
  // console's frames, not to further key messages.
  con->handle(log_view, 7, &up);
  h.run_frames(2);
  EXPECT_EQ(log->offset, count - 1) << "Control+Page Up reaches the oldest message in one step";
  con->handle(log_view, 8, &up);
  EXPECT_FALSE(con->scrolling);

  // Starts in the middle, so that neither end of the history can stop the steps being counted.
  log->offset = 20;
  ui_key_param_t down = key(209);
  con->handle(log_view, 7, &down);
  h.run_frames(1);
  EXPECT_EQ(log->offset, 18) << "the first step comes in the next frame";
  // Then 2 lines once 0.05 s have passed: every third frame of 0.02 s.
  h.run_frames(2);
  EXPECT_EQ(log->offset, 18);
  h.run_frames(1);
  EXPECT_EQ(log->offset, 16);
  // Six more frames are two more intervals of three, so two steps of 2 lines: 16 to 12.
  h.run_frames(6);
  EXPECT_EQ(log->offset, 12);
  // The key goes up while the console is away: hiding it ended the paging.
  ui_whide(console);
  EXPECT_FALSE(con->scrolling);
  ui_wshow(console, 0);
  EXPECT_EQ(log->offset, 0) << "shown again at the newest message";
  // No key-up was ever sent for Page Down. Had hiding left the paging on, it would still be
  // running during these frames.
  h.run_frames(5);
  EXPECT_EQ(log->offset, 0);
}

TEST_F(console_window, a_typed_line_runs_when_the_command_line_activates) {
  c_item_t* console = make_console();
  ui_wshow(console, 0);
  ui_view_t* line_view = host::ui_find_view(console, 1);
  auto* line = dynamic_cast<ui_inputline_t*>(line_view);
  ASSERT_NE(line, nullptr);
  line->set_text("set g_minicon 7", false);
  // Activates the line directly, without a key. The variable is checked with no frame in between,
  // so the command has to run within this call.
  line->action(line, 2, nullptr);
  const cvar_t* minicon = eng::cvar_get("g_minicon");
  ASSERT_NE(minicon, nullptr);
  EXPECT_STREQ(minicon->get(), "7");
  EXPECT_TRUE(line->text && !*line->text) << "the history line keeps it and empties itself";
}

// --- bug report
// ------------------------------------------------------------------------------------

void february_3_2005(std::tm& when) {
  // Cleared first so that the fields not set here are zero. The year counts from 1900 and the
  // month from 0, so 105 and 1 mean February 2005; the report prints the day first, as 03/02/2005.
  when = std::tm{};
  when.tm_year = 105;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 9;
  when.tm_min = 7;
}

class bug_report : public ingame {
 protected:
  void SetUp() override {
    ingame::SetUp();
    bugreport_set_clock(february_3_2005);
  }
  void TearDown() override {
    // The clock is set outside the window and would outlast this fixture, so null takes the fixed
    // date away again for later tests.
    bugreport_set_clock(nullptr);
    ingame::TearDown();
  }
  // Opens the window as the game controller's hotkey does, at a camera position.
  ui_system_bugreport_t* open_report(const vec_t& camera) {
    auto* game = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge().base_ctrl->object));
    if (!game) return nullptr;
    // The report takes its position from the controller's camera, so this has to be set before the
    // window is shown.
    game->camera_pos = camera;
    c_item_t* w = game->show_game_window("system_04", "bugreport", "/ui/system/bugreport.esc");
    return handler<ui_system_bugreport_t>(w);
  }
  void describe(const char* text) {
    auto* line =
        dynamic_cast<ui_inputline_t*>(host::ui_find_view(window("system_04", "bugreport"), 110));
    // A fatal assertion in a helper leaves only the helper. The calling test carries on with the
    // description unchanged.
    ASSERT_NE(line, nullptr);
    line->set_text(text, false);
  }
};

TEST_F(bug_report, reports_append_lines_and_escape_writes_nothing) {
  // The three values pin the rounding: 1234.4 gives 1234, -7.6 gives -8 where truncation would
  // give -7, and 56.5 gives 56, the even neighbour, where rounding halves up would give 57.
  ui_system_bugreport_t* report = open_report({1234.4f, 56.5f, -7.6f});
  ASSERT_NE(report, nullptr);
  c_item_t* w = window("system_04", "bugreport");
  EXPECT_TRUE(ui_wvisible(w));
  EXPECT_TRUE(world().is_paused());
  h.run_frames(1);
  EXPECT_EQ(h.view_text("system_04", "bugreport", 100), "Position : < 1234 56 -8 >")
      << "the position is shown as text, not read as a tag";
  describe("road ends");
  ui_view_t* description = host::ui_find_view(w, 110);
  // Activating the description line sends the report, just as view 130 does further down.
  report->handle(description, 2, nullptr);
  EXPECT_FALSE(ui_wvisible(w));
  EXPECT_FALSE(world().is_paused());
  EXPECT_EQ(file("bugs.txt"), " road ends ; [03/02/2005  09:07] ;1234;56;-8\r\n");

  open_report({1.0f, 2.0f, 3.0f});
  auto* line = dynamic_cast<ui_inputline_t*>(description);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->text, "") << "each show starts with an empty description";
  // The semicolon separates the fields of a line in bugs.txt, so one typed by the player is
  // written as a comma.
  describe("a;b");
  report->handle(host::ui_find_view(w, 130), 2, nullptr);
  open_report({1.0f, 2.0f, 3.0f});
  describe("not sent");
  ui_key_param_t escape = key(1);
  EXPECT_TRUE(report->handle(description, 8, &escape));
  // Opened after the Escape and sent without typing: the line has just its two spaces before the
  // separator, which shows that the cancelled text was not carried over.
  open_report({1.0f, 2.0f, 3.0f});
  report->handle(host::ui_find_view(w, 130), 2, nullptr);
  EXPECT_EQ(file("bugs.txt"),
            " road ends ; [03/02/2005  09:07] ;1234;56;-8\r\n"
            " a,b ; [03/02/2005  09:07] ;1;2;3\r\n"
            "  ; [03/02/2005  09:07] ;1;2;3\r\n");
}

TEST_F(bug_report, a_world_paused_before_stays_paused) {
  world().set_paused(true, false);
  ui_system_bugreport_t* report = open_report({});
  ASSERT_NE(report, nullptr);
  // View 120 cancels. Closing must bring back the pause state found at opening, not simply let the
  // world run.
  report->handle(host::ui_find_view(window("system_04", "bugreport"), 120), 2, nullptr);
  EXPECT_TRUE(world().is_paused());
  EXPECT_EQ(file("bugs.txt"), "") << "cancel writes nothing";
}

// --- emergency call
// ----------------------------------------------------------------------------------

class emergency_call : public ingame {
 protected:
  // Both steps are needed: session_window supplies the window without showing it, and the pause
  // and the menu sound start with the show.
  ui_call911_t* open_call() {
    c_item_t* w = session_window("service", "call911", 4, "/ui/gcall911.esc");
    if (!w) return nullptr;
    ui_wshow(w, 0x20000000u);
    return handler<ui_call911_t>(w);
  }
};

TEST_F(emergency_call, the_price_of_the_level_enter_calls_once_and_escape_does_not) {
  economy_ctrl_e* econ = economy();
  ASSERT_NE(econ, nullptr);
  // Fixed because the price depends on the level; 10000 is the price at level 2.
  econ->difficulty = 2;
  ui_call911_t* call = open_call();
  ASSERT_NE(call, nullptr);
  c_item_t* w = window("service", "call911");
  char price[64];
  format_money(10000, price, sizeof price, 0xFFFFFFFFu);
  EXPECT_EQ(property(w, 100), std::string("@@ui_cal911_message1@@ ") + price);
  EXPECT_TRUE(world().is_paused());
  EXPECT_EQ(host::snd_state().current_tag, 20) << "menu sound mode";

  // Comparing with the balance before the call catches a second charge, which would leave it 20000
  // lower.
  const int32_t money = econ->companies[0].money;
  ui_key_param_t enter = key(28);
  EXPECT_TRUE(call->handle(host::ui_find_view(w, 20), 8, &enter));
  EXPECT_FALSE(ui_wvisible(w));
  EXPECT_EQ(econ->companies[0].money, money - 10000) << "one call";
  EXPECT_FALSE(world().is_paused());
  EXPECT_EQ(host::snd_state().current_tag, 10);

  // The window is the same one shown again, so the handler from the first opening still serves.
  // The balance must stay at one call's price below the start.
  open_call();
  ui_key_param_t escape = key(1);
  EXPECT_TRUE(call->handle(host::ui_find_view(w, 20), 8, &escape));
  EXPECT_FALSE(ui_wvisible(w));
  EXPECT_EQ(econ->companies[0].money, money - 10000) << "no call";

  world().set_paused(true, false);
  open_call();
  call->handle(host::ui_find_view(w, 21), 2, nullptr);
  EXPECT_TRUE(world().is_paused()) << "paused before, paused after";
}

// --- game and save menus
// -----------------------------------------------------------------------------

class game_menu : public ingame {
 protected:
  ui_menu_game_t* open_menu() {
    // The command is a toggle: run again while the menu is open, it hides it.
    h.exec("game_menu");
    return handler<ui_menu_game_t>(window("menu", "game"));
  }
  ui_menu_save_t* open_save(ui_menu_game_t* menu) {
    menu->handle(host::ui_find_view(window("menu", "game"), 20), 2, nullptr);
    // Changing from one menu window to the next takes time, so the save menu is looked up after
    // 1.2 s of frames at the normal step.
    h.run_frames(frames(1.2f));
    return handler<ui_menu_save_t>(window("menu", "save"));
  }
  void type_name(const char* text) {
    auto* line = dynamic_cast<ui_inputline_t*>(host::ui_find_view(window("menu", "save"), 40));
    ASSERT_NE(line, nullptr);
    // Puts the text into the field without any key events, so the checks on the name itself are
    // tested apart from typing.
    line->set_text(text, false);
  }
  void answer_box(int id) {
    c_item_t* box = window("dialog", "msgbox");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ui_wvisible(box));
    // The id is the button's view: 10 is Yes, 30 is No, and 20 closes a box that just reports
    // something. The frame that follows lets the answer reach the window that asked.
    handler<ui_msgbox_t>(box)->handle(host::ui_find_view(box, id), 2, nullptr);
    h.run_frames(1);
  }
  std::string box_text() { return property(window("dialog", "msgbox"), 110); }
};

TEST_F(game_menu, shows_over_its_background_and_keeps_it_for_its_sub_screens) {
  ui_menu_game_t* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  h.run_frames(1);
  EXPECT_TRUE(shown("menu", "game"));
  EXPECT_TRUE(shown("menu_bgr", "background"));
  EXPECT_TRUE(world().is_paused());
  EXPECT_EQ(world().pausing_allowed, 0) << "pausing is forbidden while it is open";
  EXPECT_EQ(host::snd_state().current_tag, 20);

  // A sub-screen keeps the background; Escape there does not toggle the game menu.
  ASSERT_TRUE(menu->handle(host::ui_find_view(window("menu", "game"), 10), 2, nullptr));
  h.run_frames(frames(1.2f));
  EXPECT_FALSE(shown("menu", "game"));
  EXPECT_TRUE(shown("menu", "load"));
  EXPECT_TRUE(shown("menu_bgr", "background"));
  EXPECT_TRUE(world().is_paused());
  EXPECT_EQ(host::snd_state().current_tag, 20);
  h.tap(1);
  h.run_frames(2);
  EXPECT_FALSE(shown("menu", "game")) << "Escape is not bound to the game menu";
  EXPECT_TRUE(world().is_paused());
  // The Escape above may already have closed the load menu, so going back is asked for only if it
  // is still shown.
  if (shown("menu", "load")) menu_window_back("menu", "load");
  h.run_frames(frames(1.2f));
  EXPECT_TRUE(shown("menu", "game")) << "back from the load menu";
  EXPECT_FALSE(shown("menu", "load"));
  EXPECT_TRUE(shown("menu_bgr", "background"));
  // Left set, this flag would mean that the menu still takes itself to be on the way to a
  // sub-screen, and the next hide is expected to be a full one.
  EXPECT_FALSE(menu->switching);

  // Back to the game: the full hide.
  ASSERT_TRUE(menu->handle(host::ui_find_view(window("menu", "game"), 40), 2, nullptr));
  h.run_frames(1);
  EXPECT_FALSE(shown("menu", "game"));
  EXPECT_FALSE(shown("menu_bgr", "background"));
  EXPECT_FALSE(world().is_paused());
  EXPECT_EQ(world().pausing_allowed, 1);
  EXPECT_EQ(host::snd_state().current_tag, 10);
}

// Hiding the game menu hides its background, and makes none: the session's close removes its
// windows one by one and hides the game menu after the background has gone, when a new one would
// be left behind with nobody to remove it.
TEST_F(game_menu, hiding_makes_no_background_where_there_is_none) {
  ASSERT_NE(open_menu(), nullptr);
  h.run_frames(1);
  c_item_t* background = window("menu_bgr", "background");
  ASSERT_NE(background, nullptr);
  // Takes the background away first, to reproduce the order met when a session closes.
  ASSERT_TRUE(current_bridge()->remove_window(background));
  h.exec("game_menu");
  h.run_frames(1);
  EXPECT_FALSE(shown("menu", "game"));
  EXPECT_EQ(window("menu_bgr", "background"), nullptr);
  // Goes through the host's full window list, since a lookup by one name would miss a background
  // made under another name in that group.
  for (const host::window_info& w : host::windows())
    EXPECT_FALSE(w.group == "menu_bgr") << "a background nobody holds";
}

TEST_F(game_menu, names_are_checked_an_existing_save_asks_and_no_saves_nothing) {
  ui_menu_save_t* save = open_save(open_menu());
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(shown("menu", "save"));

  // A slash cannot be part of a save's name. The refusal reports it in a box, which has to be
  // answered before the next name is tried.
  type_name("a/b");
  EXPECT_FALSE(save->save_named(nullptr));
  EXPECT_EQ(box_text(), "@@ui_wrong_character@@");
  answer_box(20);

  type_name("   ");
  EXPECT_TRUE(save->save_named(nullptr));
  // The name is used as typed, without trimming, so three spaces give a file whose name starts
  // with three spaces.
  EXPECT_TRUE(fs::exists(fs::path(home) / "saves" / "   .sav")) << "spaces pass the check";

  // Choosing a row copies its name; Enter then asks before it overwrites.
  save->on_wshow();
  // Stands for the list row of the save just written. Message 20 chooses it and message 22,
  // further down, is the double click.
  ui_list_action_t row{"", "   ", 0, 0};
  save->handle(host::ui_find_view(window("menu", "save"), 30), 20, &row);
  EXPECT_EQ(
      std::string(
          dynamic_cast<ui_inputline_t*>(host::ui_find_view(window("menu", "save"), 40))->text),
      "   ");
  // The file's write time is the evidence that answering No did not write the save again with the
  // same contents.
  const auto stamp = fs::last_write_time(fs::path(home) / "saves" / "   .sav");
  // The click gives the name field the keyboard, so that the Enter goes to it.
  ASSERT_TRUE(h.click_view("menu", "save", 40));
  h.tap(28);
  h.run_frames(2);
  EXPECT_TRUE(save->asked);
  EXPECT_EQ(box_text(), "@@ui_overwrite@@");
  answer_box(30);  // No
  h.run_frames(2);
  EXPECT_FALSE(save->asked);
  EXPECT_TRUE(shown("menu", "save")) << "nothing saved, the menu stays";
  EXPECT_EQ(fs::last_write_time(fs::path(home) / "saves" / "   .sav"), stamp);

  // A double click on the row waits for Yes, then saves and goes back.
  save->handle(host::ui_find_view(window("menu", "save"), 30), 22, &row);
  h.run_frames(2);
  EXPECT_TRUE(shown("menu", "save"));
  answer_box(10);  // Yes
  h.run_frames(frames(1.2f));
  EXPECT_FALSE(shown("menu", "save"));
  EXPECT_TRUE(shown("menu", "game"));
}

TEST_F(game_menu, enter_in_the_name_field_saves_and_goes_back) {
  ui_menu_save_t* save = open_save(open_menu());
  ASSERT_NE(save, nullptr);
  // Typed into the input line as the player does: the line turns Enter into its activation.
  ASSERT_TRUE(h.click_view("menu", "save", 40));
  h.run_frames(1);
  const struct {
    int scan;
    char character;
  } typed[] = {{19, 'r'}, {22, 'u'}, {49, 'n'}, {2, '1'}};
  for (const auto& k : typed) {
    // A tap carries both a scan code and a character: the scan code names the key and the
    // character is what the line inserts. Enter below needs no character.
    h.tap(k.scan, static_cast<uint8_t>(k.character));
    h.run_frames(1);
  }
  ASSERT_EQ(
      std::string(
          dynamic_cast<ui_inputline_t*>(host::ui_find_view(window("menu", "save"), 40))->text),
      "run1");
  h.tap(28);
  h.run_frames(frames(1.2f));
  EXPECT_GT(file("saves/run1.sav").size(), 24u) << "the save is written";
  EXPECT_FALSE(shown("menu", "save"));
  EXPECT_TRUE(shown("menu", "game"));
}

TEST_F(game_menu, a_save_that_cannot_be_written_shows_the_error_and_keeps_the_old_file) {
  ui_menu_save_t* save = open_save(open_menu());
  ASSERT_NE(save, nullptr);
  type_name("run1");
  // No run1 exists yet, so this save goes through without a question and leaves the old file that
  // the failed write must not touch.
  ASSERT_TRUE(save->save_named(nullptr));
  const std::string before = file("saves/run1.sav");
  ASSERT_GT(before.size(), 24u);
  // The temporary beside it cannot be made: a folder stands in its place.
  fs::create_directories(fs::path(home) / "saves" / "run1.sav.tmp" / "x");
  EXPECT_FALSE(save->write_save("/saves/run1.sav"));
  EXPECT_EQ(box_text(), "@@ui_save_failed@@");
  // The bytes are compared, not just the file's presence: a failed save must not shorten or partly
  // replace the earlier one.
  EXPECT_EQ(file("saves/run1.sav"), before);
  EXPECT_TRUE(shown("menu", "save"));
}

// --- jukebox
// -----------------------------------------------------------------------------------------

class jukebox : public ingame {
 protected:
  void SetUp() override {
    // Skips the parent's SetUp on purpose of order: the two tracks have to be in place before
    // start_game, so that the session's music list includes them.
    menu_session::SetUp();
    h.write_data("/music/b_track.ogg", "SNDSTUB 125");
    h.write_data("/music/c track.wav", "SNDSTUB 3");
    start_game();
  }
  ui_jukebox_t* open_box() {
    c_item_t* w = session_window("jukebox", "game", 1, "/ui/jukebox.esc");
    if (!w) return nullptr;
    ui_wshow(w, 0x20000000u);
    return handler<ui_jukebox_t>(w);
  }
  ui_list_t* tracks() {
    return dynamic_cast<ui_list_t*>(host::ui_find_view(window("jukebox", "game"), 50));
  }
  ui_slider_t* slider() {
    return dynamic_cast<ui_slider_t*>(host::ui_find_view(window("jukebox", "game"), 40));
  }
  void click(ui_jukebox_t* box, int id) {
    // Hands the press to the handler without the pointer, so it works wherever the button is
    // drawn.
    box->handle(host::ui_find_view(window("jukebox", "game"), id), 2, nullptr);
  }
  int32_t current() { return session_music()->state().current_track; }
};

// As a player sees it: the buttons side by side inside the panel, each label drawn inside its own
// button (a click on a word presses that button), the tracks listed by their titles, and the
// pointer's click on Play starting the chosen track.
TEST_F(jukebox, buttons_show_their_labels_in_place_and_play_plays) {
  ui_jukebox_t* box = open_box();
  ASSERT_NE(box, nullptr);
  c_item_t* w = window("jukebox", "game");
  h.mouse_to(780.0f, 580.0f);
  h.run_frames(3);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "jukebox");
  // These rectangles have their top above their bottom in value, as y grows upwards, so being
  // inside the panel means a smaller top and a larger bottom.
  const ui_rect_t panel = host::ui_find_view(w, 1)->rect;
  const int buttons[] = {32, 30, 31, 33, 10};
  for (const int id : buttons) {
    SCOPED_TRACE(id);
    const ui_rect_t r = host::ui_find_view(w, id)->rect;
    EXPECT_TRUE(r.left >= panel.left && r.right <= panel.right && r.top <= panel.top &&
                r.bottom >= panel.bottom)
        << "inside the panel";
    for (const int other : buttons) {
      const ui_rect_t o = host::ui_find_view(w, other)->rect;
      if (other != id) {
        // Two buttons are apart when one axis separates them; edges that just touch still count as
        // apart.
        EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.top <= o.bottom ||
                    o.top <= r.bottom)
            << "apart from " << other;
      }
    }
    EXPECT_TRUE(host::view_drawn(*p, w, id));
  }
  EXPECT_EQ(h.view_text("jukebox", "game", 32), "Previous");
  ui_list_t* list = tracks();
  ASSERT_NE(list, nullptr);
  for (uint32_t i = 0; i < list->count(); ++i) {
    ui_list_item_t item;
    item.present = ui_item_zml;
    ASSERT_TRUE(list->get_item(i, item));
    // A dot would mean that the extension is still part of the title, so a track whose own title
    // has a dot would fail here as well.
    EXPECT_EQ(std::string(item.zml.text()).find('.'), std::string::npos) << item.zml.text();
  }
  // The data tree's tracks are songs named by their titles, none a stand-in of a few bytes.
  for (const auto& entry : fs::directory_iterator(VK_SOURCE_DIR "/data/music")) {
    // This reads the source tree, not the test's home folder: adding an .ogg or .wav there with an
    // underscore in its name, or of 10000 bytes or less, makes this test fail.
    if (entry.path().extension() != ".ogg" && entry.path().extension() != ".wav") continue;
    EXPECT_EQ(entry.path().stem().string().find('_'), std::string::npos) << entry.path();
    EXPECT_GT(fs::file_size(entry.path()), 10000u) << entry.path();
  }

  list->select_item(0, true);
  h.run_frames(1);
  // A real pointer click, unlike click(), so it also shows that the Play button receives presses
  // where it is drawn.
  ASSERT_TRUE(h.click_view("jukebox", "game", 30));
  h.run_frames(2);
  ASSERT_NE(session_music(), nullptr);
  EXPECT_EQ(session_music()->state().music_on, 1);
  EXPECT_EQ(current(), 0);
}

TEST_F(jukebox, steps_wrap_around_the_list_and_time_follows_the_track) {
  ui_jukebox_t* box = open_box();
  ASSERT_NE(box, nullptr);
  music_ctrl_t* music = session_music();
  ASSERT_NE(music, nullptr);
  const auto n = static_cast<int32_t>(music->state().list.size());
  ASSERT_GE(n, 3);
  ASSERT_EQ(tracks()->count(), static_cast<uint32_t>(n));
  ui_list_item_t item;
  item.present = ui_item_zml;
  bool blank_name = false;
  for (uint32_t i = 0; i < tracks()->count(); ++i)
    if (tracks()->get_item(i, item) && std::string(item.zml.text()) == "c track") blank_name = true;
  EXPECT_TRUE(blank_name) << "listed without the extension, blank kept";

  // Starting from the last track makes one step in each direction cross the ends: n - 1 to 0, and
  // then 0 back to n - 1.
  music->play_track(n - 1);
  click(box, 33);
  EXPECT_EQ(current(), 0) << "next on the last wraps to the first";
  click(box, 32);
  EXPECT_EQ(current(), n - 1) << "previous on the first wraps to the last";
  EXPECT_EQ(tracks()->selected, n - 1) << "the list follows";

  // 61 s into the 125 s track.
  int32_t long_track = -1;
  // Searched by file name, because its index depends on the other tracks in the data tree.
  for (int32_t i = 0; i < n; ++i)
    if (std::string(music->state().list[static_cast<size_t>(i)].name) == "b_track.ogg")
      long_track = i;
  ASSERT_GE(long_track, 0);
  music->play_track(long_track);
  // The track was started behind the window's back, so the display is brought up to date before
  // the position is moved.
  box->update_display();
  eng::snd_set_stream_position(music->state().sound, 61.0f);
  h.run_frames(1);
  EXPECT_EQ(property(window("jukebox", "game"), 41), "01 : 01 / 02 : 05");
  EXPECT_NEAR(slider()->position, 61.0f / 125.0f, 0.01f);

  // A drag shows the slider's time; the release seeks there.
  box->handle(host::ui_find_view(window("jukebox", "game"), 40), 5, nullptr);
  // Messages 5 and 6 mark the drag's start and end. In between, the time comes from the slider:
  // 0.5 x 125 = 62.5 s, shown as 01 : 02 with the fraction cut off, while the music is not moved
  // until the press below.
  slider()->position = 0.5f;
  h.run_frames(1);
  EXPECT_EQ(property(window("jukebox", "game"), 41), "01 : 02 / 02 : 05");
  box->handle(host::ui_find_view(window("jukebox", "game"), 40), 6, nullptr);
  click(box, 40);
  EXPECT_NEAR(eng::snd_get_stream_position_sec(music->state().sound), 62.5f, 0.1f);

  // A track that ends is followed by the next one, and the list moves with it.
  eng::snd_set_stream_position(music->state().sound, 124.99f);
  h.run_frames(5);
  EXPECT_EQ(current(), (long_track + 1) % n);
  EXPECT_EQ(tracks()->selected, (long_track + 1) % n);

  // Stopped: the slider's 0..0 range and no time.
  click(box, 31);
  h.run_frames(1);
  EXPECT_EQ(property(window("jukebox", "game"), 41), "00 : 00 / 00 : 00");
  // With nothing playing there is no length to divide by, so the slider's range is empty and its
  // position has to be 0, not the last one shown.
  EXPECT_EQ(slider()->max, 0);
  EXPECT_FLOAT_EQ(slider()->position, 0.0f);
}

TEST_F(jukebox, without_tracks_stepping_does_nothing) {
  music_ctrl_t* music = session_music();
  ASSERT_NE(music, nullptr);
  ui_jukebox_t* box = open_box();
  ASSERT_NE(box, nullptr);
  // The session offers its state read-only, so the cast is the way to empty the list in place.
  // With a count of 0 there is no first or last track to wrap to.
  auto& list = const_cast<game_music_t&>(music->state()).list;
  const auto kept = list;
  list.clear();
  click(box, 33);
  click(box, 32);
  EXPECT_EQ(music->state().sound, nullptr);
  // Put back before the session closes. The checks above do not stop the test when they fail, so
  // this line is reached either way.
  list = kept;
}

// --- job panels --------------------------------------------------------------------------------------

TEST_F(ingame, job_panels_fill_from_the_job_and_the_route_needs_both_route_points) {
  economy_ctrl_e* econ = economy();
  ASSERT_NE(econ, nullptr);
  ASSERT_GT(econ->jobs.count, 0);
  c_item_t* w = window("game2", "jobhud");
  auto* panel = handler<ui_hud_job_t>(w);
  ASSERT_NE(panel, nullptr);
  // Reads the look anew at each call; -1 stands for a missing frame and matches none of the
  // expected values.
  auto frame_look = [w] {
    auto* frame = dynamic_cast<ui_common_frame_t*>(host::ui_find_view(w, 160));
    return frame ? frame->look : -1;
  };
  job_t& job = econ->jobs[0];
  // The lowest flag bit marks the job as overweight, which is what view 150 shows.
  job.flags |= 1u;
  panel->set_job(0);
  EXPECT_TRUE(view_visible(w, 150)) << "overweight";
  EXPECT_EQ(frame_look(), 3);
  char money[64];
  // The expected text is worked out from the economy itself, so the test does not depend on the
  // job's actual pay.
  format_money(econ->compute_job_payment(0), money, sizeof money, 0xFFFFFFFFu);
  EXPECT_EQ(property(w, 130), money);
  ASSERT_TRUE(econ->cities.valid(econ->get_job_destination_city(0)));
  EXPECT_EQ(property(w, 120), econ->cities[econ->get_job_destination_city(0)].name);

  // An index equal to the count is valid and means the special offer. Jobs of the table are 0 to
  // count - 1, and count + 1 is out of range, as tried below.
  panel->set_job(econ->jobs.count);
  EXPECT_EQ(frame_look(), 7) << "the special offer's frame";
  job.flags &= ~1u;
  // Back from the special offer, the panel has to undo both its frame and the overweight mark,
  // since the same views are used for each job.
  panel->set_job(0);
  EXPECT_EQ(frame_look(), 3);
  EXPECT_FALSE(view_visible(w, 150));

  // A job outside the table fills nothing and makes no route.
  set_view_property(w, 130, "value", "kept");
  char route[512] = "stale";
  panel->show_job(-1, route, sizeof route);
  panel->show_job(econ->jobs.count + 1, route, sizeof route);
  EXPECT_STREQ(route, "stale");
  EXPECT_EQ(property(w, 130), "kept");

  // With both route points the route is suggested; without one the text stays, the picture not.
  ASSERT_TRUE(econ->traders.valid(job.destination));
  panel->show_job(0, route, sizeof route);
  EXPECT_EQ(std::string(route).rfind("@@ui_suggested_route@@ - ", 0), 0u) << route;
  const int32_t dock = econ->traders[job.destination].dock;
  // -1 takes away the destination's route point. The old value is put back right after the call,
  // before the results are checked.
  econ->traders[job.destination].dock = -1;
  std::snprintf(route, sizeof route, "stale");
  // Cleared so that the picture found afterwards must come from this call and not from the earlier
  // one.
  set_view_property(w, 200, "text", "");
  panel->show_job(0, route, sizeof route);
  econ->traders[job.destination].dock = dock;
  EXPECT_STREQ(route, "stale");
  EXPECT_EQ(property(w, 200, "text"), std::string("<img width=100 height=50 src=") +
                                          econ->traders[job.destination].ico_shd + ">");
}

}  // namespace
}  // namespace screens_test
