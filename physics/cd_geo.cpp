// Collision geometry base: construction, pose, refit, the standard segment test and logging.
#include "physics/cd_geo.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "physics/primitives.h"

void body_state_t::reset() {
  angular_velocity = {0, 0, 0};
  orientation = quat_t::identity();
  linear_velocity = {0, 0, 0};
  position = {0, 0, 0};
  inverse_mass = 0.0f;
  inertia = mat_sq_t::zero();
  inverse_inertia = mat_sq_t::zero();
  rotation = mat_sq_t::identity();
  inverse_rotation = mat_sq_t::identity();
  world_inertia = mat_sq_t::zero();
  world_inverse_inertia = mat_sq_t::zero();
}

// Run this after changing the orientation or either body-frame tensor, since the other matrices
// are derived from them. The stored orientation itself is normalised in place.
void body_state_t::update_matrices() {
  orientation.normalize();
  orientation.get_matrix_pair(rotation, inverse_rotation);
  // Row-vector matrices: R^-1 I R is the tensor R I R^T of the column form.
  world_inertia = mult_matrix_matrix_no(mult_matrix_matrix_no(inverse_rotation, inertia), rotation);
  world_inverse_inertia =
      mult_matrix_matrix_no(mult_matrix_matrix_no(inverse_rotation, inverse_inertia), rotation);
}

cd_geo_t::cd_geo_t() {
  state.reset();
  state.update_matrices();
  set_name("cd_geo_t");
  update_query_frame();
}

cd_geo_t::~cd_geo_t() {
  if (body) {
    rigid_body_detach_geom(body);
    body = nullptr;
  }
}

aabb_node_t* cd_geo_t::get_tree_for_box(void** cookie, const vec_t&, const vec_t&) {
  return get_tree(cookie);
}

cd_polyhedron_t* cd_geo_t::get_polyhedron() { return nullptr; }

void cd_geo_t::prefetch_primitives(const uint32_t*, uint32_t) {}

// Works bottom-up: both children are refitted before their bounds are merged into the parent. Null
// stands for the whole tree, so an inner node must have both children; the recursion would
// otherwise start again at the root.
void cd_geo_t::refit(aabb_node_t* node) {
  if (!node) {
    void* cookie = nullptr;
    aabb_node_t* root = get_tree(&cookie);
    if (!root) return;
    refit(root);
    release_tree(&cookie);
    return;
  }
  if (!node->is_leaf()) {
    refit(node->left_child());
    refit(node->right_child());
    const aabb_node_t* l = node->left_child();
    const aabb_node_t* r = node->right_child();
    for (int a = 0; a < cd_axes; ++a) {
      node->set_lo(a, l->lo(a) < r->lo(a) ? l->lo(a) : r->lo(a));
      node->set_hi(a, l->hi(a) > r->hi(a) ? l->hi(a) : r->hi(a));
    }
    return;
  }
  // A leaf with no items keeps the empty bounds, which lose every comparison in the parent's merge
  // and so do not widen it.
  node->clear_bounds();
  const uint16_t count = node->leaf_count();
  const uint32_t* ids = node->leaf_ids();
  for (uint16_t i = 0; i < count; ++i) {
    cd_primitive_t pri{};
    pri.id = ids[i];
    pri.flags = cd_pri_bounds;
    // Resolving lets a parent, where there is one, supply the bounds, so the leaf's ids must be
    // valid for whichever geometry answers.
    get_primitive(&pri, true);
    node->unite_bounds(pri.min, pri.max);
  }
}

bool cd_geo_t::pri_collide(const axial_t&, const cd_primitive_t&, cd_geo_t**, uint32_t*) {
  log_message("pri_collide NOT IMPLEMENTED!");
  return false;
}

// An attached body's next state gets the same position, so the two poses agree. The query frame
// keeps its old translation until update_query_frame runs.
void cd_geo_t::set_position(const vec_t& p) {
  if (body) {
    if (body_state_t* next = rigid_body_next_state(body)) next->position = p;
  }
  state.position = p;
  moved = 1;
}

