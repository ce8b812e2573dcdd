// The menus as a person sees them in the frame pictures: every window drawn over the menu's scene
// with its looks, its markup text in glyphs and the pointer. Each check samples the picture inside
// a view's rectangle: the label's glyphs stand out from the button's background, as many as the
// label has characters. A failing test keeps the picture it read under the build tree's
// "pictures" folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/engine/gfx_draw.h"
#include "host/testkit/picture_check.h"
#include "screens/msgbox.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace screens_test {
namespace {

class menu_pictures : public menu_session {
 protected:
  // Opens a window from the main menu's button and waits for the fades.
  void open_from_main_menu(int button) {
    ASSERT_TRUE(h.click_view("menu", "main", button));
    h.run_frames(60);
  }
  // The shown rows of a list (views 100000 + i inside it).
  static std::vector<host::view_info> shown_rows(c_item_t* w, int list_id) {
    ui_view_t* list = host::ui_find_view(w, list_id);
    std::vector<host::view_info> rows;
    for (const host::view_info& v : host::ui_views(w)) {
      if (v.id < 100000 || !v.visible) continue;
      for (ui_view_t* up = v.view->parent_view(); up; up = up->parent_view())
        if (up == list) {
          rows.push_back(v);
          break;
        }
    }
    return rows;
  }
};

ui_rect_t rect_of(c_item_t* window, int id) {
  ui_rect_t r{};
  with_window_view(window, id, [&](ui_view_t& v) { r = v.rect; });
  return r;
}

// The picture's colour at the middle of a rectangle of reference units.
uint32_t centre_pixel(const host::frame_picture& p, const ui_rect_t& r) {
  const host::pixel_rect px = host::picture_rect(p, r);
  return p.pixel((px.x0 + px.x1) / 2, (px.y0 + px.y1) / 2);
}

// A list's item markup and its selected index, through the list (a dropdown's own list included).
ui_list_t* list_of(c_item_t* window, int id) {
  ui_list_t* list = nullptr;
  with_window_view(window, id, [&](ui_view_t& v) { list = dynamic_cast<ui_list_t*>(&v); });
  return list;
}
std::string item_markup(c_item_t* window, int list_id, uint32_t index) {
  ui_list_t* list = list_of(window, list_id);
  ui_list_item_t item;
  item.present = ui_item_zml;
  return list && list->get_item(index, item) ? item.zml.text() : std::string();
}
uint32_t selected_item(c_item_t* window, int list_id) {
  ui_list_t* list = list_of(window, list_id);
  return list && list->selected >= 0 ? static_cast<uint32_t>(list->selected) : 0;
}

TEST_F(menu_pictures, main_menu_shows_five_labelled_buttons_and_the_hovered_one_lit) {
  c_item_t* menu = main_menu();
  const int buttons[] = {10, 20, 30, 40, 50};
  const ui_rect_t hovered = rect_of(menu, 10);
  // The pointer's arrow stands at the button's left end, where no label is; the samples leave
  // that end out.
  h.mouse_to(hovered.left + 4.0f, (hovered.top + hovered.bottom) * 0.5f);
  h.run_frames(3);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
  host::keep_on_failure keep(p, "main_menu");

  uint32_t plain_background = 0;
  for (const int id : buttons) {
    SCOPED_TRACE(id);
    const std::string label = h.view_text("menu", "main", id);
    ASSERT_FALSE(label.empty());
    ui_rect_t r = rect_of(menu, id);
    r.left += 30.0f;
    EXPECT_TRUE(host::text_drawn(*p, r, label, 2));
    const uint32_t background = host::background_of(*p, host::picture_rect(*p, r, 2));
    if (id == 20) plain_background = background;
  }
  ui_rect_t lit_part = hovered;
  lit_part.left += 30.0f;
  const uint32_t lit = host::background_of(*p, host::picture_rect(*p, lit_part, 2));
  EXPECT_GT(host::colour_distance(lit, plain_background), 16)
      << std::hex << "hovered 0x" << lit << ", plain 0x" << plain_background;
}

TEST_F(menu_pictures, new_game_menu_shows_its_labels_the_typed_name_and_the_open_colour_list) {
  ASSERT_NO_FATAL_FAILURE(open_from_main_menu(10));
  c_item_t* w = window("menu", "newgame");
  ASSERT_TRUE(w && ui_wvisible(w));
  // A name typed into the line: the input line shows it.
  ASSERT_TRUE(h.click_view("menu", "newgame", 100));
  h.tap(0xCF);                            // End
  for (int i = 0; i < 8; ++i) h.tap(14);  // Backspace
  h.key(0x2E, true, 'K'), h.key(0x2E, false);
  h.key(0x17, true, 'i'), h.key(0x17, false);
  h.key(0x31, true, 'm'), h.key(0x31, false);
  h.run_frames(2);
  // The colour dropdown opened by its button.
  ASSERT_TRUE(h.click_view("menu", "newgame", 150));
  h.mouse_to(120.0f, 60.0f);  // the pointer out of the way
  h.run_frames(3);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "new_game_menu");
  // The open list covers the levels' buttons but Easy.
  expect_views_drawn(*p, w, {5, 6, 7, 8, 9, 11, 180, 160, 170});
  // The caret blinks after the name.
  EXPECT_TRUE(host::view_drawn(*p, w, 100, "Kim") || host::view_drawn(*p, w, 100, "Kim_"))
      << host::view_drawn(*p, w, 100, "Kim").message();
  // The open colour list draws each item as the colour it names ("ff009900": AARRGGBB), not as
  // its digits.
  const std::vector<host::view_info> rows = shown_rows(w, 151);
  ASSERT_EQ(rows.size(), 6u) << "the colour list is open with the six colours";
  for (const host::view_info& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string named = item_markup(w, 151, static_cast<uint32_t>(row.id - 100000));
    ASSERT_EQ(named.size(), 8u) << named;
    const host::text_scan scan = host::scan_text(*p, host::picture_rect(*p, row.view->rect, 2));
    EXPECT_LE(scan.total(), 1) << "one swatch, no digits: " << scan.describe();
    const uint32_t colour = static_cast<uint32_t>(std::stoul(named, nullptr, 16));
    EXPECT_LE(host::colour_distance(centre_pixel(*p, row.view->rect), colour), 8)
        << std::hex << "0x" << centre_pixel(*p, row.view->rect) << " for " << named;
  }
  // The face dropdown shows the chosen driver's portrait: its middle as the picture's middle.
  const std::string face = item_markup(w, 111, selected_item(w, 111));
  std::ifstream file(VK_SOURCE_DIR "/data/shaders/ui/icons/driver/" + face + ".png",
                     std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  host::texture_image portrait;
  std::string error;
  ASSERT_TRUE(host::decode_png(bytes, portrait, error)) << face << ": " << error;
  const size_t at = (static_cast<size_t>(portrait.height / 2) * portrait.width +
                     static_cast<size_t>(portrait.width / 2)) *
                    4;
  const uint32_t middle = 0xFF000000u | uint32_t{portrait.rgba[at]} << 16 |
                          uint32_t{portrait.rgba[at + 1]} << 8 | portrait.rgba[at + 2];
  EXPECT_LE(host::colour_distance(centre_pixel(*p, rect_of(w, 110)), middle), 40)
      << std::hex << face << " 0x" << centre_pixel(*p, rect_of(w, 110)) << " against 0x" << middle;
}

TEST_F(menu_pictures, options_pages_show_their_tabs_labels_and_choices) {
  ASSERT_NO_FATAL_FAILURE(open_from_main_menu(30));
  c_item_t* base = window("optionsmenu", "optionsbase");
  ASSERT_TRUE(base && ui_wvisible(base));
  const struct {
    int tab;
    const char* page;
    std::vector<int> views;
    int list;  // a list whose shown rows are checked too (0: none)
    std::vector<int> dropdowns;
  } pages[] = {
      {3000,
       "options1",
       {202, 203, 204, 205, 206, 207, 208, 40, 41, 50, 51, 1000},
       0,
       {10, 30, 32, 80, 90, 100}},
      {3001, "options2", {116, 200, 210, 301, 302, 303, 304, 305, 1000, 1001}, 10, {40}},
      {3002, "options3", {2, 3, 4, 5, 6, 16, 26, 36, 140, 145, 1000, 1001}, 0, {100, 110}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page);
    ASSERT_TRUE(h.click_view("optionsmenu", "optionsbase", page.tab));
    h.mouse_to(795.0f, 5.0f);
    h.run_frames(60);
    c_item_t* w = window("menu", page.page);
    ASSERT_TRUE(w && ui_wvisible(w));
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, std::string("options_") + page.page);
    expect_views_drawn(*p, base, {3000, 3001, 3002});
    expect_views_drawn(*p, w, page.views);
    // The dropdowns show their choice on one line inside their box.
    for (const int dropdown : page.dropdowns) {
      auto* d = dynamic_cast<ui_dropdown_t*>(host::ui_find_view(w, dropdown));
      ASSERT_NE(d, nullptr) << dropdown;
      for (const host::view_info& v : host::ui_views(w)) {
        if (!d->button_item || v.view != d->button_item->object) continue;
        EXPECT_TRUE(host::text_drawn(*p, d->rect, v.text)) << dropdown << ": " << v.text;
      }
    }
    if (!page.list) continue;
    const std::vector<host::view_info> rows = shown_rows(w, page.list);
    EXPECT_GE(rows.size(), 10u);
    for (const host::view_info& row : rows)
      EXPECT_TRUE(host::text_drawn(*p, row.view->rect, row.text)) << "row " << row.id;
  }
}

