// The input table, the controls page and the capture prompt.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/inp.h"
#include "frame/frame.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/inp_host.h"
#include "host/testkit/picture_check.h"
#include "screens/options/capture_prompt.h"
#include "screens/options/input_map.h"
#include "screens/options/options_controls.h"
#include "screens/screens.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace screens_test {
namespace {

// The keys bound to an impulse alias, in binding order, by name.
std::string keys_of(const char* alias) {
  // Names are joined by single spaces, such as "n m", and an alias without keys gives an empty
  // string. Comparing the whole string therefore checks the number and the order of the keys as
  // well.
  std::string out;
  for (const host::binding_t& b : host::bindings())
    if (b.impulse && b.target == alias)
      out += std::string(out.empty() ? "" : " ") + host::key_name(b.code);
  return out;
}

// A key's name as the controls page shows it.
std::string caption(const std::string& name) {
  char out[64];
  format_key_name(name.c_str(), out, sizeof out);
  return out;
}

std::string option_value(const char* name) {
  const cvar_t* var = host::cvar_find(name);
  // An option that does not exist yields a text that fails the comparison readably instead of
  // dereferencing null.
  return var ? var->get() : "<unknown>";
}

// Walks the table up to the terminator, whose label is empty. An unknown label records a failure
// but does not stop the test, so the terminator row is returned to keep the reference valid.
const input_map_entry_t& row_named(const char* label) {
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row)
    if (std::strcmp(row->label, label) == 0) return *row;
  ADD_FAILURE() << label;
  return input_map[input_map_rows];
}

// The rows as the controls page must offer them: label, impulse (-1 for the command row), default
// key by scan code.
struct expected_row_t {
  const char* label;
  int32_t impulse;
  int32_t key;
};
// Compared with input_map index by index, so the order counts. Too many rows do not compile, but
// too few do: the remaining entries would have a null label.
constexpr expected_row_t expected_rows[input_map_rows] = {
    {"@@o_im_forward@@", 100, 200},
    {"@@o_im_backward@@", 101, 208},
    {"@@o_im_left@@", 102, 203},
    {"@@o_im_right@@", 103, 205},
    {"@@o_im_gear_up@@", 150, 30},
    {"@@o_im_gear_down@@", 151, 44},
    {"@@o_im_lights@@", 152, 38},
    {"@@o_im_attach@@", 155, 20},
    {"@@o_im_detach@@", 156, 32},
    {"@@o_im_map@@", 160, 50},
    {"@@o_im_notebook@@", 182, 49},
    {"@@o_im_voice@@", 165, 47},
    {"@@o_im_jukebox@@", 161, 36},
    {"@@o_im_cruise_ctrl@@", 157, 46},
    {"@@o_im_wipers@@", 166, 17},
    {"@@o_im_engine@@", 158, 18},
    {"@@o_im_lblinker@@", 153, 26},
    {"@@o_im_rblinker@@", 154, 27},
    {"@@o_im_gas_pump@@", 180, 63},
    {"@@o_im_service@@", 181, 64},
    {"@@o_im_call911@@", 183, 67},
    {"@@o_im_mirrors@@", 162, 60},
    {"@@o_im_hidehud@@", 159, 61},
    {"@@o_im_screenshot@@", -1, 68},
    {"@@o_im_horn@@", 163, 35},
    {"@@o_im_handbrake@@", 125, 57},
    {"@@o_im_jakebrake@@", 126, 48},
    {"@@o_im_4wflasher@@", 164, 33},
    {"@@o_im_cam_rotate@@", 167, 54},
    {"@@o_im_insidecam@@", 130, 2},
    {"@@o_im_back1cam@@", 131, 3},
    {"@@o_im_uppercam@@", 132, 4},
    {"@@o_im_topcam@@", 133, 5},
    {"@@o_im_freecam@@", 134, 6},
    {"@@o_im_back2cam@@", 136, 7},
    {"@@o_im_bumpercam@@", 137, 8},
    {"@@o_im_leftmirrorplus@@", 184, 199},
    {"@@o_im_leftmirrorminus@@", 185, 207},
    {"@@o_im_rightmirrorplus@@", 186, 201},
    {"@@o_im_rightmirrorminus@@", 187, 209},
};

