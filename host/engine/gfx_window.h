// The renderer in a real window (gamehost --window): the runner makes the window's OpenGL context
// current, and from then on the renderer draws the frames it is asked for there, through the same
// code as the captured pictures. On the direct path a frame is drawn straight into the window's
// framebuffer at the window's size (set with gfx_set_drawn_size) and read back only when a picture
// of it is wanted; on the copy path every frame is drawn off screen at the screen's size, read
// back, and presenting copies it into the window scaled to fit (the frame path of the first window
// sessions, kept for comparisons).
#pragma once
#include <string>

#include "engine/gfx.h"

namespace host {

// Processors the software rasteriser may use for threads of its own: those the process may run
// on, up to four, none when it has one.
int rasteriser_threads();
// Sets the software rasteriser's environment before an OpenGL context is made: its threads, and
// its shader cache in `cache_dir` (none when empty). What the environment already says is kept.
void renderer_environment(const std::string& cache_dir);

enum class window_path { direct, copy };

// The renderer uses the OpenGL context current on the calling thread instead of starting its own
// surfaceless one. Call once, before the first frame is drawn; false when the context is no use
// (no OpenGL 3, or the renderer already started on its own).
bool gl_use_current_context(window_path path);

// The size of the pictures drawn from now on (the window's framebuffer); 0 x 0 draws them at the
// screen's size (gfx_get_params). The screen stays the module's layout: perspective views of the
// scene stretch over the picture, the UI and everything flat keep their aspect, centred.
void gfx_set_drawn_size(int width, int height);

// Where a picture of src_w x src_h lands in a window of dst_w x dst_h: as large as fits, its
// aspect kept, centred (x, y from the top left).
struct fit_rect_t {
  int x = 0, y = 0, width = 0, height = 0;
};
fit_rect_t fit_picture(int src_w, int src_h, int dst_w, int dst_h);

// The next frame begun is drawn into the window (also when no picture of it is wanted).
void request_window_frame();
// Direct path: draws the last frame drawn into the window once more (for a window shown again
// with nothing new); false when there is none. The caller swaps.
bool gl_redraw();
// Copy path: copies the last drawn frame into the window's framebuffer (w x h pixels), black
// around it; the caller swaps. False before the first frame was drawn.
bool gl_present(int width, int height);

// Whether the device's options ask for vsync ("vsync"; the window follows it from frame to frame).
bool gfx_vsync_wanted();

// Shows a picture made in software (rows from the top, RGBA) in the window's framebuffer of w x h
// pixels, scaled to fit with its aspect kept, black around it; the caller swaps. The dialogs a
// person answers are shown so while the frame loop waits inside them. False when it could not.
struct texture_image;
bool gl_show_picture(const texture_image& picture, int width, int height);

// Told of every mode gfx_mode_init sets (size and full-screen flag): the window follows it.
using gfx_mode_listener_fn = void (*)(const gfx_mode_t& mode);
void gfx_set_mode_listener(gfx_mode_listener_fn listener);

}  // namespace host
