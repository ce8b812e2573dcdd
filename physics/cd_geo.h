// Collision geometry base: five-axis bounds, tree nodes, the primitive query record and cd_geo_t.
//
// Units are centimetres. A geometry keeps its primitives and tree bounds relative to its position
// with world-aligned axes (its orientation is baked into the data by apply_rotation), so a query
// reaches the data by subtracting the position: the geometry's query frame is a pure translation.
//
// Five-axis bounds: every bounds of geometries, trees and primitives is a minimum and a maximum on
// x, y, z, (x + z) / 2 and (x - z) / 2, compared inclusively on all five axes. Empty bounds are
// +3.37e38 / -3.37e38 on every axis.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math.h"

class rigid_body_t;
class cd_polyhedron_t;

// ---- five-axis bounds ----------------------------------------------------------------------

constexpr int cd_axes = 5;
constexpr float cd_bounds_empty_min = 3.37e38f;   // float bits 0x7f7d87d7
constexpr float cd_bounds_empty_max = -3.37e38f;  // float bits 0xff7d87d7

inline void cd_bounds_clear(float* min, float* max) {
  for (int a = 0; a < cd_axes; ++a) {
    min[a] = cd_bounds_empty_min;
    max[a] = cd_bounds_empty_max;
  }
}
// The five axis values of a point.
inline void cd_point_axes(const vec_t& p, float* out) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  out[3] = (p.x + p.z) * 0.5f;
  out[4] = (p.x - p.z) * 0.5f;
}
// Growing bounds: a value replaces the bound only when it lies strictly beyond it, so a NaN never
// counts and of +0 and -0 the one met first stays. Written as selects (v < m ? v : m is exactly
// the processor's minimum instruction), which compile without branches.
inline float cd_bound_lower(float bound, float v) { return v < bound ? v : bound; }
inline float cd_bound_raise(float bound, float v) { return v > bound ? v : bound; }
inline void cd_bounds_add_point(float* min, float* max, const vec_t& p) {
  const float x = p.x, y = p.y, z = p.z;
  const float v[cd_axes] = {x, y, z, (x + z) * 0.5f, (x - z) * 0.5f};
  for (int a = 0; a < cd_axes; ++a) {
    min[a] = cd_bound_lower(min[a], v[a]);
    max[a] = cd_bound_raise(max[a], v[a]);
  }
}
inline void cd_bounds_unite(float* min, float* max, const float* other_min,
                            const float* other_max) {
  for (int a = 0; a < cd_axes; ++a) {
    min[a] = cd_bound_lower(min[a], other_min[a]);
    max[a] = cd_bound_raise(max[a], other_max[a]);
  }
}
// Five-axis bounds of the three vertices of a triangle: cleared bounds grown by a, b and c in that
// order. Written out axis by axis from the nine values read once: no loop, no branch, and no store
// to the bounds that a vertex read must wait behind.
inline void cd_triangle_bounds(const vec_t& a, const vec_t& b, const vec_t& c, float* min,
                               float* max) {
  const float ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y,
              cz = c.z;
  auto axis = [min, max](int k, float va, float vb, float vc) {
    min[k] = cd_bound_lower(cd_bound_lower(cd_bound_lower(cd_bounds_empty_min, va), vb), vc);
    max[k] = cd_bound_raise(cd_bound_raise(cd_bound_raise(cd_bounds_empty_max, va), vb), vc);
  };
  axis(0, ax, bx, cx);
  axis(1, ay, by, cy);
  axis(2, az, bz, cz);
  axis(3, (ax + az) * 0.5f, (bx + bz) * 0.5f, (cx + cz) * 0.5f);
  axis(4, (ax - az) * 0.5f, (bx - bz) * 0.5f, (cx - cz) * 0.5f);
}
// Five-axis bounds of the three-axis box lo..hi (lo <= hi per axis).
inline void cd_bounds_from_box(const vec_t& lo, const vec_t& hi, float* min, float* max) {
  min[0] = lo.x;
  min[1] = lo.y;
  min[2] = lo.z;
  min[3] = (lo.x + lo.z) * 0.5f;
  min[4] = (lo.x - hi.z) * 0.5f;
  max[0] = hi.x;
  max[1] = hi.y;
  max[2] = hi.z;
  max[3] = (hi.x + hi.z) * 0.5f;
  max[4] = (hi.x - lo.z) * 0.5f;
}
// Inclusive overlap on all five axes.
inline bool cd_bounds_overlap(const float* a_min, const float* a_max, const float* b_min,
                              const float* b_max) {
  auto apart = [&](int a) { return a_min[a] > b_max[a] || a_max[a] < b_min[a]; };
  return !(apart(0) || apart(1) || apart(2) || apart(3) || apart(4));
}

