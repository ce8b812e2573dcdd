// Sound devices, scale, tags and the listener of the silent mixer.
#include <cstring>

#include "engine/exports.h"
#include "engine/host.h"
#include "engine/math.h"
#include "engine/snd_host.h"

static_assert(sizeof(mat_sq_t) == 16 * sizeof(float), "matrices are copied as 16 floats");

namespace host {
namespace {
snd_record& state() {
  static snd_record r;
  return r;
}
}  // namespace
const snd_record& snd_state() { return state(); }
bool snd_tag_enabled(int tag) {
  auto it = state().tag_enabled.find(tag);
  return it == state().tag_enabled.end() || it->second;
}
void snd_reset() { state() = snd_record{}; }
}  // namespace host

extern "C" int snd_init_devices(void) {
  host::state().devices_ready = true;
  host::state().device_open = true;
  return 1;
}

extern "C" void snd_shutdown_devices(void) {
  host::state().device_open = false;
  host::state().devices_ready = false;
}

extern "C" void snd_device_shutdown(void) { host::state().device_open = false; }

// Distances given to the engine are multiplied by 1 / factor to get metres.
extern "C" void snd_distance_factor(float factor) {
  if (!(factor > 0.0f)) {
    host::log(host::channel::warning, "snd_distance_factor: %g is no positive factor", static_cast<double>(factor));
    return;
  }
  host::state().distance_factor = factor;
}

extern "C" void snd_def_mm_distances(float min_distance, float max_distance) {
  if (!(min_distance >= 0.0f) || !(max_distance >= min_distance)) {
    host::log(host::channel::warning, "snd_def_mm_distances: bad range %g .. %g", static_cast<double>(min_distance),
              static_cast<double>(max_distance));
    return;
  }
  host::state().min_distance = min_distance;
  host::state().max_distance = max_distance;
}

extern "C" void snd_set_current_tag(int tag) { host::state().current_tag = tag; }

// flags: 0 is the only form the module uses (enable without restarting stopped sounds).
extern "C" void snd_enable_tag(int tag, int) { host::state().tag_enabled[tag] = true; }

extern "C" void snd_disable_tag(int tag) { host::state().tag_enabled[tag] = false; }

// Position and velocity in centimetres (per second), orientation a 4 x 4 float matrix (mat_sq_t).
extern "C" void snd_listener(const vec_t* position, const mat_sq_t* orientation, const vec_t* velocity) {
  auto& s = host::state();
  if (position) std::memcpy(s.listener_position, position, sizeof s.listener_position);
  if (velocity) std::memcpy(s.listener_velocity, velocity, sizeof s.listener_velocity);
  if (orientation) std::memcpy(s.listener_orientation, orientation, sizeof s.listener_orientation);
  ++s.listener_updates;
}