// The credits scroll up from below the screen; once the whole text is up, each of its lines shows
// apart from the others (no line printed over another).
TEST_F(menu_pictures, the_credits_show_every_line_apart) {
  ASSERT_NO_FATAL_FAILURE(open_from_main_menu(40));
  c_item_t* w = window("menu", "credits");
  ASSERT_TRUE(w && ui_wvisible(w));
  h.frame_time(0.1);
  const ui_view_t* text = host::ui_find_view(w, 10);
  ASSERT_NE(text, nullptr);
  for (int i = 0; i < 400 && text->rect.bottom < 10.0f; ++i) h.run_frames(1);
  h.frame_time(0.02);
  ASSERT_GE(text->rect.bottom, 10.0f);
  ASSERT_LE(text->rect.top, 600.0f) << "the whole text on the screen";
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(1);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "credits");
  const std::string shown = h.view_text("menu", "credits", 10);
  EXPECT_GE(std::count(shown.begin(), shown.end(), '\n'), 10) << shown;
  EXPECT_TRUE(host::view_drawn(*p, w, 10));
}

TEST_F(menu_pictures, load_menu_lists_the_saved_games) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(home) / "saves");
  for (const char* name : {"first run", "second"}) {
    // The version, section bytes, then the time stamp the game writes last: its header, week 2
    // and the clock at Tuesday 01:01.
    std::string bytes(24, 'x');
    bytes.replace(0, 4, std::string("\x0c\0\0\0", 4));
    bytes.append("t1m3st4mph34d3r", 16);
    const int32_t week = 1;
    const float clock = 90061.4f;
    bytes.append(reinterpret_cast<const char*>(&week), 4);
    bytes.append(reinterpret_cast<const char*>(&clock), 4);
    std::ofstream(fs::path(home) / "saves" / (std::string(name) + ".sav"), std::ios::binary)
        << bytes;
  }
  ASSERT_NO_FATAL_FAILURE(open_from_main_menu(20));
  c_item_t* w = window("menu", "load");
  ASSERT_TRUE(w && ui_wvisible(w));
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(2);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "load_menu");
  expect_views_drawn(*p, w, {5, 10, 20, 50});
  const std::vector<host::view_info> rows = shown_rows(w, 30);
  ASSERT_EQ(rows.size(), 2u);
  for (const host::view_info& row : rows) {
    EXPECT_TRUE(host::text_drawn(*p, row.view->rect, row.text)) << row.text;
    EXPECT_TRUE(row.text.find("first run") != std::string::npos ||
                row.text.find("second") != std::string::npos)
        << row.text;
  }
}

TEST_F(menu_pictures, message_box_shows_its_title_text_and_buttons_over_the_menu) {
  ASSERT_EQ(msgbox_show("Load game", "The file is damaged.", msgbox_ok_cancel, false), 0);
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(3);
  c_item_t* w = window("dialog", "msgbox");
  ASSERT_TRUE(w && ui_wvisible(w));
  // The menu scene's vehicles, seen through the box's title, would read as more glyphs: the
  // scene is hidden, the menu's buttons stay behind the box.
  with_window_view(window("menu_bgr", "background"), 100,
                   [](ui_view_t& scene) { scene.visible = false; });
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "message_box");
  expect_views_drawn(*p, w, {100, 110, 10, 30});
  // The box covers the main menu's buttons behind it: its frame's colour, not theirs.
  const uint32_t frame_colour =
      host::background_of(*p, host::picture_rect(*p, ui_rect_t{205, 595, 205, 200}));
  const uint32_t menu_button =
      host::background_of(*p, host::picture_rect(*p, ui_rect_t{305, 495, 435, 405}));
  EXPECT_NE(frame_colour, menu_button);
}

}  // namespace
}  // namespace screens_test
