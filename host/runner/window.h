// gamehost --window: a real window (SDL2) with an OpenGL context. The renderer draws every frame
// into it through the same code as the frame pictures; keys, text, mouse buttons, motion and wheel
// and joysticks become the same input events as the lines of an --input timeline.
#pragma once
#include <string>
#include <vector>

#include "host/engine/gfx_draw.h"
#include "host/shared/input_script.h"

namespace runner {

struct window_options {
  bool open = false;  // --window
  int width = 0;      // 0: the size of the graphics mode the game sets
  int height = 0;
};

// Takes argv[i] when it is --window [WxH] (moving i past the size). Answers 1 when taken, 0 when
// argv[i] is something else, -1 on a usage error (printed).
int parse_window_option(int argc, char** argv, int& i, window_options& o);
void window_usage(FILE* out);

// Opens the window and hands its OpenGL context to the renderer; false (printed) when there is
// no display or no OpenGL. Call before the module starts.
bool window_open(const window_options& o);
bool window_is_open();
// The events that arrived since the last call, stamped with `frame`. Closing the window gives an
// "exec quit" event, as the game's own quit.
void window_poll(long frame, std::vector<host::input_event_t>& out);
// The same from SDL's event queue whether or not a window is open (SDL's joystick or event
// subsystem initialised): joysticks plugged in, moved and pressed, and events pushed to the queue.
void input_poll(long frame, std::vector<host::input_event_t>& out);
// Shows the last drawn frame and waits until `dt` seconds passed since the last call (real-time
// pacing: the simulation still steps by dt; a slow frame is not made up for).
void window_present_and_pace(double dt);
// Shows a picture made in software (a dialog a person answers while the frame loop waits inside
// it) and paces like window_present_and_pace.
void window_show_picture(const host::texture_image& picture, double dt);
void window_close();

// Audio output of the window session: queues interleaved 16-bit stereo frames at `rate` to the
// sound device (opened on the first call; a machine without one plays nothing, logged once).
void window_queue_audio(const std::vector<int16_t>& frames, int rate);

}  // namespace runner
