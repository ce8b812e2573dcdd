// Graphics devices and display modes. The host has one device, "gl", with the eight options of
// engine/gfx.h and a mode list that tests may change. Setting a mode makes the device active at
// that size; nothing is displayed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"

namespace host {
namespace {

// The kind decides how `format` writes a number: a real gets six decimals (1.0 becomes
// "1.000000"), an integer is rounded to the nearest whole number.
enum class option_kind { real, integer };

// The option's state is the text in the inherited buffers. The bounds are kept a second time as
// numbers, so that `set` can clamp without parsing `lower` and `upper`.
class option_t final : public gfx_option_t {
 public:
  option_t(const char* option_name, option_kind kind, double lo, double hi, double def)
      : kind_(kind), lo_(lo), hi_(hi) {
    std::snprintf(name, sizeof name, "%s", option_name);
    format(lo, lower, sizeof lower);
    format(hi, upper, sizeof upper);
    format(def, default_value, sizeof default_value);
    std::snprintf(value, sizeof value, "%s", default_value);
  }

  // A refused text leaves the old value standing. A number out of range is clamped and still
  // answers true: "3" for gamma stores "2.000000". Text after the number is ignored, so "2x"
  // counts as 2.
  bool set(const char* text) override {
    if (unavailable) {
      log(channel::warning, "gfx option %s is unavailable; \"%s\" not set", name, text ? text : "");
      return false;
    }
    char* end = nullptr;
    double v = text ? std::strtod(text, &end) : 0.0;
    // `end == text` means that strtod found no number at all. The finite test also refuses "inf",
    // "nan" and overflows such as "1e999".
    if (!text || end == text || !std::isfinite(v)) {
      log(channel::warning, "gfx option %s: \"%s\" is no number", name, text ? text : "(null)");
      return false;
    }
    // Clamping comes before rounding, which keeps the cast to int in range. For anisotropy (1 to
    // 16), "99" gives "16" and "2.5" rounds away from zero to "3".
    if (v < lo_) v = lo_;
    if (v > hi_) v = hi_;
    format(v, value, sizeof value);
    return true;
  }

 private:
  void format(double v, char* out, size_t size) const {
    if (kind_ == option_kind::integer)
      std::snprintf(out, size, "%d", static_cast<int>(std::lround(v)));
    else
      std::snprintf(out, size, "%f", v);
  }

  option_kind kind_;
  double lo_, hi_;
};

// `record.options` points into the storage of `options`, whose entries point at the objects in
// `owned`. Neither list may change once the record is filled in.
struct device_t {
  gfx_device_t record{};
  std::vector<std::unique_ptr<option_t>> owned;
  std::vector<gfx_option_t*> options;
};

// The depth is the outer loop, so indices 0 to 2 are the 16-bit modes and index 3 is 640x480 at 32
// bits.
std::vector<gfx_mode_t> default_modes() {
  std::vector<gfx_mode_t> modes;
  for (int bits : {16, 32})
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}})
      modes.push_back({w, h, bits, 60, 0});
  return modes;
}

// The initialisers here are also the reset values, because gfx_reset assigns a fresh object over
// the old one.
struct gfx_dev_state {
  std::unique_ptr<device_t> device;  // null until gfx_init_devices
  std::vector<gfx_mode_t> modes = default_modes();
  bool mode_set = false;
  gfx_mode_t mode{};
  bool fail_mode_init = false;
  int screen_width = 640;
  int screen_height = 480;
  gfx_activate_fn activate = nullptr;
};
// Lives apart from the state that gfx_reset clears: the window that listens stays for the run,
// and so does the size it is drawn at.
host::gfx_mode_listener_fn mode_listener = nullptr;
// Zero means that no drawn size was given, and the getters then answer the screen's size.
int drawn_width = 0, drawn_height = 0;

gfx_dev_state& state() {
  static gfx_dev_state s;
  return s;
}

