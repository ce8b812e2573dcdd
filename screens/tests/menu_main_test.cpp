// The main menu, the menu background with its music, and the credits.
#include "screens/menu_main.h"

#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

constexpr const char* music = "/music/Menu Theme.ogg";

using main_menu_screen = menu_session;

struct opened_case {
  int button;
  const char* group;
  const char* name;
  int flags;
  bool exists;  // the data tree has the script
};

TEST_F(main_menu_screen, buttons_open_their_windows_after_the_fade) {
  const opened_case cases[] = {
      {10, "menu", "newgame", 0, true},
      {20, "menu", "load", 1, true},
      {30, "optionsmenu", "optionsbase", 0, true},
      {40, "menu", "credits", 2, true},
  };
  for (const opened_case& c : cases) {
    SCOPED_TRACE(c.button);
    ui_wshow(main_menu(), 0);
    h.run_frames(1);
    ASSERT_TRUE(h.click_view("menu", "main", c.button));
    h.run_frames(1);
    c_item_t* opened = window(c.group, c.name);
    EXPECT_EQ(opened != nullptr, c.exists);
    EXPECT_EQ(bridge().find_window(c.group, c.name), opened);
    h.run_frames(60);
    EXPECT_FALSE(ui_wvisible(main_menu()));
    EXPECT_TRUE(shown("menu_bgr", "background")) << "the background stays";
    if (opened) {
      EXPECT_TRUE(ui_wvisible(opened));
      for (const host::window_info& w : host::windows())
        if (w.item == opened) {
          EXPECT_EQ(w.flags, c.flags);
        }
      menu_handler_of(opened)->switching = true;  // back to the main menu, as a screen goes
      ui_whide(opened);
      if (c_item_t* page = window("menu", "options1")) ui_whide(page);  // the options' page
    }
  }
}

TEST_F(main_menu_screen, quit_runs_at_once_without_a_fade) {
  ui_menu_main_t* menu = handler<ui_menu_main_t>(main_menu());
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->handle(host::ui_find_view(main_menu(), 999), 2, nullptr));
  EXPECT_EQ(menu->fade_dir, 0);
  // The session ends at once: no fade waits for the next frames.
  EXPECT_TRUE(menu->handle(host::ui_find_view(main_menu(), 50), 2, nullptr));
  EXPECT_TRUE(host::terminated());
}

TEST_F(main_menu_screen, the_background_and_its_music_stay_through_the_credits) {
  c_item_t* background = window("menu_bgr", "background");
  ASSERT_NE(background, nullptr);
  ASSERT_TRUE(ui_wvisible(background));
  ASSERT_EQ(sounds(music).size(), 1u);
  EXPECT_TRUE(sounds(music)[0].playing);
  EXPECT_EQ(sounds(music)[0].flags, 14);
  EXPECT_EQ(sounds(music)[0].tag, 20);
  EXPECT_TRUE(view_visible(background, 100));

  ASSERT_TRUE(h.click_view("menu", "main", 40));
  h.run_frames(60);
  ASSERT_TRUE(shown("menu", "credits"));
  EXPECT_FALSE(view_visible(background, 100)) << "the scene is hidden behind the credits";
  EXPECT_TRUE(ui_wvisible(background));
  ASSERT_EQ(sounds(music).size(), 1u);
  EXPECT_TRUE(sounds(music)[0].playing);

  h.tap(57);  // any key going up
  h.run_frames(60);
  EXPECT_FALSE(shown("menu", "credits"));
  EXPECT_TRUE(ui_wvisible(main_menu()));
  EXPECT_TRUE(view_visible(background, 100));
  EXPECT_TRUE(ui_wvisible(background));
  ASSERT_EQ(sounds(music).size(), 1u);
  EXPECT_TRUE(sounds(music)[0].playing);

  // Leaving the menus another way hides the background, which stops the music.
  ui_whide(main_menu());
  EXPECT_FALSE(ui_wvisible(background));
  EXPECT_TRUE(sounds(music).empty());
}

TEST_F(main_menu_screen, a_session_change_stops_the_menu_music) {
  ASSERT_EQ(sounds(music).size(), 1u);
  h.exec("menu");
  h.run_frames(2);
  ASSERT_EQ(sounds(music).size(), 1u) << "the new menu session plays it anew";
  h.exec("edit tavenor");
  h.run_frames(1);
  EXPECT_TRUE(sounds(music).empty());
}

TEST_F(main_menu_screen, credits_scroll_wrap_and_close_on_key_or_button_up) {
  h.frame_time(0.1);
  h.run_frames(1);  // the frame time the handlers read
  c_item_t* credits = open("menu", "credits", 2, "/ui/mcredits.esc");
  ASSERT_NE(credits, nullptr);
  auto* handler_of_credits = handler<ui_menu_credits_t>(credits);
  ASSERT_NE(handler_of_credits, nullptr);
  ui_view_t* text = host::ui_find_view(credits, 10);
  ASSERT_NE(text, nullptr);
  ui_wshow(credits, 0);
  const float start = text->rect.bottom;
  handler_of_credits->fade_running = false;
  handler_of_credits->handler();
  EXPECT_NEAR(text->rect.bottom - start, 5.0f, 1e-4f);
  handler_of_credits->fade_running = true;
  handler_of_credits->handler();
  EXPECT_NEAR(text->rect.bottom - start, 7.5f, 1e-4f);
  handler_of_credits->fade_running = false;

  // Past the top of the screen it starts again one text height below the zero edge.
  const float height = text->rect.top - text->rect.bottom;
  text->offset(0.0f, 600.0f - text->rect.bottom, 3);
  handler_of_credits->handler();
  EXPECT_FLOAT_EQ(text->rect.left, 0.0f);
  EXPECT_NEAR(text->rect.bottom, -height, 1e-3f);

  // Clicks do not close them; a key or a mouse button going up does.
  ui_view_t* view = text;
  EXPECT_FALSE(handler_of_credits->handle(view, 2, nullptr));
  EXPECT_FALSE(handler_of_credits->switching);
  for (const int type : {8, 13}) {
    handler_of_credits->switching = false;
    EXPECT_TRUE(handler_of_credits->handle(view, type, nullptr)) << type;
    EXPECT_TRUE(handler_of_credits->switching) << type;
    EXPECT_EQ(handler_of_credits->fade_target, main_menu()) << type;
  }
  // Hiding puts the text back to its start.
  text->offset(0.0f, 100.0f, 3);
  ui_whide(credits);
  EXPECT_NEAR(text->rect.bottom, -height, 1e-3f);
}

}  // namespace
}  // namespace screens_test
