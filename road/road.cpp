// The road network's module-wide operations.
#include "road/road.h"

#include "road/collision/terrain_noise.h"
#include "road/game_ctrl/view_range.h"

// Restores the module's globals, with the view distance that view_range_distance gives for 1.0.
void road_module_reset() {
  terrain_noise_reset_warning();
  env_light_colour = 0xFFFFFFFFu;
  view_far_distance = view_range_distance(1.0f);
}
