// Input stand-in: the keyboard device, the active switch and the impulse values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/cmd.h"
#include "engine/inp.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"

namespace {

// Exercises the input calls from devices down to impulse values. A key or movement code is looked
// up among the bindings, the binding names an impulse by alias, and the impulse's value is then
// read for a context: 0 for the game, 1 for the system and editor, 2 for the voice menu. Other
// tests write impulses, the cursor or joystick axes directly. Devices, bindings, impulses and
// variables are shared by the whole process, so tests reset what they use before or after their
// work.
TEST(InpTest, KeyboardDeviceExistsOnlyWhileDevicesAreUp) {
  host::inp_reset();
  EXPECT_EQ(inp_device_get(0), nullptr);
  ASSERT_EQ(inp_init_devices(), 1);
  inp_device_t* keyboard = inp_device_get(0);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->kind, 0);
  EXPECT_EQ(inp_device_get(1), nullptr);
  inp_shutdown_devices();
  EXPECT_EQ(inp_device_get(0), nullptr);
}

TEST(InpTest, ActiveSwitchIsRecorded) {
  host::inp_reset();
  inp_set_active(1);
  EXPECT_TRUE(host::inp_state().active);
  inp_set_active(0);
  EXPECT_FALSE(host::inp_state().active);
  // The reset starts the count at zero, so switching on and then off gives two.
  EXPECT_EQ(host::inp_state().active_changes, 2);
}

// Starts with impulses and log cleared and clears the impulses again afterwards. Bindings and the
// active switch are not covered, so tests that use them reset them at their own end.
class impulses : public ::testing::Test {
 protected:
  void SetUp() override {
    host::impulses_reset();
    host::log_clear();
  }
  void TearDown() override { host::impulses_reset(); }
};

// A value set by number carries no context, so readings 0 and 2 both see it until it is set back
// to 0.
TEST_F(impulses, a_value_is_held_until_released_under_both_readings) {
  EXPECT_EQ(inp_impulse_value(100, 0), 0.0f);
  ASSERT_EQ(inp_impulse_set(100, 1.0f), 1);
  for (int i = 0; i < 3; ++i) {  // reading does not consume the value
    EXPECT_EQ(inp_impulse_value(100, 0), 1.0f);
    EXPECT_EQ(inp_impulse_value(100, 2), 1.0f);
  }
  EXPECT_EQ(inp_impulse_value(101, 0), 0.0f);  // neighbours untouched
  ASSERT_EQ(inp_impulse_set(110, 0.25f), 1);   // axis amounts are kept as given
  EXPECT_EQ(inp_impulse_value(110, 0), 0.25f);
  ASSERT_EQ(inp_impulse_set(100, 0.0f), 1);
  EXPECT_EQ(inp_impulse_value(100, 0), 0.0f);
}

TEST_F(impulses, out_of_range_numbers_and_non_finite_values_are_refused_with_a_log_line) {
  // The two numbers lie just outside the valid range of 0 to impulse_count - 1. The log is cleared
  // for each case, so that the line found belongs to that refusal and not to an earlier one.
  const struct {
    int number;
    float value;
  } cases[] = {{-1, 1.0f},
               {host::impulse_count, 1.0f},
               {100, std::numeric_limits<float>::quiet_NaN()},
               {100, std::numeric_limits<float>::infinity()}};
  for (const auto& c : cases) {
    host::log_clear();
    EXPECT_EQ(inp_impulse_set(c.number, c.value), 0) << c.number;
    EXPECT_TRUE(host::log_contains("inp_impulse_set: refused")) << c.number;
  }
  EXPECT_EQ(inp_impulse_value(100, 0), 0.0f);
  // Reading outside the range gives 0 and asking for the record gives null, so a caller of
  // inp_impulse_get has to check its result.
  EXPECT_EQ(inp_impulse_value(-1, 0), 0.0f);
  EXPECT_EQ(inp_impulse_value(host::impulse_count, 0), 0.0f);
  EXPECT_EQ(inp_impulse_get(host::impulse_count), nullptr);
  EXPECT_TRUE(host::log_contains("inp_impulse_get: no impulse 512"));
}