TEST(input_table, the_forty_rows_their_impulses_and_default_keys_then_the_terminator) {
  for (int i = 0; i < input_map_rows; ++i) {
    const expected_row_t& want = expected_rows[i];
    const input_map_entry_t& row = input_map[i];
    SCOPED_TRACE(want.label);
    EXPECT_STREQ(row.label, want.label);
    EXPECT_EQ(row.impulse, want.impulse);
    EXPECT_EQ(row.default_key, want.key);
    // A row holds either an impulse or a command: the row with impulse -1 names its command, and
    // the others leave the command null.
    if (want.impulse < 0) {
      ASSERT_NE(row.command, nullptr);
      EXPECT_STREQ(row.command, "screenshot");
    } else {
      EXPECT_EQ(row.command, nullptr);
    }
  }
  // The terminator sits one past the last real row, and loops such as the one in row_named depend
  // on its empty label to stop.
  const input_map_entry_t& end = input_map[input_map_rows];
  EXPECT_EQ(end.label[0], 0);
  EXPECT_EQ(end.impulse, -1);
  EXPECT_EQ(end.command, nullptr);
  EXPECT_EQ(end.default_key, -1);
}

// Opens the controls page for each test and drives the capture prompt by sending messages straight
// to the handlers. While a capture runs, controls->prompt_window holds the prompt; the page clears
// it in a later frame, once the prompt is hidden and its result has been taken.
class controls_page : public menu_session {
 protected:
  void SetUp() override {
    menu_session::SetUp();
    page = open("menu", "options2", 0, "/ui/options/moptions2.esc");
    ASSERT_NE(page, nullptr);
    ui_wshow(page, 0);
    h.run_frames(1);
    controls = handler<ui_menu_options2_t>(page);
    ASSERT_NE(controls, nullptr);
  }
  // Chooses row i of the key list (its item data) and answers the prompt's handler.
  ui_options_informer_t* choose_row(uint32_t i) {
    // The message goes directly to the page's handler, so a row can be chosen without being
    // scrolled into view.
    ui_list_action_t chosen{"", "", i, i};
    controls->handle(host::ui_find_view(page, 10), 20, &chosen);
    return handler<ui_options_informer_t>(controls->prompt_window);
  }
  // Runs one whole capture: choose the row, send the key to the prompt, then let a frame pass in
  // which the page applies the key. The assert leaves only this helper, not the calling test.
  void capture_key(uint32_t row, uint16_t scan) {
    ui_options_informer_t* prompt = choose_row(row);
    ASSERT_NE(prompt, nullptr);
    ui_key_param_t key{scan, 0, 0};
    EXPECT_TRUE(prompt->handle(host::ui_find_view(controls->prompt_window, 1), 8, &key));
    h.run_frames(1);
    EXPECT_EQ(controls->prompt_window, nullptr) << "the page finished the capture";
  }
  // Reads the list item's markup, "label|keys", from the list's data and not from a drawn view, so
  // rows outside the visible part work too. An item that cannot be read gives an empty string.
  std::string row_text(uint32_t i) {
    std::string text;
    with_window_view(page, 10, [&](ui_view_t& view) {
      ui_list_item_t item;
      item.present = ui_item_zml;
      if (dynamic_cast<ui_list_t&>(view).get_item(i, item)) text = item.zml.text();
    });
    return text;
  }
  // The position in the table is also the row's position in the key list. An unknown label gives
  // the terminator's index, input_map_rows.
  static uint32_t index_of(const char* label) {
    return static_cast<uint32_t>(&row_named(label) - input_map);
  }

  c_item_t* page = nullptr;
  ui_menu_options2_t* controls = nullptr;
};

