// The input table, the controls page and the capture prompt.
#include <cstring>
#include <string>

#include "engine/inp.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/inp_host.h"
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
  std::string out;
  for (const host::binding_t& b : host::bindings())
    if (b.impulse && b.target == alias)
      out += std::string(out.empty() ? "" : " ") + host::key_name(b.code);
  return out;
}

std::string option_value(const char* name) {
  const cvar_t* var = host::cvar_find(name);
  return var ? var->get() : "<unknown>";
}

const input_map_entry_t& row_named(const char* label) {
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row)
    if (std::strcmp(row->label, label) == 0) return *row;
  ADD_FAILURE() << label;
  return input_map[input_map_rows];
}

TEST(input_table, forty_rows_then_the_terminator_with_one_command_row) {
  int commands = 0;
  for (int i = 0; i < input_map_rows; ++i) {
    ASSERT_NE(input_map[i].label[0], 0) << i;
    EXPECT_NE(input_map[i].default_key, -1) << i;
    EXPECT_EQ(input_map[i].impulse < 0, input_map[i].command != nullptr) << i;
    commands += input_map[i].command ? 1 : 0;
  }
  EXPECT_EQ(commands, 1);
  const input_map_entry_t& end = input_map[input_map_rows];
  EXPECT_EQ(end.label[0], 0);
  EXPECT_EQ(end.impulse, -1);
  EXPECT_EQ(end.command, nullptr);
  EXPECT_EQ(end.default_key, -1);
}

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
    ui_list_action_t chosen{"", "", i, i};
    controls->handle(host::ui_find_view(page, 10), 20, &chosen);
    return handler<ui_options_informer_t>(controls->prompt_window);
  }
  void capture_key(uint32_t row, uint16_t scan) {
    ui_options_informer_t* prompt = choose_row(row);
    ASSERT_NE(prompt, nullptr);
    ui_key_param_t key{scan, 0, 0};
    EXPECT_TRUE(prompt->handle(host::ui_find_view(controls->prompt_window, 1), 8, &key));
    h.run_frames(1);
    EXPECT_EQ(controls->prompt_window, nullptr) << "the page finished the capture";
  }
  std::string row_text(uint32_t i) {
    std::string text;
    with_window_view(page, 10, [&](ui_view_t& view) {
      ui_list_item_t item;
      item.present = ui_item_zml;
      if (dynamic_cast<ui_list_t&>(view).get_item(i, item)) text = item.zml.text();
    });
    return text;
  }
  static uint32_t index_of(const char* label) {
    return static_cast<uint32_t>(&row_named(label) - input_map);
  }

  c_item_t* page = nullptr;
  ui_menu_options2_t* controls = nullptr;
};

TEST_F(controls_page, defaults_leave_each_row_only_its_key) {
  h.exec("bindimp q im_forward");
  h.exec("bindimp f10 im_horn");  // the command row's key taken by another row
  input_map_apply_defaults();
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row) {
    SCOPED_TRACE(row->label);
    if (row->impulse >= 0) {
      EXPECT_EQ(keys_of(impulse_alias(row->impulse)), host::key_name(row->default_key));
    }
  }
  const char* f10 = bind_get("f10");
  ASSERT_NE(f10, nullptr);
  EXPECT_STREQ(f10, "screenshot");
}

TEST_F(controls_page, captured_keys_move_between_rows_and_keep_two_at_most) {
  input_map_apply_defaults();
  controls->fill_key_list(true);
  const uint32_t notebook = index_of("@@o_im_notebook@@");
  const uint32_t map = index_of("@@o_im_map@@");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|n");

  capture_key(notebook, 50);  // M, the map's only key
  EXPECT_EQ(keys_of("im_notebook"), "n m");
  EXPECT_EQ(keys_of("im_map"), "");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|n or m");
  EXPECT_EQ(row_text(map), "@@o_im_map@@|@@ui_na@@");

  capture_key(notebook, 37);  // K replaces the second key and keeps the first
  EXPECT_EQ(keys_of("im_notebook"), "n k");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|n or k");

  capture_key(notebook, 1);  // Escape clears the row
  EXPECT_EQ(keys_of("im_notebook"), "");
  EXPECT_EQ(row_text(notebook), "@@o_im_notebook@@|@@ui_na@@");

  // The command row: Escape unbinds its key, a captured key binds the command.
  const uint32_t screenshot = index_of("@@o_im_screenshot@@");
  capture_key(screenshot, 1);
  EXPECT_EQ(bind_get("f10"), nullptr);
  EXPECT_EQ(row_text(screenshot), "@@o_im_screenshot@@|@@ui_na@@");
  capture_key(screenshot, 68);
  ASSERT_NE(bind_get("f10"), nullptr);
  EXPECT_STREQ(bind_get("f10"), "screenshot");
  EXPECT_EQ(row_text(screenshot), "@@o_im_screenshot@@|f10");
}