// ---- tree node -------------------------------------------------------------------------------

// A node of a built tree block. An inner node has both children; a leaf has a null left child and
// continues (at aabb_leaf_count_offset) with a u16 item count and, from aabb_leaf_ids_offset, that
// many u32 primitive ids. Children are absolute addresses, so the 64-bit build's inner node is 56
// bytes and a default leaf is 60 + 4 x count bytes.
//
// Only the tree walk and the builder (bvtree.cpp) touch the members; all other code goes through
// the accessors below, so that the node's in-memory layout can change in this header and the
// tree module alone.
struct aabb_node_t {
  aabb_node_t* left;
  aabb_node_t* right;
  float min[cd_axes];
  float max[cd_axes];

  bool is_leaf() const { return left == nullptr; }
  aabb_node_t* left_child() const { return left; }
  aabb_node_t* right_child() const { return right; }
  void set_children(aabb_node_t* l, aabb_node_t* r) {
    left = l;
    right = r;
  }
  // Bounds on one of the cd_axes axes.
  float lo(int axis) const { return min[axis]; }
  float hi(int axis) const { return max[axis]; }
  void set_lo(int axis, float v) { min[axis] = v; }
  void set_hi(int axis, float v) { max[axis] = v; }
  // All cd_axes bounds at once.
  void get_bounds(float* out_min, float* out_max) const {
    for (int a = 0; a < cd_axes; ++a) {
      out_min[a] = min[a];
      out_max[a] = max[a];
    }
  }
  void set_bounds(const float* in_min, const float* in_max) {
    for (int a = 0; a < cd_axes; ++a) {
      min[a] = in_min[a];
      max[a] = in_max[a];
    }
  }
  void copy_bounds(const aabb_node_t& from) { set_bounds(from.min, from.max); }
  void set_box_bounds(const vec_t& box_lo, const vec_t& box_hi) {
    cd_bounds_from_box(box_lo, box_hi, min, max);
  }
  // The three-axis box of the bounds.
  vec_t box_lo() const { return {min[0], min[1], min[2]}; }
  vec_t box_hi() const { return {max[0], max[1], max[2]}; }
  // Growing and testing the bounds with the cd_bounds_* rules.
  void clear_bounds() { cd_bounds_clear(min, max); }
  void add_point(const vec_t& p) { cd_bounds_add_point(min, max, p); }
  void unite_bounds(const float* other_min, const float* other_max) {
    cd_bounds_unite(min, max, other_min, other_max);
  }
  void unite_bounds(const aabb_node_t& other) { unite_bounds(other.min, other.max); }
  // Moves every bound outwards by `by`.
  void widen_bounds(float by) {
    for (int a = 0; a < cd_axes; ++a) {
      min[a] -= by;
      max[a] += by;
    }
  }
  bool overlaps(const float* other_min, const float* other_max) const {
    return cd_bounds_overlap(min, max, other_min, other_max);
  }

  uint16_t leaf_count() const;
  const uint32_t* leaf_ids() const;
  uint32_t* leaf_ids();
};
constexpr size_t aabb_inner_size = sizeof(aabb_node_t);
constexpr size_t aabb_leaf_count_offset = sizeof(aabb_node_t);
constexpr size_t aabb_leaf_ids_offset =
    (aabb_leaf_count_offset + sizeof(uint16_t) + 3) & ~size_t(3);
constexpr size_t aabb_leaf_size(size_t count) { return aabb_leaf_ids_offset + 4 * count; }
static_assert(sizeof(aabb_node_t) == 2 * sizeof(void*) + 10 * sizeof(float), "node layout");
static_assert(alignof(aabb_node_t) <= 8, "nodes are written at 8-byte aligned offsets");

inline uint16_t aabb_node_t::leaf_count() const {
  return *reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(this) +
                                            aabb_leaf_count_offset);
}
inline const uint32_t* aabb_node_t::leaf_ids() const {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) +
                                           aabb_leaf_ids_offset);
}
inline uint32_t* aabb_node_t::leaf_ids() {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + aabb_leaf_ids_offset);
}

// ---- primitive query record ----------------------------------------------------------------

constexpr uint32_t cd_no_primitive = 0xffffff;