TEST_F(controls_page, defaults_leave_each_row_only_its_key) {
  // Adds a second key to one row and takes over another row's key, so the defaults have both
  // something to remove and something to restore.
  h.exec("bindimp q im_forward");
  h.exec("bindimp f10 im_horn");  // the command row's key taken by another row
  input_map_apply_defaults();
  for (const expected_row_t& want : expected_rows) {
    SCOPED_TRACE(want.label);
    // The command row has no impulse alias to look up; its key is checked after the loop.
    if (want.impulse < 0) continue;
    // The impulse's name follows the label: "@@o_im_forward@@" is im_forward.
    const std::string label = want.label;
    // Cuts four characters from the front and two from the end: "@@o_im_forward@@" has 16
    // characters, so 10 are taken from position 4, giving im_forward.
    const std::string alias = label.substr(4, label.size() - 6);
    EXPECT_STREQ(impulse_alias(want.impulse), alias.c_str());
    // Equality, not a search: a leftover q would make the forward row "up q" or "q up" and fail.
    EXPECT_EQ(keys_of(alias.c_str()), host::key_name(want.key));
  }
  const char* f10 = bind_get("f10");
  ASSERT_NE(f10, nullptr);
  EXPECT_STREQ(f10, "screenshot");
}

TEST_F(controls_page, captured_keys_move_between_rows_and_keep_two_at_most) {
  input_map_apply_defaults();
  // The defaults were applied directly to the bindings, so the list's texts have to be written
  // again before they are read.
  controls->fill_key_list(true);
  const uint32_t notebook = index_of("@@o_im_notebook@@");
  const uint32_t map = index_of("@@o_im_map@@");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|N");

  capture_key(notebook, 50);  // M, the map's only key
  EXPECT_EQ(keys_of("im_notebook"), "n m");
  // A key belongs to one row at a time: giving M to the notebook leaves the map without any, and
  // its text becomes the not-available caption.
  EXPECT_EQ(keys_of("im_map"), "");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|N or M");
  EXPECT_EQ(row_text(map), "@@o_im_map@@|@@ui_na@@");

  capture_key(notebook, 37);  // K replaces the second key and keeps the first
  EXPECT_EQ(keys_of("im_notebook"), "n k");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|N or K");

  capture_key(notebook, 1);  // Escape clears the row
  EXPECT_EQ(keys_of("im_notebook"), "");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|@@ui_na@@");

  // The command row: Escape unbinds its key, a captured key binds the command.
  const uint32_t screenshot = index_of("@@o_im_screenshot@@");
  // Scan code 1 is Escape, which clears the row instead of being bound; 68 below is F10.
  capture_key(screenshot, 1);
  EXPECT_EQ(bind_get("f10"), nullptr);
  EXPECT_EQ(row_text(screenshot), "@@o_im_screenshot@@|@@ui_na@@");
  capture_key(screenshot, 68);
  ASSERT_NE(bind_get("f10"), nullptr);
  EXPECT_STREQ(bind_get("f10"), "screenshot");
  EXPECT_EQ(row_text(screenshot), "@@o_im_screenshot@@|F10");
}

