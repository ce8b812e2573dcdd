// Internals shared by the files of physics/ (not included from other folders).
#pragma once
#include <cstdint>

#include "physics/physics.h"

// Five-axis bounds of the three vertices of a triangle.
inline void cd_triangle_bounds(const vec_t& a, const vec_t& b, const vec_t& c, float* min,
                               float* max) {
  cd_bounds_clear(min, max);
  cd_bounds_add_point(min, max, a);
  cd_bounds_add_point(min, max, b);
  cd_bounds_add_point(min, max, c);
}
