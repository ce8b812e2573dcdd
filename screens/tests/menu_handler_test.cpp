// The menu handler base in the start-up menu session: fades, faded switches, the hint line, the
// click sound, the sound modes and the way back to the session's menu.
#include <cmath>

#include "screens/menu_main.h"
#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

using menu_base = menu_session;

// A frame length and the number of such frames a fade-in needs. The two cases cover a fade spread
// over many frames and one finished by a single long frame.
struct fade_case {
  double dt;
  int frames_to_full;  // frames until the fade has ended at 255
};

TEST_F(menu_base, show_faded_reaches_full_opacity_in_half_a_second) {
  // 25 frames of 0.02 s make the half second exactly. One frame of 0.6 s is longer than the whole
  // fade, so the opacity has to stop at 255 instead of running past it.
  for (const fade_case c : {fade_case{0.02, 25}, fade_case{0.6, 1}}) {
    SCOPED_TRACE(c.dt);
    h.frame_time(c.dt);
    menu_handler_t* menu = menu_handler_of(main_menu());
    ASSERT_NE(menu, nullptr);
    menu->show_faded(main_menu(), 0);
    EXPECT_EQ(menu->fade_dir, 1);
    EXPECT_EQ(menu->fade_alpha, 0.0f);
    // Stops one frame short of the end. In the single-frame case this runs no frame at all, so the
    // check below is left out.
    h.run_frames(c.frames_to_full - 1);
    if (c.frames_to_full > 1) {
      EXPECT_LT(menu->fade_alpha, 255.0f);
    }
    h.run_frames(1);
    // Adding up 25 float steps may miss 255 by a little, hence the tolerance. The frame after that
    // must leave exactly 255 and an idle handler.
    EXPECT_NEAR(menu->fade_alpha, 255.0f, 1e-3f);
    h.run_frames(1);
    EXPECT_EQ(menu->fade_dir, 0);
    EXPECT_FALSE(menu->fade_running);
    EXPECT_EQ(menu->fade_alpha, 255.0f);
  }
  // A second show_faded while idle starts over; while fading it leaves the fade alone.
  menu_handler_t* menu = menu_handler_of(main_menu());
  h.frame_time(0.02);
  menu->show_faded(main_menu(), 0);
  h.run_frames(1);
  // After one frame of 0.02 s the opacity is about 10 of 255, far from both ends, so a restart to
  // 0 or a jump to 255 would show in the comparison below.
  const float during = menu->fade_alpha;
  EXPECT_GT(during, 0.0f);
  menu->show_faded(main_menu(), 0);
  EXPECT_EQ(menu->fade_alpha, during);
  EXPECT_EQ(menu->fade_dir, 1);
}

// Button 40 starts the switch to the credits. The target window already exists while the main menu
// is still fading out, so visibility, not existence, tells which menu is on screen.
TEST_F(menu_base, a_switch_shows_the_target_only_after_the_own_window_is_hidden) {
  ASSERT_TRUE(h.click_view("menu", "main", 40));
  h.run_frames(1);
  c_item_t* credits = window("menu", "credits");
  ASSERT_NE(credits, nullptr);
  EXPECT_TRUE(menu_handler_of(main_menu())->switching);
  // -1 means not seen yet; the loop stores the first frame in which each change is visible.
  int main_hidden_at = -1, credits_shown_at = -1;
  // Sixty frames leave room for the fade-out and the credits' fade-in, which has to be over by the
  // checks after the loop.
  for (int frame = 0; frame < 60; ++frame) {
    h.run_frames(1);
    const bool main_shown = ui_wvisible(main_menu());
    const bool credits_shown = ui_wvisible(credits);
    EXPECT_FALSE(main_shown && credits_shown) << "frame " << frame;
    if (!main_shown && main_hidden_at < 0) main_hidden_at = frame;
    if (credits_shown && credits_shown_at < 0) credits_shown_at = frame;
  }
  EXPECT_GE(main_hidden_at, 20) << "the main menu fades out for about half a second";
  // Both changes fall in the same frame, so there is no frame in between with neither menu on
  // screen.
  EXPECT_EQ(credits_shown_at, main_hidden_at);
  menu_handler_t* next = menu_handler_of(credits);
  EXPECT_EQ(next->fade_dir, 0) << "the credits faded in";
  EXPECT_FALSE(next->switching) << "cleared when shown";
}