// The key list holds every action of the table with the keys bound to it; the page shows some of
// them at a time, each row drawing the action and its keys, and the wheel over the list reaches
// the rest.
TEST_F(controls_page, every_action_is_listed_with_its_keys_and_the_wheel_reaches_each) {
  input_map_apply_defaults();
  // A second key for one row, so that the joined form "L or K" is covered along with the single
  // keys.
  h.exec("bindimp k im_lights");
  controls->fill_key_list(true);
  ui_list_t* list = dynamic_cast<ui_list_t*>(host::ui_find_view(page, 10));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), static_cast<uint32_t>(input_map_rows));
  for (int i = 0; i < input_map_rows; ++i) {
    const input_map_entry_t& row = input_map[i];
    SCOPED_TRACE(row.label);
    // The expected text is rebuilt from the live bindings in their order, so it follows whatever
    // is bound and does not repeat the table's defaults.
    std::string keys;
    if (row.impulse >= 0) {
      for (const host::binding_t& b : host::bindings())
        if (b.impulse && b.a == 0 && b.target == impulse_alias(row.impulse))
          keys += std::string(keys.empty() ? "" : " or ") + caption(host::key_name(b.code));
    } else {
      // The screenshot key is bound to a command and not to an impulse, so the loop above would
      // find nothing for it.
      keys = "F10";
    }
    EXPECT_EQ(row_text(static_cast<uint32_t>(i)), std::string(row.label) + "|" + keys);
  }
  EXPECT_EQ(row_text(index_of("@@o_im_lights@@")), "@@o_im_lights@@|L or K");

  // If all rows fitted at once, the wheel part below would prove nothing.
  ASSERT_LT(list->rows * list->columns, static_cast<uint32_t>(input_map_rows));
  // Collects the visible row views. A row's id is 100000 plus its index in the list, and its
  // grandparent is the list, which keeps views of other controls out. The parent is tested for
  // null before its own parent is read.
  auto shown_rows = [&] {
    std::vector<host::view_info> rows;
    for (const host::view_info& v : host::ui_views(page))
      if (v.id >= 100000 && v.visible && v.view->parent_view() &&
          v.view->parent_view()->parent_view() == list)
        rows.push_back(v);
    return rows;
  };
  // The first page as drawn (the pointer away from it): the action and its keys in glyphs.
  h.mouse_to(600.0f, 60.0f);
  h.run_frames(2);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  for (const host::view_info& v : shown_rows()) {
    const std::string markup = row_text(static_cast<uint32_t>(v.id - 100000));
    // Keeps what follows the bar: "@@o_im_lights@@|L or K" becomes "L or K".
    const std::string keys = markup.substr(markup.find('|') + 1);
    EXPECT_NE(v.text.find(keys), std::string::npos) << "the row shows its keys: " << v.text;
    EXPECT_TRUE(host::text_drawn(*p, v.view->rect, v.text)) << v.text;
  }
  h.mouse_to((list->rect.left + list->rect.right) * 0.5f, list->rect.top - 40.0f);
  h.run_frames(2);
  std::vector<bool> seen(input_map_rows, false);
  // Rows are recorded before each wheel step, so the first page counts too. One step per table row
  // is enough to reach the end if a step moves the list by at least one row.
  for (int n = 0; n < input_map_rows; ++n) {
    for (const host::view_info& v : shown_rows()) seen[static_cast<size_t>(v.id - 100000)] = true;
    host::ui_post_wheel(-1.0f);
    h.run_frames(1);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), input_map_rows);
}

TEST_F(controls_page, the_prompt_ignores_reserved_keys_and_empty_masks) {
  ui_options_informer_t* prompt = choose_row(0);
  ASSERT_NE(prompt, nullptr);
  ui_view_t* text = host::ui_find_view(controls->prompt_window, 1);
  EXPECT_EQ(property(controls->prompt_window, 1),
            "@@mm_presskeymouse@@<br>@@mm_pressesctodelete@@");
  // Reserved keys are consumed, so handle answers true, yet they neither end the capture nor hide
  // the prompt.
  for (const uint16_t reserved : {59, 69}) {
    ui_key_param_t key{reserved, 0, 0};
    EXPECT_TRUE(prompt->handle(text, 8, &key));
    EXPECT_TRUE(ui_wvisible(controls->prompt_window)) << reserved;
  }
  // With no button bit set, both message types are refused with false, unlike the reserved keys,
  // and the capture goes on.
  ui_pointer_param_t none{};
  EXPECT_FALSE(prompt->handle(text, 13, &none));
  EXPECT_FALSE(prompt->handle(text, 10, &none));
  EXPECT_TRUE(ui_wvisible(controls->prompt_window));

  struct button_case {
    int type;
    uint32_t mask;
    int32_t code;
  };
  // The code is a base plus the position of the lowest set bit. For type 13 the base is 262: mask
  // 0x1 gives 262, and 0x6 has bits 1 and 2 set, so bit 1 wins and gives 263. For type 10 the base
  // is 280, and 0x8 is bit 3, giving 283.
  for (const button_case c :
       {button_case{13, 0x1, 262}, button_case{13, 0x6, 263}, button_case{10, 0x8, 283}}) {
    // Each captured button hides the prompt, so the capture is restarted and the window shown
    // again for the next case. No frame runs inside the loop, so the page does not finish the
    // capture in between.
    prompt->start_key_capture();
    ui_wshow(controls->prompt_window, 0);
    ui_pointer_param_t buttons{};
    buttons.buttons = c.mask;
    EXPECT_TRUE(prompt->handle(text, c.type, &buttons));
    EXPECT_EQ(prompt->get_key_code(), c.code);
    EXPECT_FALSE(ui_wvisible(controls->prompt_window));
  }
  h.run_frames(1);
  // Only now does the page see the hidden prompt, and it binds the last code captured: 283 is
  // joy4. A search is used because the row can hold another key beside it.
  EXPECT_NE(keys_of("im_forward").find("joy4"), std::string::npos) << keys_of("im_forward");
}

