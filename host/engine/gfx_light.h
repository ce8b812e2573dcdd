// Recorder of the lights registered with the renderer (gfx_register_light, gfx_unregister_light).
// Host-internal (test kit, tests).
#pragma once
#include <vector>

#include "engine/light.h"

namespace host {

// Registered lights in registration order.
const std::vector<r_light_t*>& registered_lights();
// Every register and unregister call, in order: +1 / -1 with the light.
struct light_event {
  int change;
  const r_light_t* light;
};
const std::vector<light_event>& light_events();
void lights_reset();

}  // namespace host
