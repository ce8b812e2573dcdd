// Loading the AI car types. The list "/defs/ai/cars.def" (object "cars": "car_count" and the
// names "car0", "car1", ... up to the first empty one) names the types; each is described by
// "/models/ai/<name>/car.def" (object "car": model, wheel, shaders, speed, probabilities, happy
// hour, motor sound) and its model's bones. Models get the owner's light callback.
#pragma once
#include <cstdint>

#include "vehicles/traffic/traffic_core.h"

class entity_t;

// Reads one type; false (the type zeroed) when its file cannot be loaded or has no object "car".
// Missing models and bones are logged and the type stays usable.
bool load_car_type(entity_t* owner, ai_car_type_t& type, const char* name);
// The list: a new array (null when there is none) and the number of types loaded into it.
int32_t load_car_types(entity_t* owner, ai_car_type_t*& types);
// Frees the models and the array.
void free_car_types(ai_car_type_t*& types, int32_t count);