TEST_F(impulses, records_carry_the_aliases_of_the_impulse_command_and_of_the_module) {
  // The result is the number of commands run from the block, one per line here.
  ASSERT_EQ(cmd_execute_block("impulse 100 im_forward\nimpulse 182 im_notebook"), 2);
  inp_impulse_t* forward = inp_impulse_get(100);
  ASSERT_NE(forward, nullptr);
  EXPECT_STREQ(forward->alias, "im_forward");
  EXPECT_EQ(inp_impulse_getaliased("IM_NOTEBOOK"), inp_impulse_get(182));  // case ignored
  EXPECT_EQ(inp_impulse_getaliased("im_none"), nullptr);
  EXPECT_EQ(inp_impulse_getaliased(""), nullptr);
  EXPECT_EQ(inp_impulse_getaliased(nullptr), nullptr);
  // The module names impulses by writing into the record; bindings find them by that name.
  std::snprintf(inp_impulse_get(170)->alias, sizeof forward->alias, "vo_1");
  EXPECT_EQ(host::impulse_by_alias("vo_1"), 170);
  // An alias that fills its whole field has no terminator: the search stays inside the field.
  std::memset(inp_impulse_get(171)->alias, 'x', sizeof forward->alias);
  EXPECT_EQ(host::impulse_by_alias(std::string(sizeof forward->alias, 'x').c_str()), -1);
  // A query one character shorter than the field is only a prefix of what it holds. It must not
  // match either, so a search that compares just the query's length would fail here.
  EXPECT_EQ(host::impulse_by_alias(std::string(sizeof forward->alias - 1, 'x').c_str()), -1);
  // The record is the live state: a value written into it is what inp_impulse_value returns.
  forward->value = 1.0f;
  EXPECT_EQ(inp_impulse_value(100, 0), 1.0f);
}

TEST_F(impulses, reset_and_init_release_every_value_and_keep_the_aliases) {
  // Both functions must have the same effect, so each gets a round of its own with the values set
  // anew. The last impulse is included to show that the clearing reaches the end of the table.
  for (void (*clear)() : {inp_reset_impulses, inp_init_impulses}) {
    ASSERT_EQ(cmd_execute("impulse 100 im_forward"), 1);
    ASSERT_EQ(inp_impulse_set(100, 1.0f), 1);
    ASSERT_EQ(inp_impulse_set(host::impulse_count - 1, -1.0f), 1);
    clear();
    EXPECT_EQ(inp_impulse_value(100, 0), 0.0f);
    EXPECT_EQ(inp_impulse_value(host::impulse_count - 1, 0), 0.0f);
    EXPECT_STREQ(inp_impulse_get(100)->alias, "im_forward");
  }
}