TEST_F(controls_page, axis_capture_picks_past_half_and_escape_stores_no_axis) {
  h.joystick(0, {0.0f, 0.0f, 0.0f});
  h.cvar("i_joystick1", "0");
  // Starts from an axis that is neither the expected 1 nor -1, so both results below are real
  // changes.
  h.cvar("g_joy_axis_steer", "5");
  controls->controller = 0;
  controls->capture_target = 0;
  controls->start_capture(true);
  auto* prompt = handler<ui_options_informer_t>(controls->prompt_window);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(property(controls->prompt_window, 1), "@@mm_movejoydesired@@");
  h.run_frames(1);
  // The baseline becomes {0, 0, 0.2}, so the third axis resting at 0.2 does not count as movement.
  h.joystick(0, {0.0f, 0.0f, 0.2f});  // the first movement takes the baseline
  h.run_frames(1);
  EXPECT_TRUE(prompt->baseline_taken);
  // The second axis is 0.4 away from its baseline, short of one half, so nothing is picked; 0.6
  // below passes it and picks index 1.
  h.joystick(0, {0.0f, 0.4f, 0.2f});
  h.run_frames(2);
  EXPECT_EQ(prompt->get_picked_axis(), -1);
  h.joystick(0, {0.0f, 0.6f, 0.2f});
  h.run_frames(2);
  EXPECT_EQ(controls->prompt_window, nullptr);
  EXPECT_EQ(option_value("g_joy_axis_steer"), "1");
  // The stored axis counts from 0 and the caption from 1, so option value 1 reads "Axis 2".
  EXPECT_EQ(property(page, 90), "Axis 2");

  controls->capture_target = 0;
  controls->start_capture(true);
  // Fetched again because the first prompt's window is gone after its capture, and the old pointer
  // with it.
  prompt = handler<ui_options_informer_t>(controls->prompt_window);
  ASSERT_NE(prompt, nullptr);
  ui_key_param_t escape{1, 0, 0};
  EXPECT_TRUE(prompt->handle(host::ui_find_view(controls->prompt_window, 1), 8, &escape));
  // In the prompt, 16 means that no axis was chosen, while -1 means nothing has been picked yet.
  // The page translates 16 to -1 when it stores the option.
  EXPECT_EQ(prompt->get_picked_axis(), 16);
  h.run_frames(1);
  EXPECT_EQ(option_value("g_joy_axis_steer"), "-1");
  EXPECT_EQ(property(page, 90), "@@ui_no_axis@@");
}

TEST_F(controls_page, a_prompt_the_bridge_does_not_hold_is_logged_and_forgotten) {
  // Inserted directly and not through the bridge, so the bridge does not know this window when the
  // page asks it to remove it.
  controls->prompt_window =
      ui_winsert("options_dlg", "informer", 1, "/ui/options/minformer.esc", true);
  ASSERT_NE(controls->prompt_window, nullptr);
  // The page drops its pointer without removing the window, so the test keeps its own to remove it
  // at the end.
  c_item_t* stray = controls->prompt_window;
  h.run_frames(1);  // hidden from the start: the page finishes the capture
  EXPECT_EQ(controls->prompt_window, nullptr);
  EXPECT_TRUE(host::log_contains("<game_bridge_t> removing window not inserted using bridge"));
  ui_wremove(stray);
}

