// What the host's own tools see of the spatial hashes: every live hash and the boxes its objects
// are filed under. The objects themselves stay opaque.
#pragma once
#include <vector>

#include "engine/math_types.h"

namespace host {

struct spatialhash_box_t {
  vec_t min;
  vec_t max;
};

// The live hashes in construction order, each with the boxes of its objects in filing order.
std::vector<std::vector<spatialhash_box_t>> spatialhash_contents();

}  // namespace host
