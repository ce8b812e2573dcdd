// Side of a point against an axis plane, shared by the world decals and the road's lamp decals.
#pragma once
#include "engine/math_types.h"

// The coordinate of a point on axis 0 (x), 1 (y) or 2 (z).
inline float vec3_axis(const vec_t& point, int axis) {
  return axis == 0 ? point.x : (axis == 1 ? point.y : point.z);
}

// -1 when the point's coordinate on `axis` (0 x, 1 y, 2 z) is below `value`, +1 when above, 0
// when equal (or not comparable); the result is negated when `negate` is set. An axis outside
// 0-2 compares nothing and answers 0.
inline int vec3_compare_axis(const vec_t& point, int axis, float value, bool negate) {
  if (axis < 0 || axis > 2) return 0;
  const float c = vec3_axis(point, axis);
  const int side = c < value ? -1 : (c > value ? 1 : 0);
  return negate ? -side : side;
}