// Request flags of cd_primitive_t.
constexpr uint32_t cd_pri_vertices = 0x1;
constexpr uint32_t cd_pri_plane = 0x2;
constexpr uint32_t cd_pri_material = 0x4;
constexpr uint32_t cd_pri_user = 0x8;
constexpr uint32_t cd_pri_bounds = 0x10;

// Primitive types.
constexpr uint16_t cd_pri_triangle = 2;
constexpr uint16_t cd_pri_sphere = 4;

struct cd_primitive_t {
  uint32_t id;
  uint32_t flags;            // requested on entry; material / user bits cleared when absent
  uint16_t type;             // cd_pri_triangle or cd_pri_sphere
  const vec_t* vertices[3];  // into the geometry's own data, valid until it changes
  int32_t vertex_count;      // 3
  vec4_t plane;              // unit normal and offset, in the geometry's query frame
  int32_t material;          // -1 when none
  int32_t user;              // -1 when none
  float min[cd_axes];
  float max[cd_axes];

  // A sphere keeps its centre behind the first vertex pointer and its radius behind the second.
  float sphere_radius() const { return *reinterpret_cast<const float*>(vertices[1]); }
};

// Owner codes: what the other side of a contact has hit. A geometry without an owner reference
// counts as owner_code_default.
constexpr int32_t owner_code_default = -1;           // a plain physical entity
constexpr int32_t owner_code_vehicle = -2;           // a vehicle without a code of its own
constexpr int32_t owner_code_sign = -3;              // a sign body a vehicle can knock over
constexpr int32_t owner_code_sign_fixed = -4;        // a sign body a vehicle does not push
constexpr int32_t owner_code_traffic_trailer = -10;  // the trailer of a traffic truck
constexpr int32_t owner_code_player = -20;           // the player's truck
constexpr int32_t owner_code_police = -30;           // a police car waiting beside the road
constexpr int32_t owner_code_ground = -200;          // the road network's ground
// Codes 0 and up are the traffic's car slots.

// Whether a geometry with this owner code is a vehicle's body: a traffic car (a wreck among them),
// a trailer or truck without a code of its own, a traffic truck's trailer, the player's truck or a
// waiting police car.
constexpr bool owner_code_is_vehicle(int32_t code) {
  return code >= 0 || code == owner_code_vehicle || code == owner_code_traffic_trailer ||
         code == owner_code_player || code == owner_code_police;
}

// The owner reference of a geometry: the owning entity's item, its owner code and the process
// clock (seconds) of the last knock a vehicle gave it (written for sign bodies only).
struct cd_owner_t {
  c_item_t* item = nullptr;
  int32_t code = owner_code_default;
  float hit_time = 0.0f;
};

struct cd_sphere_t {
  vec_t centre;
  float radius;
};

// ---- motion state ----------------------------------------------------------------------------

// The motion state of a geometry (and of its rigid body while one is attached): 110 floats.
struct body_state_t {
  vec_t angular_velocity;  // body frame, rad/s
  quat_t orientation;
  vec_t linear_velocity;  // world, cm/s
  vec_t position;         // world, cm
  float inverse_mass;
  mat_sq_t inertia;  // body frame, diagonal, last diagonal element 0
  mat_sq_t inverse_inertia;
  mat_sq_t rotation;  // from the orientation
  mat_sq_t inverse_rotation;
  mat_sq_t world_inertia;          // R I R^-1
  mat_sq_t world_inverse_inertia;  // R I^-1 R^-1

  // Zero velocities, mass and tensors, identity orientation and matrices.
  void reset();
  // Normalises the orientation and rebuilds both rotation matrices and the world tensors.
  void update_matrices();
};
static_assert(sizeof(body_state_t) == 110 * sizeof(float), "body_state_t is 110 floats");

// ---- geometry ---------------------------------------------------------------------------------

// Geometry kinds.
constexpr uint8_t cd_kind_compound = 1;
constexpr uint8_t cd_kind_mesh = 2;
constexpr uint8_t cd_kind_box = 3;
constexpr uint8_t cd_kind_base = 5;

// Shape flag: the geometry answers pri_collide itself.
constexpr uint8_t cd_shape_pri_collide = 0x1;

// Answers of intersect_segment besides 1 (hit) and <= 0 (no hit).
constexpr int32_t cd_seg_hit_stop = 0x7fffffff;
constexpr int32_t cd_seg_abort = static_cast<int32_t>(0x80000001u);

