// The renderer's set of registered lights, recorded for tests (see gfx_light.h).
#include "host/engine/gfx_light.h"

#include <algorithm>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

struct light_state {
  std::vector<r_light_t*> lights;
  std::vector<light_event> events;
};

light_state& state() {
  static light_state s;
  return s;
}

}  // namespace

const std::vector<r_light_t*>& registered_lights() { return state().lights; }
const std::vector<light_event>& light_events() { return state().events; }
void lights_reset() {
  state().lights.clear();
  state().events.clear();
}

}  // namespace host

// Answers 1 when the light is now registered, 0 when it already was or is null.
extern "C" int gfx_register_light(r_light_t* light) {
  auto& s = host::state();
  if (!light) {
    host::log(host::channel::error, "gfx_register_light: no light");
    return 0;
  }
  if (std::find(s.lights.begin(), s.lights.end(), light) != s.lights.end()) return 0;
  s.lights.push_back(light);
  s.events.push_back({1, light});
  return 1;
}

// Answers 1 when the light was registered, 0 otherwise.
extern "C" int gfx_unregister_light(r_light_t* light) {
  auto& s = host::state();
  auto it = std::find(s.lights.begin(), s.lights.end(), light);
  if (it == s.lights.end()) return 0;
  s.lights.erase(it);
  s.events.push_back({-1, light});
  return 1;
}
