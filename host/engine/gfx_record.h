// Recorder of the engine's immediate drawing: plain lines and the model matrix stack that they
// are drawn under, as the debug drawings of collision data use them. Host-internal (runner, test
// kit, tests); the module reaches the same calls only through gfx_line_plain, gfx_push_mult,
// gfx_pop and gfx_sphere_visible.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math.h"

namespace host {

// One gfx_line_plain call: the end points as given (in the frame of the matrix stack's top at the
// time) and taken to world space through that top, the colour (AARRGGBB) and the stack depth.
struct line_record {
  vec_t a, b;
  vec_t world_a, world_b;
  uint32_t colour;
  int depth;
};
const std::vector<line_record>& lines();
void lines_clear();

// The model matrix stack: depth 0 is the identity; gfx_push_mult(m, inverse) pushes m * top (m
// applied first, row vectors), gfx_pop drops the top. Popping an empty stack is an error line.
int matrix_depth();
const mat_sq_t& matrix_top();
// Replaces the top (the matrix calls of gfx_render.cpp build on it); depth 0 may be replaced too.
void matrix_set_top(const mat_sq_t& m);

// Visibility of a sphere given in the frame of the stack's top, decided on its world centre.
// Without a test (the default) the frustum of the current view and camera decides
// (host::frustum_sphere_visible, gfx_cull.h); a test installed here replaces it. Each
// gfx_sphere_visible call is counted.
using sphere_test_fn = std::function<bool(const vec_t& world_centre, float radius)>;
void set_sphere_test(sphere_test_fn test);
int sphere_tests();

// Forgets the lines, empties the stack, drops the test and the count.
void gfx_record_reset();

}  // namespace host
