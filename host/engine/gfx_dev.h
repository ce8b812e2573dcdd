// The graphics stand-in's own interface for the runner and tests: the mode list of the one
// device "gl", the screen size, and what the frame, view and capture calls recorded. There is no
// real display: a mode "set" makes the device active at that size, and a captured screen is the
// last clear colour.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/gfx.h"

namespace host {

// --- devices and modes ---------------------------------------------------------------------------
// The modes of "gl" as listed by gfx_mode_get (default: 640x480, 800x600, 1024x768 at 16 and
// 32 bits, 60 Hz). Changes take effect immediately, also between gfx_init_devices calls.
void gfx_add_mode(int width, int height, int bits, int rate);
int gfx_remove_mode(int width, int height, int bits);  // answers how many were removed
void gfx_clear_modes();
void gfx_reset_modes();
// The next gfx_mode_init calls fail (as a driver that refuses a mode does).
void gfx_fail_mode_init(bool fail);
// Sets the screen size that gfx_get_params and the capture report until the next mode is set.
void gfx_set_screen_size(int width, int height);
bool gfx_devices_ready();
const gfx_mode_t* gfx_current_mode();  // null when no mode is set

// --- frame ---------------------------------------------------------------------------------------
struct gfx_frame_record {
  int frames_begun = 0;
  int frames_ended = 0;
  int swaps = 0;
  int swap_clears = 0;
  int path_flushes = 0;
  int hw_flushes = 0;
  int captures = 0;
  // Of the last gfx_swap_clear, as given: 0xAABBGGRR (red lowest) like the vertex colours.
  uint32_t clear_colour = 0;
  float time = 0.0f;  // last gfx_set_time
  const gfx_path_t* selected_path = nullptr;
  bool in_frame = false;
};
const gfx_frame_record& gfx_frames();
void gfx_frames_reset();

// --- view and camera
// ------------------------------------------------------------------------------
const gfx_view_t& gfx_current_view();
int gfx_view_depth();  // views pushed and not yet popped
// The camera as the last gfx_camera_load gave it (identity after gfx_camera_reset), 16 floats each.
const float* gfx_camera_world();
const float* gfx_camera_inverse();

// Resets every graphics record above to the state of a freshly loaded engine.
void gfx_reset();

}  // namespace host
