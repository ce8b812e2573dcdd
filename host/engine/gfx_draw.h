// Internals of the renderer shared by gfx_capture.cpp (copies, looks, pictures), gfx_gl.cpp
// (OpenGL), gfx_texture.cpp (PNG textures) and gfx_frame.cpp (the frame calls).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/engine/gfx_capture.h"

namespace host {

// A decoded texture: RGBA rows top to bottom (texture v = 0 is the top row).
struct texture_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool exact = false;  // drawn texel for pixel: no mipmaps, nearest texel, edges not repeated
  bool transient = false;  // made for one captured frame: forgotten when the next one begins
};
// Decodes the bytes of a PNG file; false with the reason in `error`.
bool decode_png(const std::string& bytes, texture_image& out, std::string& error);
// The texture at a virtual path, read and decoded on the first use and kept until
// render_looks_reset; null when no mount has the file or it does not decode (logged once).
const texture_image* texture_of(const std::string& path);
void textures_reset();
// Makes a path answer a generated image (the glyph atlases, the markup of 3-D windows);
// textures_reset forgets it too.
void texture_register(const std::string& path, texture_image image);
// Forgets the transient images and their uploaded textures (when a captured frame begins).
void textures_forget_transient();

// Draws the items over the clear colour (0xAARRGGBB) into `rgba` (rows top to bottom, opaque).
// False when the renderer cannot start (logged once); `rgba` is then left alone.
bool gl_draw(const std::vector<draw_item>& items, int width, int height, uint32_t clear,
             std::vector<uint8_t>& rgba);
bool gl_ready();
// The two passes of gl_draw, into the framebuffer bound now of the current context: the scene
// (cleared to `clear` first), then the overlay the UI drew over it (gfx_ui.h). A window showing
// the frames draws the same copies with them.
void gl_draw_scene(const std::vector<draw_item>& items, int width, int height, uint32_t clear);
void gl_draw_overlay(const std::vector<draw_item>& items, int width, int height);
// Deletes the uploaded textures (the decoded ones are forgotten with textures_reset), or the one
// of a path.
void gl_forget_textures();
void gl_forget_texture(const std::string& path);

// The projection of a view record (row vectors, camera space to clip space, clip z from -1 to 1).
mat_sq_t view_projection(const gfx_view_t& view);

// Called by gfx_begin_frame and gfx_end_frame: whether the frame is captured, and its drawing.
void render_frame_begin(bool capture_pending);
void render_frame_end(int frame, int width, int height, uint32_t clear);

}  // namespace host
