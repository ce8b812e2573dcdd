// The window's input as timeline lines: keys with the text they typed, a quick tap held for one
// frame, the window's close as the game's quit, and a joystick (SDL's virtual one) plugged in,
// moved, pressed and unplugged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runner/window.h"
#include "host/shared/input_script.h"

namespace {

std::vector<std::string> poll(long frame) {
  std::vector<host::input_event_t> events;
  runner::input_poll(frame, events);
  std::vector<std::string> lines;
  for (const host::input_event_t& e : events) lines.push_back(host::input_script_format(e));
  return lines;
}

SDL_Event key(Uint32 type, SDL_Scancode scan, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = scan;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event text(const char* typed) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
  return e;
}

struct live_input : ::testing::Test {
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0); }
  void TearDown() override { SDL_Quit(); }
};

TEST_F(live_input, keys_carry_their_text_and_a_quick_tap_is_let_go_a_frame_later) {
  for (SDL_Event e : {key(SDL_KEYDOWN, SDL_SCANCODE_N), text("n"), key(SDL_KEYUP, SDL_SCANCODE_N),
                      key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), key(SDL_KEYDOWN, SDL_SCANCODE_E, true),
                      text("\xC3\xA9")})
    SDL_PushEvent(&e);
  EXPECT_EQ(poll(5), (std::vector<std::string>{"5 key 49 down 110", "5 key 28 down"}))
      << "the release waits; a repeat is no new press; the e-acute of a repeat joins nothing";
  EXPECT_EQ(poll(6), std::vector<std::string>{"6 key 49 up 110"});
  for (SDL_Event e : {key(SDL_KEYDOWN, SDL_SCANCODE_A), text("\xC3\xA9")}) SDL_PushEvent(&e);
  EXPECT_EQ(poll(7), std::vector<std::string>{"7 key 30 down 233"}) << "Latin-1 text";
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  SDL_PushEvent(&quit);
  EXPECT_EQ(poll(8), std::vector<std::string>{"8 exec quit"}) << "one quit";
}

// A window frame that ran no step keeps its events for the next step (main's `live`): a tap
// pressed and let go across such frames must still reach the game as a press and then a release.
TEST_F(live_input, a_tap_across_frames_without_a_step_is_released_after_the_step_takes_it) {
  std::vector<host::input_event_t> unposted;
  for (SDL_Event e : {key(SDL_KEYDOWN, SDL_SCANCODE_N), text("n")}) SDL_PushEvent(&e);
  runner::input_poll(5, unposted);
  SDL_Event up = key(SDL_KEYUP, SDL_SCANCODE_N);
  SDL_PushEvent(&up);
  runner::input_poll(5, unposted);  // no step ran: the press is still waiting
  runner::input_poll(5, unposted);
  ASSERT_EQ(unposted.size(), 1u) << "the release waits while its press has not reached a step";
  EXPECT_TRUE(unposted[0].down);
  unposted.clear();  // the step took the press
  EXPECT_EQ(poll(6), std::vector<std::string>{"6 key 49 up 110"});
}

// Buttons 0 to 23 are the joystick's, the first hat's directions buttons 24 to 27 (up, right,
// down, left); axes read -1 to 1.
TEST_F(live_input, a_joystick_attaches_moves_presses_and_detaches) {
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  ASSERT_GE(device, 0) << SDL_GetError();
  const std::vector<std::string> attached = poll(1);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].rfind("1 joystick 0 attach ", 0), 0u) << attached[0];
  SDL_Joystick* j = SDL_JoystickOpen(device);
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 1, -32768);
  SDL_JoystickSetVirtualButton(j, 2, 1);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
  const std::vector<std::string> moved = poll(2);
  EXPECT_EQ(moved,
            (std::vector<std::string>{"2 joystick 0 button 2 down", "2 joystick 0 button 27 down",
                                      "2 joystick 0 axis 1 -1"}));
  SDL_JoystickSetVirtualButton(j, 2, 0);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
  EXPECT_EQ(poll(3),
            (std::vector<std::string>{"3 joystick 0 button 2 up", "3 joystick 0 button 27 up"}));
  SDL_JoystickClose(j);
  ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
  EXPECT_EQ(poll(4), std::vector<std::string>{"4 joystick 0 detach"});
}

}  // namespace
