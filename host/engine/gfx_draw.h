// Internals of the renderer shared by gfx_capture.cpp (copies, looks, pictures), gfx_gl.cpp
// (OpenGL), gfx_texture.cpp (PNG textures) and gfx_frame.cpp (the frame calls).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_picture.h"

namespace host {

// A decoded texture: RGBA rows top to bottom (texture v = 0 is the top row), or, with one channel,
// white texels of the alpha given (the glyph atlases: a quarter of the memory).
struct texture_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  int channels = 4;    // 4: RGBA; 1: alpha only, white
  bool exact = false;  // drawn texel for pixel: no mipmaps, nearest texel, edges not repeated
  uint8_t alpha(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    return channels == 1 ? rgba[i] : rgba[i * 4 + 3];
  }
};
// The next smaller mip level of a texture: half its size (at least one texel), each texel the
// rounded mean of 2 x 2 texels (an odd last row or column left out), channels as the texture's;
// an empty image (width 0) below a single texel.
texture_image mip_level(const texture_image& image);
// Decodes the bytes of a PNG file; false with the reason in `error`.
bool decode_png(const std::string& bytes, texture_image& out, std::string& error);
// The texture at a virtual path, read and decoded on the first use and kept until
// render_looks_reset; null when no mount has the file or it does not decode (logged once).
const texture_image* texture_of(const std::string& path);
// The same, shared with whoever holds it after the path is registered anew or forgotten.
std::shared_ptr<const texture_image> texture_shared(const std::string& path);
void textures_reset();
// Makes a path answer a generated image (the glyph atlases, the markup of 3-D windows);
// textures_reset forgets it too. A path registered again is uploaded again.
void texture_register(const std::string& path, texture_image image);
// Forgets the image of a path and its uploaded texture.
void texture_forget(const std::string& path);

// A frame's drawing: the size of the screen the module laid it out on (gfx_get_params) and the
// size of the picture drawn.
struct draw_target {
  int layout_w = 0, layout_h = 0;
  int width = 0, height = 0;
};
// Draws the copies over the clear colour (0xAARRGGBB): in a window session into the window (or,
// on the copy path, off screen at the screen's size), else off screen; with `rgba` the picture is
// read back into it (rows top to bottom, opaque). False when the renderer cannot start (logged
// once); `rgba` is then left alone.
bool gl_draw(const draw_list& list, const draw_target& target, uint32_t clear,
             std::vector<uint8_t>* rgba);
bool gl_ready();
// Draws a picture whose frame, size, view and camera are set (gl_draw, read back): the clear
// colour alone when the renderer cannot start.
void draw_picture(const draw_list& list, const draw_target& target, uint32_t clear,
                  frame_picture& p);
// Textures uploaded so far (each texture once until it is forgotten or registered anew).
long gl_texture_uploads();
// Waits until the rasteriser finished what it was given.
void gl_finish();
// Deletes the uploaded textures (the decoded ones are forgotten with textures_reset), or the one
// of a path.
void gl_forget_textures();
void gl_forget_texture(const std::string& path);

// Pictures drawn on threads of their own (a run without a window that writes frame images):
// `threads` picture threads (1 or 2; one on a single processor), each with a context of its own,
// start the renderer at once, while the game loads, and from then on every OpenGL call of the
// renderer runs on them, in the order asked; a picture is drawn by whichever thread takes it
// first. When the second context cannot be had (logged), the first thread draws every picture.
// gl_thread_start does nothing once the renderer started on this thread (a window's context).
void gl_thread_start(int threads);
bool gl_thread_running();
// For tests, before gl_thread_start: the second thread's context is refused, as a driver may.
void gl_refuse_second_context(bool refuse);
// Ends the threads once they did every job asked for, the pictures included (the textures are
// forgotten on them last); the first thread lets its context go and the calling thread draws from
// then on. Call before the process ends: the threads must not outlive what their jobs use.
void gl_thread_stop();
// Draws the list (with the textures its items use, shared) on a picture thread into `picture`
// (whose frame, size, view and camera the caller set): drawn, read back, or the clear colour when
// the renderer cannot start. `done`, when set, gets the picture on that thread once every picture
// asked for before it got its own: the `done` calls keep the order of the pictures. The list
// comes back, once drawn, through gl_spare_list, whose memory serves a later frame.
using picture_done_fn = std::function<void(const frame_picture&)>;
void gl_draw_picture(draw_list&& list, const draw_target& target, uint32_t clear,
                     frame_picture picture, picture_done_fn done);
// The list of a picture drawn on a thread, as it was drawn (a new one when there is none).
draw_list gl_spare_list();
// Waits until the threads drew every picture asked for, logs what they had to say, and moves the
// last picture drawn since the last call into `latest`: false when there was none.
bool gl_thread_wait(frame_picture& latest);

// The projection of a view record (row vectors, camera space to clip space, clip z from -1 to 1).
mat_sq_t view_projection(const gfx_view_t& view);

// Called by gfx_begin_frame and gfx_end_frame: whether the frame is captured, and its drawing.
void render_frame_begin(bool capture_pending);
void render_frame_end(int frame, int width, int height, uint32_t clear);

}  // namespace host