TEST_F(menu_base, switch_to_the_own_window_fades_it_in_and_a_null_target_only_hides) {
  menu_handler_t* menu = menu_handler_of(main_menu());
  menu->switching = true;  // keep the background
  ui_whide(main_menu());
  // With its own window as target the handler starts at opacity 0 and fades in, but showing the
  // window stays the caller's task.
  menu->switch_to(main_menu(), 0);
  EXPECT_EQ(menu->fade_dir, 1);
  EXPECT_EQ(menu->fade_alpha, 0.0f);
  h.run_frames(3);
  EXPECT_FALSE(ui_wvisible(main_menu())) << "switch_to of the own window does not show it";

  // Drops the fade-in begun above, so the switch to null starts from an idle handler and a visible
  // window.
  menu->fade_dir = 0;
  ui_wshow(main_menu(), 0);
  // Counted before the switch, so that a window made or removed for the missing target would
  // change the number.
  const size_t windows_before = host::windows().size();
  menu->switch_to(nullptr, 0);
  EXPECT_EQ(menu->fade_dir, -1);
  EXPECT_EQ(menu->fade_alpha, 255.0f);
  // 30 frames are more than the 25 a half-second fade takes at 0.02 s, so the window is hidden and
  // the handler idle again.
  h.run_frames(30);
  EXPECT_FALSE(ui_wvisible(main_menu()));
  EXPECT_EQ(host::windows().size(), windows_before);
  EXPECT_EQ(menu->fade_dir, 0);
}

// The hint works in two steps: handle() remembers the component on message 0, and the next
// handler() call writes its tooltip into view 999. Leaving, message 1, clears both at once. The
// first part sends the messages by hand, the second moves the pointer.
TEST_F(menu_base, the_hint_line_follows_the_pointer_once_per_component) {
  c_item_t* menu = main_menu();
  menu_handler_t* handler = menu_handler_of(menu);
  EXPECT_EQ(property(menu, 999), " ") << "blanked when the window was made";
  ui_view_t* credits_button = host::ui_find_view(menu, 40);
  ui_view_t* quit_button = host::ui_find_view(menu, 50);
  ui_view_t* hint = host::ui_find_view(menu, 999);
  ASSERT_TRUE(credits_button && quit_button && hint);

  handler->handle(credits_button, 0, nullptr);
  EXPECT_EQ(property(menu, 999), " ") << "written at the next handler tick";
  // Called directly, so the tick runs without a frame that could bring messages from the real
  // pointer.
  handler->handler();
  EXPECT_EQ(property(menu, 999), "@@mm_credits_tip@@");
  // An empty tooltip and leaving a component that is not the remembered one change nothing.
  handler->handle(hint, 0, nullptr);
  handler->handle(quit_button, 1, nullptr);
  handler->handler();
  EXPECT_EQ(property(menu, 999), "@@mm_credits_tip@@");
  EXPECT_EQ(handler->hover_view, credits_button);
  // Leaving the remembered component blanks the line without waiting for a tick. The blank is a
  // single space, not an empty string.
  handler->handle(credits_button, 1, nullptr);
  EXPECT_EQ(property(menu, 999), " ");
  EXPECT_EQ(handler->hover_view, nullptr);

  // The pointer itself: over button 40, then away.
  h.mouse_to(400.0f, 270.0f);
  // Two frames, so that the pointer's message and the tick that writes the text have both run.
  h.run_frames(2);
  EXPECT_EQ(property(menu, 999), "@@mm_credits_tip@@");
  h.mouse_to(50.0f, 550.0f);
  h.run_frames(2);
  EXPECT_EQ(property(menu, 999), " ");

  // A hidden window neither remembers the component nor plays the click.
  handler->switching = true;
  ui_whide(menu);
  handler->handle(credits_button, 0, nullptr);
  handler->handle(credits_button, 2, nullptr);
  EXPECT_EQ(handler->hover_view, nullptr);
  for (const host::snd_sound_view& s : sounds("/sounds/ui/click.ogg")) EXPECT_FALSE(s.playing);
}