TEST_F(controls_page, the_prompt_ignores_reserved_keys_and_empty_masks) {
  ui_options_informer_t* prompt = choose_row(0);
  ASSERT_NE(prompt, nullptr);
  ui_view_t* text = host::ui_find_view(controls->prompt_window, 1);
  EXPECT_EQ(property(controls->prompt_window, 1),
            "@@mm_presskeymouse@@<br>@@mm_pressesctodelete@@");
  for (const uint16_t reserved : {59, 69}) {
    ui_key_param_t key{reserved, 0, 0};
    EXPECT_TRUE(prompt->handle(text, 8, &key));
    EXPECT_TRUE(ui_wvisible(controls->prompt_window)) << reserved;
  }
  ui_pointer_param_t none{};
  EXPECT_FALSE(prompt->handle(text, 13, &none));
  EXPECT_FALSE(prompt->handle(text, 10, &none));
  EXPECT_TRUE(ui_wvisible(controls->prompt_window));

  struct button_case {
    int type;
    uint32_t mask;
    int32_t code;
  };
  for (const button_case c :
       {button_case{13, 0x1, 262}, button_case{13, 0x6, 263}, button_case{10, 0x8, 283}}) {
    prompt->start_key_capture();
    ui_wshow(controls->prompt_window, 0);
    ui_pointer_param_t buttons{};
    buttons.buttons = c.mask;
    EXPECT_TRUE(prompt->handle(text, c.type, &buttons));
    EXPECT_EQ(prompt->get_key_code(), c.code);
    EXPECT_FALSE(ui_wvisible(controls->prompt_window));
  }
  h.run_frames(1);
  EXPECT_NE(keys_of("im_forward").find("joy4"), std::string::npos) << keys_of("im_forward");
}

TEST_F(controls_page, axis_capture_picks_past_half_and_escape_stores_no_axis) {
  h.joystick(0, {0.0f, 0.0f, 0.0f});
  h.cvar("i_joystick1", "0");
  h.cvar("g_joy_axis_steer", "5");
  controls->controller = 0;
  controls->capture_target = 0;
  controls->start_capture(true);
  auto* prompt = handler<ui_options_informer_t>(controls->prompt_window);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(property(controls->prompt_window, 1), "@@mm_movejoydesired@@");
  h.run_frames(1);
  h.joystick(0, {0.0f, 0.0f, 0.2f});  // the first movement takes the baseline
  h.run_frames(1);
  EXPECT_TRUE(prompt->baseline_taken);
  h.joystick(0, {0.0f, 0.4f, 0.2f});
  h.run_frames(2);
  EXPECT_EQ(prompt->get_picked_axis(), -1);
  h.joystick(0, {0.0f, 0.6f, 0.2f});
  h.run_frames(2);
  EXPECT_EQ(controls->prompt_window, nullptr);
  EXPECT_EQ(option_value("g_joy_axis_steer"), "1");
  EXPECT_EQ(property(page, 90), "Axis 2");

  controls->capture_target = 0;
  controls->start_capture(true);
  prompt = handler<ui_options_informer_t>(controls->prompt_window);
  ASSERT_NE(prompt, nullptr);
  ui_key_param_t escape{1, 0, 0};
  EXPECT_TRUE(prompt->handle(host::ui_find_view(controls->prompt_window, 1), 8, &escape));
  EXPECT_EQ(prompt->get_picked_axis(), 16);
  h.run_frames(1);
  EXPECT_EQ(option_value("g_joy_axis_steer"), "-1");
  EXPECT_EQ(property(page, 90), "@@ui_no_axis@@");
}

TEST_F(controls_page, a_prompt_the_bridge_does_not_hold_is_logged_and_forgotten) {
  controls->prompt_window =
      ui_winsert("options_dlg", "informer", 1, "/ui/options/minformer.esc", true);
  ASSERT_NE(controls->prompt_window, nullptr);
  c_item_t* stray = controls->prompt_window;
  h.run_frames(1);  // hidden from the start: the page finishes the capture
  EXPECT_EQ(controls->prompt_window, nullptr);
  EXPECT_TRUE(host::log_contains("<game_bridge_t> removing window not inserted using bridge"));
  ui_wremove(stray);
}

TEST_F(controls_page, controllers_mouse_and_long_joystick_names) {
  ASSERT_TRUE(host::inp_joy_attach(0, "A joystick with thirty chars"));
  ASSERT_EQ(std::strlen("A joystick with thirty chars!!"), 30u);
  ASSERT_TRUE(host::inp_joy_attach(0, "A joystick with thirty chars!!"));
  controls->fill_controllers();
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
  EXPECT_EQ(third, "A joystick with thirty ch ...");

  ui_list_action_t mouse{"@@ui_mouse@@", "", static_cast<uint32_t>(-2), 1};
  controls->handle(host::ui_find_view(page, 40), 20, &mouse);
  EXPECT_EQ(option_value("g_mouse_control"), "1");
  EXPECT_EQ(option_value("i_joystick1"), "-1");
  for (const int id : {50, 55, 60, 65, 70, 90, 92, 100, 102, 110, 112})
    EXPECT_FALSE(host::ui_find_view(page, id)->active) << id;
  EXPECT_TRUE(host::ui_find_view(page, 80)->active);
}

TEST_F(controls_page, reset_restores_keys_switches_and_sensitivity_not_the_joystick) {
  h.cvar("g_trans_auto", "0");
  h.cvar("g_wipers_auto", "0");
  h.cvar("m_sensitivity", "3");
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
  host::test_host h;
  h.args({"-default_controls"});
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
