// Immediate line drawing and the model matrix stack, recorded for tests (see gfx_record.h).
#include <utility>

#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_cull.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

namespace host {
namespace {

// Shared by the accessors and the gfx_ calls below. The stack starts with one identity matrix and
// gfx_pop keeps the last entry, so back() has a matrix to read.
struct line_state {
  std::vector<line_record> lines;
  std::vector<mat_sq_t> stack{identity_matrix()};
  sphere_test_fn sphere_test;
  int sphere_tests = 0;
};

line_state& state() {
  static line_state s;
  return s;
}

}  // namespace

const std::vector<line_record>& lines() { return state().lines; }
void lines_clear() { state().lines.clear(); }
int matrix_depth() { return static_cast<int>(state().stack.size()) - 1; }
// The reference points into the vector, so a later push may leave it dangling; copy the matrix to
// keep it.
const mat_sq_t& matrix_top() { return state().stack.back(); }
// Overwrites in place, so the depth stays the same; at depth 0 this replaces the base matrix until
// gfx_record_reset.
void matrix_set_top(const mat_sq_t& m) { state().stack.back() = m; }
void set_sphere_test(sphere_test_fn test) { state().sphere_test = std::move(test); }
int sphere_tests() { return state().sphere_tests; }

void gfx_record_reset() {
  state().lines.clear();
  state().stack.assign(1, identity_matrix());
  state().sphere_test = nullptr;
  state().sphere_tests = 0;
}

}  // namespace host

extern "C" int gfx_line_plain(const vec_t* a, const vec_t* b, uint32_t colour) {
  if (!a || !b) return 0;
  auto& s = host::state();
  const mat_sq_t& top = s.stack.back();
  // Keeps the end points both as passed and through the top matrix.
  s.lines.push_back({*a, *b, host::transform(top, *a), host::transform(top, *b), colour,
                     static_cast<int>(s.stack.size()) - 1});
  if (host::render_capturing()) {
    host::draw_shape line = host::shape_here();
    line.item.primitive = host::draw_primitive::lines;
    // The top byte decides: 0x80FFFFFF blends, 0xFFFFFFFF does not.
    line.item.blend = (colour >> 24) != 0xFF;
    line.vertices = {{*a, 0.0f, 0.0f, colour}, {*b, 0.0f, 0.0f, colour}};
    host::capture_shape(line);
  }
  return 1;
}

extern "C" int gfx_push_mult(const mat_sq_t* matrix, const mat_sq_t* inverse) {
  (void)inverse;  // kept for a camera-side user; the recorder needs only the forward transform
  auto& s = host::state();
  // A null matrix repeats the top, so the caller's matching gfx_pop still balances.
  s.stack.push_back(matrix ? host::multiply(*matrix, s.stack.back()) : s.stack.back());
  return 1;
}

extern "C" int gfx_pop(void) {
  auto& s = host::state();
  if (s.stack.size() <= 1) {
    host::log(host::channel::error, "gfx_pop: matrix stack is empty");
    return 0;
  }
  s.stack.pop_back();
  return 1;
}

extern "C" int gfx_sphere_visible(const vec_t* centre, float radius) {
  auto& s = host::state();
  // Counted before the null check, so a call without a centre counts too.
  ++s.sphere_tests;
  if (!centre) return 0;
  const vec_t world = host::transform(s.stack.back(), *centre);
  // Without an installed test the radius grows with the matrix: 2 under a largest scale of 3 is
  // tested as 6. An installed test gets the radius as passed.
  if (!s.sphere_test)
    return host::frustum_sphere_visible(world, radius * host::max_scale(s.stack.back())) ? 1 : 0;
  return s.sphere_test(world, radius) ? 1 : 0;
}