TEST_F(impulses, a_key_acts_through_its_binding_of_the_context_read) {
  const struct {
    int number;
    const char* alias;
  } names[] = {{100, "im_forward"},
               {130, "im_insidecam"},
               {133, "im_topcam"},
               {170, "vo_1"},
               {171, "edit_1"}};
  // Bindings refer to impulses by alias, so the names must stand in the records before a key is
  // triggered.
  for (const auto& n : names)
    std::snprintf(host::impulse(n.number)->alias, sizeof host::impulse(n.number)->alias, "%s",
                  n.alias);
  host::bind_reset();
  // The game binds 1 to a camera, the voice menu binds it over the game, the editor's table too;
  // 4 has only its game binding.
  ASSERT_EQ(bind_add_imp("1", "im_insidecam", 0, 1), 0);
  ASSERT_EQ(bind_add_imp("1", "vo_1", 2, 0), 0);
  ASSERT_EQ(bind_add_imp("1", "edit_1", 1, 0), 0);
  ASSERT_EQ(bind_add_imp("4", "im_topcam", 0, 1), 0);
  ASSERT_EQ(bind_add_imp("w", "im_forward", 0, 1), 0);
  // Code 2 is the key "1", 5 is "4" and 17 is "w". Key "1" has a binding in all three contexts, so
  // each of its impulses reads 1 in its own context alone. Key "4" has just a game binding:
  // context 2 falls back to it and reads 1, while context 1 has no such fallback and reads 0.
  struct {
    int code;
    bool active;
    int number;
    float context0, context1, context2;
  } const cases[] = {
      {2, true, 130, 1, 0, 0},  // the camera in the game's context only
      {2, true, 170, 0, 0, 1},  // the voice menu's answer in its own context
      {2, true, 171, 0, 1, 0},  // the editor's command in the system context
      {5, true, 133, 1, 0, 1},  // a key the voice menu leaves alone acts in its context too
      {17, true, 100, 1, 0, 1},
      {2, false, 130, 0, 0, 0},  // without game input only the system context acts
      {2, false, 171, 0, 1, 0},
  };
  for (const auto& c : cases) {
    inp_set_active(c.active ? 1 : 0);
    host::inp_trigger_binding(c.code, true);
    EXPECT_EQ(inp_impulse_value(c.number, 0), c.context0) << c.code << " " << c.number;
    EXPECT_EQ(inp_impulse_value(c.number, 1), c.context1) << c.code << " " << c.number;
    EXPECT_EQ(inp_impulse_value(c.number, 2), c.context2) << c.code << " " << c.number;
    // Release comes before the next row because the rows reuse keys. A value still held in some
    // context would spoil the rows that follow.
    host::inp_trigger_binding(c.code, false);
    for (int context = 0; context < 3; ++context)
      EXPECT_EQ(inp_impulse_value(c.number, context), 0.0f) << "released " << c.code;
  }
  EXPECT_EQ(host::key_code("num-"), 74) << "the keypad keys have second names";
  EXPECT_EQ(host::key_code("num+"), 78);
  host::bind_reset();
  host::inp_reset();
}

TEST_F(impulses, a_binding_finds_its_impulse_by_the_configured_name_after_the_module_renamed_it) {
  // The order of the two commands counts: the first gives 182 its configured name, the second
  // binds the key n to that name.
  ASSERT_EQ(cmd_execute_block("impulse 182 im_notebook\nbindimp n im_notebook"), 2);
  // The editor names the game's 182 after its own command while it runs.
  std::snprintf(host::impulse(182)->alias, sizeof host::impulse(182)->alias, "%s", "edit_13");
  // This binding uses the name that the record of 182 now carries, while n still uses the
  // configured one. Both lead to 182, so the context has to keep them apart: pressing n, code 49,
  // gives 1 in context 0 and 0 in context 1.
  ASSERT_EQ(bind_add_imp("num-", "edit_13", 1, 0), 0);
  inp_set_active(1);
  ASSERT_TRUE(host::inp_trigger_binding(49, true));
  EXPECT_EQ(inp_impulse_value(182, 0), 1.0f);
  EXPECT_EQ(inp_impulse_value(182, 1), 0.0f) << "the editor's command stays on its own key";
  EXPECT_FALSE(host::log_contains("names no impulse"));
  host::inp_trigger_binding(49, false);
  host::bind_reset();
  host::inp_reset();
}

