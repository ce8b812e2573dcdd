// gamehost --window: a real window (SDL2) with an OpenGL context. The renderer draws every frame
// into it through the same code as the frame pictures; keys, text, mouse buttons, motion and wheel
// and joysticks become the same input events as the lines of an --input timeline.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/engine/gfx_draw.h"
#include "host/shared/input_script.h"

namespace runner {

struct window_options {
  bool open = false;  // --window
  int width = 0;      // 0: a size fitted to the graphics mode the game sets
  int height = 0;
  bool copy = false;  // --window-copy: the copy path and pacing of the first window sessions
};

// Takes argv[i] when it is --window [WxH] (moving i past the size). Answers 1 when taken, 0 when
// argv[i] is something else, -1 on a usage error (printed).
int parse_window_option(int argc, char** argv, int& i, window_options& o);
void window_usage(FILE* out);

// Opens the window and hands its OpenGL context to the renderer; false (printed) when there is
// no display or no OpenGL. The graphics modes become the display's. Call before the module
// starts.
bool window_open(const window_options& o);
bool window_is_open();
// The events that arrived since the last call, stamped with `frame`. Closing the window gives an
// "exec quit" event, as the game's own quit.
void window_poll(long frame, std::vector<host::input_event_t>& out);
// The same from SDL's event queue whether or not a window is open (SDL's joystick or event
// subsystem initialised): joysticks plugged in, moved and pressed, and events pushed to the queue.
void input_poll(long frame, std::vector<host::input_event_t>& out);
// The pacing of a window session. The world steps in fixed steps of `dt` as real time passes;
// each shown frame runs the steps that came due since the last (none when the drawing is faster
// than the steps, at most five: a slower drawing makes the game fall behind real time) and shows
// the state after the last of them, at the display's rate where it gives one (vsync), else as
// fast as frames are drawn. On the copy path every frame runs one step and frames are paced to
// `dt` (a slow frame is not made up for).
//
// window_steps_due answers the steps due now (the copy path: 1); window_draw_next asks for the
// next frame begun (the batch's last step) to be drawn into the window; window_present shows it,
// or draws the last shown frame again when no step ran, and waits where the pacing says.
int window_steps_due(double dt);

// The count of window_steps_due: real time is stepped in fixed steps, what is left over waits for
// the next count, and a count above `most` gives `most` and forgets the rest (the game falls
// behind rather than running ever more steps a frame).
struct step_clock {
  double behind = 0.0;  // seconds of real time not stepped yet
  int most = 5;
  int advance(double elapsed, double dt);
};
void window_draw_next();
void window_present(double dt);

// What a window session measured after its first frame was shown: frames shown, fixed steps run,
// the real time from the first frame to the last, and the work of each shown frame
// (milliseconds, waits left out).
struct window_stats_t {
  long frames = 0;
  long steps = 0;
  double seconds = 0.0;
  std::vector<double> work_ms;
};
const window_stats_t& window_stats();
// Shows a picture made in software (a dialog a person answers while the frame loop waits inside
// it), paced to `dt`; the world's time does not run on while it is shown.
void window_show_picture(const host::texture_image& picture, double dt);
void window_close();

// Audio output of the window session: queues interleaved 16-bit stereo frames at `rate` to the
// sound device (opened on the first call; a machine without one plays nothing, logged once).
void window_queue_audio(const std::vector<int16_t>& frames, int rate);

}  // namespace runner
