// The frame calls and the screen capture. Frames, swaps and flushes are counted. A frame that
// begins with a capture pending (or a picture requested, gfx_picture.h) is drawn at its end, and
// gfx_try_capture hands that picture to the capture's callback.
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_picture.h"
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
  host::render_frame_begin(host::capture().pending != nullptr);
}

extern "C" void gfx_end_frame(void) {
  auto& r = host::record();
  if (!r.in_frame) {
    host::log(host::channel::warning, "gfx_end_frame without gfx_begin_frame");
    return;
  }
  r.in_frame = false;
  ++r.frames_ended;
  host::render_frame_end(r.frames_begun, host::gfx_screen_width(), host::gfx_screen_height(),
                         host::abgr_to_argb(r.clear_colour));
}

// `what` -1 clears colour, depth and stencil; the host only keeps the colour, packed 0xAABBGGRR
// (red lowest) as every colour the module hands to the renderer.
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

// Hands over the picture of the frame that just ended. A capture asked for while an undrawn frame
// was under way stays pending: the next frame is drawn for it. Before the first frame the screen
// holds the clear colour alone.
extern "C" int gfx_try_capture(void) {
  gfx_capture_fn callback = host::capture().pending;
  if (!callback) return 0;
  const host::gfx_frame_record& r = host::record();
  if (!r.in_frame && r.frames_begun == 0 && !host::last_picture()) {
    host::render_frame_begin(true);
    host::render_frame_end(0, host::gfx_screen_width(), host::gfx_screen_height(),
                           host::abgr_to_argb(r.clear_colour));
  }
  const host::frame_picture* picture = host::last_picture();
  if (r.in_frame || !picture || picture->frame != r.frames_begun) return 0;
  host::capture().pending = nullptr;
  if (picture->width > 0xffff || picture->height > 0xffff) {
    host::log(host::channel::error, "gfx_try_capture: screen %dx%d cannot be captured",
              picture->width, picture->height);
    return 0;
  }
  // The callback gets its own copy: it may write into the pixels.
  std::vector<uint8_t> pixels = picture->rgba;
  gfx_image_t image{static_cast<uint16_t>(picture->width), static_cast<uint16_t>(picture->height),
                    1, pixels.data()};
  ++host::record().captures;
  callback(&image);
  return 1;
}
