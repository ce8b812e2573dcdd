// Small helpers shared by the world presentation's classes.
#pragma once
#include "engine/math.h"

// The unit direction of an angle triple in degrees (x pitch, y yaw, z roll): forward (0, 0, -1)
// turned by it, the inverse of cartes_2_ypr.
inline vec_t ypr_2_cartes(const vec_t& degrees) {
  return normal_rotate(vec_t{0.0f, 0.0f, -1.0f}, degrees);
}
