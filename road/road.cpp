// The road network's module-wide operations.
#include "road/road.h"

#include "road/collision/terrain_noise.h"

void road_module_reset() { terrain_noise_reset_warning(); }