TEST(InpTest, TheCursorFollowsThePointerAndCanBeMoved) {
  host::inp_reset();
  float x = 0.0f, y = 0.0f;
  host::inp_pointer_moved(120.0f, 80.0f);
  ASSERT_EQ(inp_cursor_info(&x, &y), 1);
  EXPECT_EQ(x, 120.0f);
  EXPECT_EQ(y, 80.0f);
  ASSERT_EQ(inp_cursor_info_set(300.0f, 200.0f), 1);
  inp_cursor_info(&x, &y);
  EXPECT_EQ(x, 300.0f);
  // One bad coordinate refuses the whole position, even though the other is a valid number.
  EXPECT_EQ(inp_cursor_info_set(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
  inp_cursor_info(&x, &y);
  EXPECT_EQ(x, 300.0f) << "a refused position leaves the pointer";
  host::inp_reset();
}

}  // namespace

// Triggers as the controls page reads them: code and name of keys, mouse and joystick buttons;
// the first trigger of a command; joystick and axis names; the mouse sensitivity variable.
class triggers : public ::testing::Test {
 protected:
  // The variables are reset too because the mouse sensitivity is stored in one, and a value left
  // by an earlier test would change how movement is scaled.
  void SetUp() override {
    host::inp_reset();
    host::bind_reset();
    host::cvar_reset();
    inp_init_devices();
  }
  void TearDown() override {
    host::bind_reset();
    host::inp_reset();
    host::cvar_reset();
  }
};

TEST_F(triggers, codes_and_names_round_trip) {
  struct trigger_case {
    int code;
    const char* name;
  };
  // Keys, mouse buttons and joystick buttons share one range of codes, so one lookup serves them
  // all.
  for (const trigger_case c : {trigger_case{37, "k"}, trigger_case{68, "f10"},
                               trigger_case{262, "mouse1"}, trigger_case{283, "joy4"}}) {
    const inp_trigger_t* t = inp_trigger(c.code);
    ASSERT_NE(t, nullptr) << c.code;
    EXPECT_EQ(inp_trigger_ptr2code(t), c.code);
    EXPECT_STREQ(inp_trigger_name(t), c.name);
  }
  EXPECT_EQ(inp_trigger_ptr2code(nullptr), -1);
  EXPECT_EQ(inp_trigger_name(nullptr), nullptr);
  // Joysticks themselves follow in the same range, 323 for slot 0 and 324 for slot 1, but such a
  // code gives a trigger only while a joystick is attached.
  EXPECT_EQ(inp_trigger(323), nullptr) << "no joystick attached";
}

TEST_F(triggers, the_first_key_of_a_command_and_the_keys_of_an_alias_in_binding_order) {
  EXPECT_EQ(inp_trigger_command("screenshot"), nullptr);
  bind_add_cmd("f12", "screenshot", 0, 1);
  bind_add_cmd("f10", "screenshot", 0, 1);
  bind_add_imp("n", "im_notebook", 0, 1);
  bind_add_imp("k", "im_notebook", 0, 1);
  // Code 88 is f12, which was bound first. The lower code of f10, 68, does not put it ahead, and
  // the command's case is ignored.
  EXPECT_EQ(inp_trigger_ptr2code(inp_trigger_command("SCREENSHOT")), 88);
  // Null starts the search and the previous result continues it, until null marks the end. The key
  // n comes before k because it was bound first, although its code, 49, is higher than 37.
  inp_trigger_t* first = inp_trigger_impulsealias("im_notebook", nullptr, 0);
  inp_trigger_t* second = inp_trigger_impulsealias("im_notebook", first, 0);
  EXPECT_STREQ(inp_trigger_name(first), "n");
  EXPECT_STREQ(inp_trigger_name(second), "k");
  EXPECT_EQ(inp_trigger_impulsealias("im_notebook", second, 0), nullptr);
}

TEST_F(triggers, joystick_names_are_cut_to_the_buffer_and_axes_are_numbered) {
  // Filled beforehand so that the failing call can be seen to leave an empty string and not the
  // old text.
  char name[8] = "x";
  EXPECT_EQ(inp_joy_get_name(323, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  ASSERT_TRUE(host::inp_joy_attach(1, "Wheel and pedals"));
  // Only slot 1 is attached, yet the count is 2 because it takes in the empty slot 0. A loop up to
  // the count must therefore expect slots without a joystick, as the axis query on slot 0 below
  // shows.
  EXPECT_EQ(inp_joy_get_count(), 2);
  EXPECT_EQ(inp_joy_get_name(324, name, sizeof name), 1);
  // The eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(name, "Wheel a");
  char axis[16];
  // Axis indices start at 0 and their names at 1, so 15 is "Axis 16" and index 16 is past the end.
  EXPECT_EQ(inp_joy_get_axis_name(1, 15, axis, sizeof axis), 1);
  EXPECT_STREQ(axis, "Axis 16");
  EXPECT_EQ(inp_joy_get_axis_name(1, 16, axis, sizeof axis), 0);
  EXPECT_EQ(inp_joy_get_axis_name(0, 0, axis, sizeof axis), 0);
}

// Movement triggers hold their impulse for the frame that moved (the mouse scaled by its
// sensitivity), under the same active rule as keys; the frame's end lets go.
TEST_F(triggers, movement_holds_its_impulse_for_one_frame) {
  std::snprintf(host::impulse(110)->alias, host::impulse_alias_size, "im_look_x_plus");
  std::snprintf(host::impulse(116)->alias, host::impulse_alias_size, "im_map_zoom_in");
  ASSERT_EQ(bind_add_imp("mouse_x+", "im_look_x_plus", 0, 1), 0);
  ASSERT_EQ(bind_add_imp("wheel_up", "im_map_zoom_in", 0, 1), 0);
  EXPECT_STREQ(host::key_name(host::inp_trigger_wheel_down), "wheel_down");

  // Movement that arrives while game input is off is dropped and not saved up: the total of 5
  // checked below contains nothing of these 8 pixels.
  host::inp_axis_motion(host::inp_trigger_mouse_x_plus, 8.0f);
  EXPECT_EQ(inp_impulse_value(110, 0), 0.0f) << "game input is not active";
  inp_set_active(1);
  inp_set_mouse_sensitivity(2.0f, 1);
  // Movements within one frame add up until inp_frame_end, so a reader sees the sum and not just
  // the last event.
  host::inp_axis_motion(host::inp_trigger_mouse_x_plus, 8.0f);
  host::inp_axis_motion(host::inp_trigger_mouse_x_plus, 2.0f);
  host::inp_axis_motion(host::inp_trigger_wheel_up, 1.0f);
  EXPECT_FLOAT_EQ(inp_impulse_value(110, 0), 5.0f) << "(8 + 2) pixels x 2 / 4";
  EXPECT_FLOAT_EQ(inp_impulse_value(116, 0), 1.0f) << "the wheel counts notches";
  host::inp_frame_end();
  EXPECT_EQ(inp_impulse_value(110, 0), 0.0f);
  EXPECT_EQ(inp_impulse_value(116, 0), 0.0f);
  // The fixture's own TearDown leaves impulses alone, so the ones named here are reset by the
  // test.
  host::impulses_reset();
}

TEST_F(triggers, joysticks_detach_and_move_one_axis_at_a_time) {
  ASSERT_TRUE(host::inp_joy_attach(0, "Pad"));
  ASSERT_EQ(inp_joy_set_dead_zone(323, 2, 0.2f), 1);
  // True means that the axis exists and the movement was taken, even though 0.1 lies within the
  // dead zone of 0.2 and is stored as 0.
  EXPECT_TRUE(host::inp_joy_set_axis(0, 2, 0.1f));
  EXPECT_EQ(inp_trigger(323)->axes[2], 0.0f) << "inside the dead zone";
  EXPECT_TRUE(host::inp_joy_set_axis(0, 2, -3.0f));
  EXPECT_EQ(inp_trigger(323)->axes[2], -1.0f) << "clamped";
  EXPECT_FALSE(host::inp_joy_set_axis(0, 16, 0.5f));
  EXPECT_TRUE(host::inp_joy_detach(0));
  EXPECT_EQ(inp_trigger(323), nullptr);
  // After detaching, the slot refuses axis movement, and a second detach reports that there was
  // nothing to remove.
  EXPECT_FALSE(host::inp_joy_set_axis(0, 2, 0.5f));
  EXPECT_FALSE(host::inp_joy_detach(0));
}

TEST_F(triggers, mouse_sensitivity_lives_in_its_variable) {
  EXPECT_FLOAT_EQ(inp_get_mouse_sensitivity(), 1.0f);
  EXPECT_EQ(inp_set_mouse_sensitivity(2.5f, 1), 1);
  ASSERT_NE(host::cvar_find("m_sensitivity"), nullptr);
  // The variable holds the sensitivity as text, so code that reads it there sees the same value as
  // inp_get_mouse_sensitivity.
  EXPECT_STREQ(host::cvar_find("m_sensitivity")->get(), "2.5");
  EXPECT_FLOAT_EQ(inp_get_mouse_sensitivity(), 2.5f);
  EXPECT_EQ(inp_set_mouse_sensitivity(std::nanf(""), 1), 0);
  // Zero is refused like NaN, as it would cancel all mouse movement, and the earlier 2.5 stays in
  // force.
  EXPECT_EQ(inp_set_mouse_sensitivity(0.0f, 1), 0);
  EXPECT_FLOAT_EQ(inp_get_mouse_sensitivity(), 2.5f);
}