constexpr size_t cd_name_size = 64;
constexpr size_t cd_log_buffer_size = 10240;

class cd_geo_t {
 public:
  cd_geo_t();
  cd_geo_t(const cd_geo_t&) = delete;
  cd_geo_t& operator=(const cd_geo_t&) = delete;

  // Virtual operations in slot order; derived geometries append their own after these.
  virtual ~cd_geo_t();
  // Tree root covering the box (query frame); the base answers get_tree.
  virtual aabb_node_t* get_tree_for_box(void** cookie, const vec_t& box_min, const vec_t& box_max);
  // The geometry's tree root, null when it has none; give it back with release_tree.
  virtual aabb_node_t* get_tree(void** cookie) = 0;
  virtual void release_tree(void** cookie) = 0;
  virtual cd_polyhedron_t* get_polyhedron();
  // Fills the record for its id and request flags. With `resolve` set a geometry that has a parent
  // forwards the whole call to the parent.
  virtual void get_primitive(cd_primitive_t* pri, bool resolve) = 0;
  // Bakes the orientation into the local data, refits the tree, recomputes bounds and sphere.
  virtual void apply_rotation(quat_t q) = 0;
  // Recomputes the bounds of `node` (null: the whole tree) from the primitives.
  virtual void refit(aabb_node_t* node);
  // Bounds record shaped as an inner node (two null child words, then the bounds).
  virtual const aabb_node_t* get_bounds() = 0;
  virtual const cd_sphere_t* get_sphere() = 0;
  // Segment origin + t * dir (query frame) against primitive `id`: > 0 hit (t written),
  // cd_seg_hit_stop hit and stop, cd_seg_abort abort the query, other values no hit.
  virtual int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                                    int32_t user) = 0;
  // One primitive of another geometry against this one; frames.m maps the other geometry's query
  // frame into this one's. The base logs that it is not implemented and answers false.
  virtual bool pri_collide(const axial_t& frames, const cd_primitive_t& other, cd_geo_t** out_geo,
                           uint32_t* out_id);
  // Starts fetching the data that the tests of these primitives will read (vertices, indices)
  // into the cache, so that a query's tests of a leaf need not wait for memory one by one. Only a
  // hint: it reads nothing back and changes no answer; ids it does not know are passed over. The
  // base does nothing.
  virtual void prefetch_primitives(const uint32_t* ids, uint32_t count);

  void set_position(const vec_t& p);
  void set_orientation(const quat_t& q);
  const vec_t& position() const { return state.position; }
  const quat_t& orientation() const { return state.orientation; }
  // The owner code of the geometry's owner reference, owner_code_default without one.
  int32_t owner_code() const { return owner ? owner->code : owner_code_default; }
  // A point of the geometry's local frame taken to world space (rotation, then position).
  vec_t point_to_world(const vec_t& p) const;
  // Query frame = identity translated by the position.
  void update_query_frame();

  // "<name> " + text through the host's message channel; the line is cut at 10,240 bytes.
  void log_message(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // "<name> \r*** ERROR *** " + text through the host's error channel.
  void log_error(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  void set_name(const char* name);

  // The standard segment test of box, mesh and the derived road and map geometries: the
  // primitive's triangle (flag 1) against the segment, two-sided; 1 on a hit (t written), else 0.
  int32_t segment_test_standard(const vec_t& origin, const vec_t& dir, uint32_t id, float* t);

  cd_geo_t* parent = nullptr;
  body_state_t state;
  char name[cd_name_size];
  uint8_t kind = cd_kind_base;
  uint8_t shape_flags = 0;
  rigid_body_t* body = nullptr;
  c_item_t* owner_item = nullptr;
  int32_t listener_offset = 0;
  cd_owner_t* owner = nullptr;
  int32_t ref_count = 1;
  uint8_t moved = 1;
  axial_t query_frame;
};

// The attached body's side of a geometry's pose, defined with the rigid body: its next state
// (which set_position and set_orientation also write) and attach_geom(null) on its geometry.
body_state_t* rigid_body_next_state(rigid_body_t* body);
void rigid_body_detach_geom(rigid_body_t* body);

// Formats "<prefix>" + text into `out` (size bytes), cutting and terminating when it does not fit.
// Shared by the geometries' log functions; answers the bytes written without the terminator.
size_t cd_format_log(char* out, size_t size, const char* prefix, const char* fmt, va_list args)
    __attribute__((format(printf, 4, 0)));