std::unique_ptr<device_t> make_gl_device() {
  auto device = std::make_unique<device_t>();
  std::snprintf(device->record.name, sizeof device->record.name, "gl");
  std::snprintf(device->record.description, sizeof device->record.description,
                "OpenGL (host stand-in)");
  // Every option has its own heap allocation, so the raw pointer stays good when `owned` grows.
  auto add = [&](const char* name, option_kind kind, double lo, double hi, double def) {
    device->owned.push_back(std::make_unique<option_t>(name, kind, lo, hi, def));
    device->options.push_back(device->owned.back().get());
  };
  // Order as gfx_option_index.
  add("gamma", option_kind::real, 0.5, 2.0, 1.0);
  add("anisotropy", option_kind::integer, 1, 16, 1);
  add("vsync", option_kind::integer, 0, 1, 1);
  add("texture_32bit", option_kind::integer, 0, 1, 1);
  add("texture_detail", option_kind::integer, 0, 3, 0);
  add("mip_filter", option_kind::integer, 0, 1, 0);
  add("min_filter", option_kind::integer, 0, 1, 1);
  add("mag_filter", option_kind::integer, 0, 1, 1);
  // Count and pointer are taken after the last `add`, since a push_back may move the array.
  device->record.option_count = static_cast<int32_t>(device->options.size());
  device->record.options = device->options.data();
  return device;
}

// The test is by address: a copy of the record is refused, and so is any pointer while no device
// exists.
bool is_our_device(const gfx_device_t* device) {
  return device && state().device && device == &state().device->record;
}

}  // namespace

void gfx_add_mode(int width, int height, int bits, int rate) {
  state().modes.push_back({width, height, bits, rate, 0});
}
// The rate is not compared, so entries that differ only in rate, and duplicates, go together.
int gfx_remove_mode(int width, int height, int bits) {
  auto& modes = state().modes;
  auto n = std::erase_if(modes, [&](const gfx_mode_t& m) {
    return m.width == width && m.height == height && m.bits == bits;
  });
  return static_cast<int>(n);
}
void gfx_clear_modes() { state().modes.clear(); }
void gfx_reset_modes() { state().modes = default_modes(); }
void gfx_fail_mode_init(bool fail) { state().fail_mode_init = fail; }
// Neither the mode nor the listener hears of this size, and the next successful gfx_mode_init
// overwrites it.
void gfx_set_screen_size(int width, int height) {
  state().screen_width = width;
  state().screen_height = height;
}
void gfx_set_mode_listener(gfx_mode_listener_fn listener) { mode_listener = listener; }
bool gfx_devices_ready() { return state().device != nullptr; }
const gfx_mode_t* gfx_current_mode() { return state().mode_set ? &state().mode : nullptr; }
int gfx_screen_width() { return state().screen_width; }
int gfx_screen_height() { return state().screen_height; }
// One side that is not positive clears both, so a width from the window is not paired with a
// height from the screen.
void gfx_set_drawn_size(int width, int height) {
  drawn_width = width > 0 && height > 0 ? width : 0;
  drawn_height = width > 0 && height > 0 ? height : 0;
}
int gfx_drawn_width() { return drawn_width > 0 ? drawn_width : gfx_screen_width(); }
int gfx_drawn_height() { return drawn_height > 0 ? drawn_height : gfx_screen_height(); }
double gfx_option_number(int index, double fallback) {
  const device_t* d = state().device.get();
  if (!d || index < 0 || index >= static_cast<int>(d->options.size())) return fallback;
  return std::atof(d->options[static_cast<size_t>(index)]->value);
}

bool gfx_vsync_wanted() { return gfx_option_number(gfx_opt_vsync, 1) != 0; }

// With a 640x480 screen drawn at 1920x1080 the height decides: the fitted picture is 1440x1080 and
// the scale 1080 / 480 = 2.25.
float gfx_ui_pixel_scale() {
  const fit_rect_t r =
      fit_picture(gfx_screen_width(), gfx_screen_height(), gfx_drawn_width(), gfx_drawn_height());
  return r.height > 0 && gfx_screen_height() > 0
             ? static_cast<float>(r.height) / static_cast<float>(gfx_screen_height())
             : 1.0f;
}