// The matrices are rebuilt at once for this geometry's state, whose copy of `q` is normalised; the
// body's next state receives `q` as passed. Primitives and tree bounds are not turned here, which
// is the work of apply_rotation.
void cd_geo_t::set_orientation(const quat_t& q) {
  if (body) {
    if (body_state_t* next = rigid_body_next_state(body)) next->orientation = q;
  }
  state.orientation = q;
  state.update_matrices();
  moved = 1;
}

vec_t cd_geo_t::point_to_world(const vec_t& p) const {
  return mult_normal_matrix(state.rotation, p) + state.position;
}

void cd_geo_t::update_query_frame() {
  query_frame.identity();
  query_frame.translate(state.position);
}

// Null gives an empty name, and text beyond 63 characters is cut to leave room for the terminator.
void cd_geo_t::set_name(const char* text) {
  std::snprintf(name, sizeof name, "%s", text ? text : "");
}

// With size 16, a 6-character prefix and 20 characters of text, the total of 26 reaches the limit
// of 15, so 15 is returned. Size 0 writes nothing, not even a terminator.
size_t cd_format_log(char* out, size_t size, const char* prefix, const char* fmt, va_list args) {
  if (size == 0) return 0;
  int used = std::snprintf(out, size, "%s", prefix);
  if (used < 0) used = 0;
  // snprintf reports the length it wanted to write, which may exceed the buffer. Leaving here
  // keeps `out + used` inside it and `size - used` from wrapping around.
  if (static_cast<size_t>(used) >= size - 1) {
    out[size - 1] = 0;
    return size - 1;
  }
  int more = std::vsnprintf(out + used, size - used, fmt, args);
  if (more < 0) more = 0;
  const size_t total = static_cast<size_t>(used) + static_cast<size_t>(more);
  if (total >= size - 1) {
    // Keep what fits; the last byte of the buffer is the terminator.
    out[size - 1] = 0;
    return size - 1;
  }
  return total;
}

namespace {

// Formats one log line of a geometry into `buffer` (cd_log_buffer_size bytes).
void format_geo_line(char* buffer, const char* name, bool error, const char* fmt, va_list args) {
  // The longest prefix fits: 63 characters of name, 20 of brackets, spaces and error marker, and
  // the terminator make 84 of the 88 bytes.
  char prefix[cd_name_size + 24];
  if (error)
    std::snprintf(prefix, sizeof prefix, "<%s> %s ", name, "\\r*** ERROR *** ");
  else
    std::snprintf(prefix, sizeof prefix, "<%s> ", name);
  cd_format_log(buffer, cd_log_buffer_size, prefix, fmt, args);
}

}  // namespace

void cd_geo_t::log_message(const char* fmt, ...) const {
  char buffer[cd_log_buffer_size];
  va_list args;
  va_start(args, fmt);
  format_geo_line(buffer, name, false, fmt, args);
  va_end(args);
  // The finished line is passed as an argument to "%s", so a percent sign in it is not read as a
  // format again.
  eng::message_proc(nullptr, "%s", buffer);
}

void cd_geo_t::log_error(const char* fmt, ...) const {
  char buffer[cd_log_buffer_size];
  va_list args;
  va_start(args, fmt);
  format_geo_line(buffer, name, true, fmt, args);
  va_end(args);
  eng::error_proc(nullptr, "%s", buffer);
}

int32_t cd_geo_t::segment_test_standard(const vec_t& origin, const vec_t& dir, uint32_t id,
                                        float* t) {
  // A fetch reads the id and the flags; the type and the vertex pointers are read back. The rest
  // of the record is left unset: this runs for every candidate of every segment query.
  cd_primitive_t pri;
  pri.id = id;
  pri.flags = cd_pri_vertices;
  pri.type = 0;
  pri.vertices[0] = pri.vertices[1] = pri.vertices[2] = nullptr;
  // Without resolving, the fetch is not forwarded to a parent: `id` is this geometry's own.
  get_primitive(&pri, false);
  // A sphere's second pointer leads to its radius, not to a corner, so it must not reach the
  // triangle test.
  if (pri.type == cd_pri_sphere) return 0;
  return segment_test_corners(pri.vertices[0], pri.vertices[1], pri.vertices[2], origin, dir, t);
}