// The menu windows share one click sound through a user count. The test compares with the count at
// its start, since the start-up menus already hold it.
TEST_F(menu_base, the_click_sound_lives_from_the_first_menu_window_to_the_last) {
  const int users = menu_click_users();
  EXPECT_GE(users, 2) << "the main menu and its background";
  std::vector<host::snd_sound_view> clicks = sounds("/sounds/ui/click.ogg");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].flags, 0);
  // Tag 20 is the one menu_sound_mode leaves enabled, so the click can be heard in the menus.
  EXPECT_EQ(clicks[0].tag, 20);

  c_item_t* extra = ui_winsert("test", "extra", 0, "/ui/mcredits.esc", true);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(menu_click_users(), users + 1);
  ui_wremove(extra);
  EXPECT_EQ(menu_click_users(), users);
  // The extra window neither loaded a second copy nor took the shared sound away when it was
  // removed.
  EXPECT_EQ(sounds("/sounds/ui/click.ogg").size(), 1u);

  // Clicks play it unless muted.
  menu_handler_t* menu = menu_handler_of(main_menu());
  ui_view_t* button = host::ui_find_view(main_menu(), 30);
  menu->mute_click = true;
  menu->handle(button, 2, nullptr);
  EXPECT_FALSE(sounds("/sounds/ui/click.ogg")[0].playing);
  menu->mute_click = false;
  // With the mute lifted, message 20 plays the click.
  menu->handle(button, 20, nullptr);
  EXPECT_TRUE(sounds("/sounds/ui/click.ogg")[0].playing);

  // Every menu window gone: the sound goes with the last.
  for (const host::window_info& w : host::windows())
    if (menu_handler_of(w.item)) ui_wremove(w.item);
  EXPECT_EQ(menu_click_users(), 0);
  // The pointer is cleared along with the sound, so nothing can reach it after the last window has
  // gone.
  EXPECT_EQ(menu_click_sound(), nullptr);
  EXPECT_TRUE(sounds("/sounds/ui/click.ogg").empty());
}

// The two modes exclude each other: each enables its own tag, disables the other's and makes its
// own current. Running them in turn shows that the second undoes the first.
TEST_F(menu_base, the_sound_modes_switch_the_tags) {
  menu_sound_mode();
  EXPECT_FALSE(host::snd_tag_enabled(10));
  EXPECT_TRUE(host::snd_tag_enabled(20));
  EXPECT_EQ(host::snd_state().current_tag, 20);
  game_sound_mode();
  EXPECT_TRUE(host::snd_tag_enabled(10));
  EXPECT_FALSE(host::snd_tag_enabled(20));
  EXPECT_EQ(host::snd_state().current_tag, 10);
}

// A session mode and the window that leaving a menu leads to. The name is read just when the group
// is set.
struct back_case {
  uint32_t mode;
  const char* group;  // null: no target
  const char* name;
};

TEST_F(menu_base, back_to_menu_goes_to_the_menu_of_the_session) {
  for (const back_case c :
       {back_case{session_menu, "menu", "main"}, back_case{session_game, "menu", "game"},
        back_case{session_preview, "menu", "game"}, back_case{session_editor, nullptr, nullptr}}) {
    SCOPED_TRACE(c.mode);
    // Sets the mode alone, without starting such a session, because the choice of the target
    // depends on it.
    bridge().mode = c.mode;
    c_item_t* credits = open("menu", "credits", 2, "/ui/mcredits.esc");
    ASSERT_NE(credits, nullptr);
    ui_wshow(credits, 0);
    menu_handler_t* handler = menu_handler_of(credits);
    handler->back_to_menu();
    EXPECT_TRUE(handler->switching);
    EXPECT_EQ(handler->fade_dir, -1);
    if (c.group) {
      ASSERT_NE(handler->fade_target, nullptr);
      EXPECT_STREQ(ui_wgroup(handler->fade_target), c.group);
      EXPECT_STREQ(ui_wname(handler->fade_target), c.name);
      // The target must be the very window the bridge finds under that name, not a second one with
      // the same group and name.
      EXPECT_EQ(bridge().find_window(c.group, c.name), handler->fade_target);
    } else {
      EXPECT_EQ(handler->fade_target, nullptr);
    }
    // Long enough for the half-second fade-out, after which the target is shown in place of the
    // credits.
    h.run_frames(30);
    EXPECT_FALSE(ui_wvisible(credits));
    if (c.group) {
      EXPECT_TRUE(shown(c.group, c.name));
    }
  }
  // The last case leaves the editor mode set; the fixture ends in the menu session it started
  // with.
  bridge().mode = session_menu;
}

}  // namespace
}  // namespace screens_test