// This destroys the device, so pointers from gfx_device_get end here. The activate callback is
// dropped without a call, even when a mode was set.
void gfx_reset() {
  state() = gfx_dev_state{};
  gfx_frames_reset();
  gfx_view_state_reset();
  render_reset();
  pictures_reset();
  render_looks_reset();
}

}  // namespace host

using host::state;

// A repeated call keeps the existing device and its option values.
extern "C" int gfx_init_devices(void) {
  if (!state().device) state().device = host::make_gl_device();
  return 1;
}

extern "C" void gfx_shutdown_devices(void) {
  if (state().mode_set) {
    host::log(host::channel::warning, "gfx_shutdown_devices: mode %dx%d still set; shut down now",
              state().mode.width, state().mode.height);
    // The mode must end while the device exists, because gfx_mode_shutdown ignores a device it
    // does not know and the callback would miss its 0.
    gfx_mode_shutdown(&state().device->record);
  }
  state().device.reset();
}

extern "C" int gfx_device_count(void) { return state().device ? 1 : 0; }

extern "C" gfx_device_t* gfx_device_get(int index) {
  if (!state().device || index != 0) return nullptr;
  return &state().device->record;
}

extern "C" int gfx_mode_count(gfx_device_t* device) {
  if (!host::is_our_device(device)) return 0;
  return static_cast<int>(state().modes.size());
}

extern "C" int gfx_mode_get(gfx_device_t* device, int index, gfx_mode_t* out) {
  if (!host::is_our_device(device) || !out || index < 0 ||
      index >= static_cast<int>(state().modes.size()))
    return 0;
  *out = state().modes[static_cast<size_t>(index)];
  return 1;
}

// Everything is checked before anything changes, so a refused mode leaves the current one active.
// The rate takes no part in the match and is stored as the caller gave it.
extern "C" int gfx_mode_init(gfx_device_t* device, const gfx_mode_t* mode) {
  if (!host::is_our_device(device) || !mode) {
    host::log(host::channel::error, "gfx_mode_init: no such device or mode");
    return 0;
  }
  bool listed = false;
  for (const auto& m : state().modes)
    listed = listed || (m.width == mode->width && m.height == mode->height && m.bits == mode->bits);
  if (!listed || state().fail_mode_init) {
    host::log(host::channel::error, "gfx_mode_init: %s refuses %dx%d %d bpp", device->name,
              mode->width, mode->height, mode->bits);
    return 0;
  }
  // A switch sends the callback 0 and then 1. The shutdown itself clears just the flag, so `mode`
  // still reads correctly if it came from gfx_mode_current.
  if (state().mode_set) gfx_mode_shutdown(device);
  state().mode = *mode;
  state().mode_set = true;
  // The size is stored before the listener and the callback run, so both can already query the new
  // one.
  state().screen_width = mode->width;
  state().screen_height = mode->height;
  if (host::mode_listener) host::mode_listener(*mode);
  if (state().activate) state().activate(1);
  return 1;
}

extern "C" void gfx_mode_shutdown(gfx_device_t* device) {
  if (!host::is_our_device(device) || !state().mode_set) return;
  // The flag falls before the callback, which therefore sees the device as inactive; a second
  // shutdown does nothing. The screen size stays as it was.
  state().mode_set = false;
  if (state().activate) state().activate(0);
}

extern "C" const gfx_mode_t* gfx_mode_current(void) { return host::gfx_current_mode(); }

extern "C" int gfx_is_active(void) { return state().mode_set ? 1 : 0; }

// The new function is not told of a mode that is already set; it hears of the next change. Null
// turns the calls off.
extern "C" void gfx_activate_callback(gfx_activate_fn fn, int) { state().activate = fn; }

// Any of the pointers may be null. Without a mode the depth reads 16, while the size is the last
// one stored.
extern "C" void gfx_get_params(int* width, int* height, int* bits) {
  if (width) *width = state().screen_width;
  if (height) *height = state().screen_height;
  if (bits) *bits = state().mode_set ? state().mode.bits : 16;
}