TEST_F(controls_page, controllers_mouse_and_long_joystick_names) {
  ASSERT_TRUE(host::inp_joy_attach(0, "A joystick with thirty chars"));
  ASSERT_EQ(std::strlen("A joystick with thirty chars!!"), 30u);
  // Attached to the same slot 0, so it replaces the shorter name and the list still has three
  // entries.
  ASSERT_TRUE(host::inp_joy_attach(0, "A joystick with thirty chars!!"));
  controls->fill_controllers();
  // Filled inside the lambda, where a failed assert leaves only the lambda; the text then stays
  // empty and the comparison after it fails too.
  std::string third;
  with_window_view(page, 40, [&](ui_view_t& view) {
    ui_list_t* list = dynamic_cast<ui_dropdown_t&>(view).list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3u);
    ui_list_item_t item;
    item.present = ui_item_zml;
    ASSERT_TRUE(list->get_item(2, item));
    third = item.zml.text();
  });
  // The 30-character name is cut to its first 25 characters and " ..." is added, 29 in all.
  EXPECT_EQ(third, "A joystick with thirty ch ...");

  // The mouse entry is identified by -2. The cast is needed because the field is unsigned and
  // braces do not allow a negative constant there.
  ui_list_action_t mouse{"@@ui_mouse@@", "", static_cast<uint32_t>(-2), 1};
  controls->handle(host::ui_find_view(page, 40), 20, &mouse);
  EXPECT_EQ(option_value("g_mouse_control"), "1");
  EXPECT_EQ(option_value("i_joystick1"), "-1");
  // With the mouse chosen the joystick is set to -1 and these views must be inactive, while view
  // 80 stays usable.
  for (const int id : {50, 55, 60, 65, 70, 90, 92, 100, 102, 110, 112})
    EXPECT_FALSE(host::ui_find_view(page, id)->active) << id;
  EXPECT_TRUE(host::ui_find_view(page, 80)->active);
}

TEST_F(controls_page, reset_restores_keys_switches_and_sensitivity_not_the_joystick) {
  h.cvar("g_trans_auto", "0");
  h.cvar("g_wipers_auto", "0");
  h.cvar("m_sensitivity", "3");
  // Changed like the others but expected to survive: the reset leaves joystick settings as the
  // player set them.
  h.cvar("g_joy_axis_steer_dz", "0.3");
  h.exec("bindimp q im_forward");
  ASSERT_TRUE(h.click_view("menu", "options2", 1000));
  h.run_frames(1);
  EXPECT_EQ(keys_of("im_forward"), "up");
  EXPECT_EQ(option_value("g_trans_auto"), "1");
  EXPECT_EQ(option_value("g_wipers_auto"), "1");
  EXPECT_EQ(option_value("m_sensitivity"), "1");
  EXPECT_EQ(option_value("g_joy_axis_steer_dz"), "0.3");
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// "-default_controls" applies the table's defaults once at start-up, over a configuration that
// bound other keys.
TEST(default_controls, the_start_up_switch_installs_the_table_defaults) {
  // Builds its own host instead of using the page fixture, because the switch and the
  // configuration file must be in place before start() runs.
  host::test_host h;
  h.args({"-default_controls"});
  // The two lines conflict with the defaults: q is an extra key for forward, and F10 is taken from
  // the screenshot command. The checks below fail if the configuration is applied after the
  // defaults.
  h.write_data("/config.cfg", "bindimp q im_forward\nbindimp f10 im_horn\n");
  ASSERT_NE(h.start(), 0);
  EXPECT_EQ(keys_of("im_forward"), "up");
  EXPECT_EQ(keys_of("im_horn"), "h");
  ASSERT_NE(bind_get("f10"), nullptr);
  EXPECT_STREQ(bind_get("f10"), "screenshot");
  h.expect_no_unimplemented_calls();
}

}  // namespace
}  // namespace screens_test
