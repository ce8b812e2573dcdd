// The frame calls and the screen capture. Frames, swaps and flushes are counted; the screen the
// capture sees is the colour of the last gfx_swap_clear, fully opaque, at the screen size.
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/host.h"

namespace host {
namespace {
struct capture_state {
  gfx_capture_fn pending = nullptr;
};
gfx_frame_record& record() {
  static gfx_frame_record r;
  return r;
}
capture_state& capture() {
  static capture_state c;
  return c;
}
}  // namespace

const gfx_frame_record& gfx_frames() { return record(); }
void gfx_frames_reset() {
  record() = gfx_frame_record{};
  capture() = capture_state{};
}

}  // namespace host

extern "C" void gfx_begin_frame(void) {
  auto& r = host::record();
  if (r.in_frame)
    host::log(host::channel::warning, "gfx_begin_frame: the previous frame was not ended");
  r.in_frame = true;
  ++r.frames_begun;
}

extern "C" void gfx_end_frame(void) {
  auto& r = host::record();
  if (!r.in_frame) {
    host::log(host::channel::warning, "gfx_end_frame without gfx_begin_frame");
    return;
  }
  r.in_frame = false;
  ++r.frames_ended;
}

// `what` -1 clears colour, depth and stencil; the host only keeps the colour.
extern "C" void gfx_swap_clear(int, uint32_t colour) {
  ++host::record().swap_clears;
  host::record().clear_colour = colour;
}

extern "C" void gfx_swapbuffers(void) { ++host::record().swaps; }

extern "C" void gfx_set_time(float seconds) { host::record().time = seconds; }

extern "C" void gfx_path_flush(void) { ++host::record().path_flushes; }

extern "C" void gfx_path_select(gfx_path_t* path) {
  if (!path) {
    host::log(host::channel::warning, "gfx_path_select: no render path");
    return;
  }
  host::record().selected_path = path;
}

extern "C" void gfx_hw_flush(void) { ++host::record().hw_flushes; }

// A later request replaces an earlier one that was not taken yet.
extern "C" void gfx_screen_capture(gfx_capture_fn callback) { host::capture().pending = callback; }

extern "C" int gfx_try_capture(void) {
  gfx_capture_fn callback = host::capture().pending;
  if (!callback) return 0;
  host::capture().pending = nullptr;
  int width = host::gfx_screen_width();
  int height = host::gfx_screen_height();
  if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff) {
    host::log(host::channel::error, "gfx_try_capture: screen %dx%d cannot be captured", width,
              height);
    return 0;
  }
  uint32_t colour = host::record().clear_colour;
  const uint8_t rgba[4] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour), 0xff};
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4)
    for (size_t c = 0; c < 4; ++c) pixels[i + c] = rgba[c];
  gfx_image_t image{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1, pixels.data()};
  ++host::record().captures;
  callback(&image);
  return 1;
}
