// Pictures of drawn frames, for the runner (frame images, a pinned camera) and tests.
//
// A frame whose gfx_begin_frame finds a screen capture pending or a picture requested is drawn
// for real at its gfx_end_frame and read back: OpenGL on Mesa's software rasteriser without a
// display (EGL's surfaceless platform, a framebuffer object), or in a window session the window
// (gfx_window.h). The picture is the size drawn: the screen's, or the window's in a window
// session; it starts as the clear colour of the last gfx_swap_clear. When the renderer cannot
// start, that is logged once and every picture is the clear colour alone.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/gfx.h"
#include "engine/math.h"

namespace host {

struct frame_picture {
  int frame = 0;  // gfx_begin_frame count of the frame drawn
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, opaque
  bool drawn = false;         // false: the renderer could not start; the clear colour only
  int items = 0;              // submissions drawn
  // How the world was seen: the view record and world-to-camera matrix of the frame's last
  // perspective submission of the scene, not of a view the UI draws such as a mirror (the current
  // ones at gfx_end_frame when there was none).
  gfx_view_t view{};
  mat_sq_t camera{};

  // The pixel (0xAARRGGBB) at column x, row y from the top; 0 outside the picture.
  uint32_t pixel(int x, int y) const;
  // Where a world point lands (column, row from the top); false behind the camera or off the
  // picture. For pictures of the screen's size.
  bool project(const vec_t& world, int& x, int& y) const;
};

// The next frame begun is drawn (also without a pending capture); false withdraws a request that
// no frame served yet.
void request_picture(bool wanted = true);
bool picture_requested();
// Asks for a picture of the next frame begun that goes to `done`: on the picture thread when
// pictures are drawn there (renderer_start_on_thread; `done` must then be safe to call from it,
// and the frames go on while it draws), else at the frame's end.
void request_picture_for(std::function<void(const frame_picture&)> done);
// The picture of the last drawn frame; null before the first. Waits for the picture thread.
const frame_picture* last_picture();
// Waits until the picture thread drew every picture asked for (nothing without it).
void pictures_drawn();
// True once the renderer came up; false when it never tried or could not start.
bool renderer_ready();
// Loads and starts the software rasteriser on a thread of its own, so that a run that will draw
// pictures does not wait for it at its first one (the driver takes a good part of a second to
// load). Call before the first frame; later calls do nothing.
void renderer_start_early();
// Starts the renderer on picture threads of its own (`threads`: 1 or 2, one on a single
// processor), which then draw every picture (a run without a window that writes frame images):
// the first picture's compiles and every later drawing overlap the frames that follow, and with
// two the threads take the pictures in turn. Call before the first frame; nothing after the
// renderer started here.
void renderer_start_on_thread(int threads = 2);
// Ends the picture threads after the pictures and jobs asked for: the end of a run, once the
// module is gone. Pictures asked for afterwards are drawn at their frame's end.
void renderer_stop_thread();

// --- pinned camera -----------------------------------------------------------------------------
// Pins the camera at a position (cm) with pitch, yaw and roll in degrees (roll first, then pitch
// about x, then yaw about y; pitch -90 looks straight down). Every gfx_camera_load then loads the
// pinned camera instead, and every view made current keeps its far plane at least
// `pinned_far_plane` cm, so that culling and pictures see the same scene.
constexpr float pinned_far_plane = 100000.0f;
void pin_camera(const vec_t& position, float pitch, float yaw, float roll);
void unpin_camera();
bool camera_pinned();

// Forgets the pictures, the request and the copies (between tests); the renderer stays up.
void pictures_reset();

}  // namespace host
