// Records of the engine's graphics family that the module reads and fills: devices with their
// named options, display modes, the 13-word view record and the captured screen image. The
// functions themselves are in engine_functions.inc (gfx_device_get, gfx_mode_get, gfx_view_push,
// gfx_screen_capture, ...). Sizes are in pixels, distances in centimetres, angles in degrees.
#pragma once
#include <strings.h>
#include <cstdint>

#include "engine/host_types.h"

// The head of a render path (gfx_path_get_current) that the module reads: its name and its
// lighting mode: 1 the drawing process's light and fog lists go with every prototype; 3 and 4 one
// extra light prototype per light (gfx_queue_light_proto); other modes nothing.
struct gfx_path_head_t {
  const char* name;
  int32_t lighting_mode;
};
inline int32_t gfx_path_lighting_mode(const gfx_path_t* path) {
  return path ? reinterpret_cast<const gfx_path_head_t*>(path)->lighting_mode : 0;
}

// One named option of a graphics device. Values, defaults and bounds are texts as the capability
// file "hw_caps.def" stores them. Options are owned by the engine and live until
// gfx_shutdown_devices.
class gfx_option_t {
 public:
  virtual ~gfx_option_t() = default;
  // Sets the value from text. Numbers are clamped to the bounds (integers rounded); text that is
  // no number, or any text for an unavailable option, is refused with a warning and answers false.
  virtual bool set(const char* text) = 0;

  char name[32] = {};
  char value[64] = {};
  char default_value[64] = {};
  char lower[32] = {};
  char upper[32] = {};
  // The option does not apply to the current hardware: not offered by the options page and not
  // written to the capability file (the exclusion flag).
  uint8_t unavailable = 0;
};

// The eight options every device of this host lists, in this order. The graphics options page
// addresses them by position; their names are what "hw_caps.def" stores.
enum gfx_option_index : int32_t {
  gfx_opt_gamma = 0,       // "gamma": real 0.5 .. 2.0, default 1.0 (slider in hundredths)
  gfx_opt_anisotropy = 1,  // "anisotropy": integer 1 .. 16, default 1
  gfx_opt_vsync = 2,  // "vsync": 0 or 1, default 1 (a window shows frames at the display's rate)
  gfx_opt_texture_32 = 3,  // "texture_32bit": 0 for 16-bit, 1 for 32-bit textures, default 1
  gfx_opt_detail = 4,      // "texture_detail": 0 high .. 3 very low, default 0
  gfx_opt_mip_filter = 5,  // "mip_filter": 0 or 1, default 0 (0, 1, 1 is bilinear)
  gfx_opt_min_filter = 6,  // "min_filter": 0 or 1, default 1 (1, 1, 1 is trilinear)
  gfx_opt_mag_filter = 7,  // "mag_filter": 0 or 1, default 1
  gfx_option_count = 8,
};

// A graphics device: its name is what "r_device" holds, its description is shown in the device
// list. Owned by the engine between gfx_init_devices and gfx_shutdown_devices.
struct gfx_device_t {
  char name[32];
  char description[128];
  int32_t option_count;
  gfx_option_t* const* options;  // option_count entries
};

// The option of a device with the given name (case ignored), or null.
inline gfx_option_t* gfx_device_option(const gfx_device_t* device, const char* name) {
  if (!device || !name) return nullptr;
  for (int32_t i = 0; i < device->option_count; ++i)
    if (device->options[i] && strcasecmp(device->options[i]->name, name) == 0)
      return device->options[i];
  return nullptr;
}

// A display mode. gfx_mode_get fills width, height, bits and rate; the caller sets fullscreen
// (and may force the rate) before gfx_mode_init.
struct gfx_mode_t {
  int32_t width;
  int32_t height;
  int32_t bits;  // bits per pixel, 16 or 32
  int32_t rate;  // refresh rate in Hz, 0 for the device's own
  int32_t fullscreen;
};
static_assert(sizeof(gfx_mode_t) == 20, "gfx_mode_t is five 32-bit words");

// The view record: projection and the screen rectangles, 13 words. Rectangles are left, right,
// top, bottom in pixels with y up (a full 800 x 600 screen is 0, 800, 600, 0).
struct gfx_view_t {
  float znear;     // cm
  float zfar;      // cm
  float fov;       // horizontal field of view, degrees
  uint8_t ortho;   // 1: orthographic projection over the window rectangle
  uint8_t mirror;  // 1: mirrored horizontally
  uint8_t pad[2];
  float viewport[4];  // where on the screen the view is drawn
  float window[4];    // the reference rectangle of 2-D drawing
  float aspect;       // width / height of the projection; 0 takes it from the viewport
};
static_assert(sizeof(gfx_view_t) == 13 * 4, "gfx_view_t is 13 words");

// The screen image handed to a capture callback: 16-bit width and height, then width x height
// RGBA pixels of 8 bits each, rows top to bottom. Valid during the callback only.
struct gfx_image_t {
  uint16_t width;
  uint16_t height;
  uint32_t format;  // 1: RGBA, 8 bits a channel
  uint8_t* pixels;
};
