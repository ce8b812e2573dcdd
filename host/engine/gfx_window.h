// The renderer in a real window (gamehost --window): the runner makes the window's OpenGL context
// current, and from then on the renderer draws every frame there, through the same code and into
// the same framebuffer object as the captured pictures; presenting copies that picture into the
// window, scaled to fit with its aspect kept.
#pragma once
#include "engine/gfx.h"

namespace host {

// The renderer uses the OpenGL context current on the calling thread instead of starting its own
// surfaceless one. Call once, before the first frame is drawn; false when the context is no use
// (no OpenGL 3, or the renderer already started on its own).
bool gl_use_current_context();

// Where a picture of src_w x src_h lands in a window of dst_w x dst_h: as large as fits, its
// aspect kept, centred (x, y from the top left).
struct fit_rect_t {
  int x = 0, y = 0, width = 0, height = 0;
};
fit_rect_t fit_picture(int src_w, int src_h, int dst_w, int dst_h);

// Copies the last drawn frame into the window's framebuffer (w x h pixels), black around it; the
// caller swaps. False before the first frame was drawn.
bool gl_present(int width, int height);

// Shows a picture made in software (rows from the top, RGBA) in the window's framebuffer of w x h
// pixels, scaled to fit with its aspect kept, black around it; the caller swaps. The dialogs a
// person answers are shown so while the frame loop waits inside them. False when it could not.
struct texture_image;
bool gl_show_picture(const texture_image& picture, int width, int height);

// Told of every mode gfx_mode_init sets (size and full-screen flag): the window follows it.
using gfx_mode_listener_fn = void (*)(const gfx_mode_t& mode);
void gfx_set_mode_listener(gfx_mode_listener_fn listener);

}  // namespace host
