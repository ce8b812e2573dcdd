// Ray and overlap queries of single geometries and the collision statistics.
#include "physics/geo_query.h"

#include <cstring>

#include "physics/bvtree.h"
#include "physics/primitives.h"

namespace {

// Answers two questions about collision trees: where a segment first meets a geometry, and which
// primitives of a placed mover overlap those of a candidate. The overlap walk descends both trees
// and tests primitive pairs at the leaves, with one context passed by reference that carries the
// placement, the output and the stop condition. The candidate's tree stays in its own frame and
// the mover is brought to it by an offset. Both queries add to the file's counters, which run on
// until they are reset.
cd_stats_t stats{};

// Mover primitives fetched once per leaf pair; positions beyond it are fetched every time.
constexpr int mover_cache_size = 64;

struct overlap_context_t {
  cd_geo_t* candidate = nullptr;
  cd_geo_t* mover = nullptr;
  axial_t transform;      // m: mover's local data at its position -> candidate frame; inv: back
  float offset[cd_axes];  // mover position minus candidate position, on the five axes
  cd_contact_pair_t* pairs = nullptr;
  int capacity = 0;
  int count = 0;
  bool hit = false;
  int cached = 0;                          // positions of the current leaf pair held in the cache
  cd_primitive_t cache[mover_cache_size];  // filled before it is read
};

// With capacity 0 the first hit stops the walk; with capacity 3 it goes on until the third pair is
// stored.
bool stopped(const overlap_context_t& c) { return c.hit && c.count >= c.capacity; }

// A mover node's bounds placed at the mover position, grown by 1, in the candidate's frame.
void mover_bounds(const overlap_context_t& c, const aabb_node_t* node, float* min, float* max) {
  for (int a = 0; a < cd_axes; ++a) {
    min[a] = node->lo(a) + c.offset[a] - 1.0f;
    max[a] = node->hi(a) + c.offset[a] + 1.0f;
  }
}

void record_pair(overlap_context_t& c, cd_geo_t* geo, uint32_t mover_id, uint32_t candidate_id) {
  if (c.count < c.capacity) c.pairs[c.count++] = {geo, mover_id, candidate_id};
  // Set even when nothing is stored, as it is the only sign of a hit when the capacity is 0.
  c.hit = true;
}

// Moves a primitive's points through a matrix into local storage and points the record at them.
void move_primitive(cd_primitive_t& pri, const mat_sq_t& m, vec_t* storage) {
  // Only the record's pointers are redirected; the source vertices are left as they are. The
  // storage must outlive the use of the record.
  if (pri.type == cd_pri_sphere) {
    storage[0] = mult_point_matrix(m, *pri.vertices[0]);
    pri.vertices[0] = &storage[0];
    return;
  }
  for (int v = 0; v < 3; ++v) {
    storage[v] = mult_point_matrix(m, *pri.vertices[v]);
    pri.vertices[v] = &storage[v];
  }
}

bool primitives_touch(const cd_primitive_t& a, const cd_primitive_t& b) {
  const bool a_tri = a.type == cd_pri_triangle, b_tri = b.type == cd_pri_triangle;
  const bool a_sph = a.type == cd_pri_sphere, b_sph = b.type == cd_pri_sphere;
  if (a_tri && b_tri)
    return tri_tri_overlap(*a.vertices[0], *a.vertices[1], *a.vertices[2], *b.vertices[0],
                           *b.vertices[1], *b.vertices[2]);
  if (a_tri && b_sph)
    return tri_sphere_overlap(*a.vertices[0], *a.vertices[1], *a.vertices[2], *b.vertices[0],
                              b.sphere_radius());
  if (a_sph && b_tri)
    return tri_sphere_overlap(*b.vertices[0], *b.vertices[1], *b.vertices[2], *a.vertices[0],
                              a.sphere_radius());
  if (a_sph && b_sph)
    return spheres_overlap(*a.vertices[0], a.sphere_radius(), *b.vertices[0], b.sphere_radius());
  // Any pairing other than triangles and spheres counts as not touching.
  return false;
}

// The mover primitive at `position` of the current mover leaf.
const cd_primitive_t& mover_primitive(overlap_context_t& c, int position, uint32_t id,
                                      cd_primitive_t& scratch) {
  // The cache is a filled run from position 0, so positions must be asked for in ascending order
  // without gaps: asking for 2 first would mark 0 and 1 as held. In a mover leaf of 70, positions
  // 0 to 63 are fetched once, 64 to 69 again for each candidate primitive that gets this far. The
  // result may refer to the scratch record, which must then stay alive.
  if (position < c.cached) return c.cache[position];
  cd_primitive_t& pri = position < mover_cache_size ? c.cache[position] : scratch;
  std::memset(&pri, 0, sizeof pri);
  pri.id = id;
  pri.flags = cd_pri_vertices;
  c.mover->get_primitive(&pri, true);
  if (position < mover_cache_size) c.cached = position + 1;
  return pri;
}

void leaves_overlap(overlap_context_t& c, const aabb_node_t* mover_leaf, const float* mmin,
                    const float* mmax, const aabb_node_t* candidate_leaf) {
  // Cached positions belong to one mover leaf; keeping them would test the previous leaf's
  // primitives.
  c.cached = 0;
  const bool mover_collides = (c.mover->shape_flags & cd_shape_pri_collide) != 0;
  const uint16_t candidate_count = candidate_leaf->leaf_count();
  const uint32_t* candidate_ids = candidate_leaf->leaf_ids();
  for (uint16_t ci = 0; ci < candidate_count && !stopped(c); ++ci) {
    cd_primitive_t other{};
    other.id = candidate_ids[ci];
    other.flags = cd_pri_vertices | cd_pri_bounds;
    c.candidate->get_primitive(&other, true);
    if (other.vertex_count <= 0 && other.type != cd_pri_sphere) continue;
    if (!cd_bounds_overlap(other.min, other.max, mmin, mmax)) continue;
    if (mover_collides) {
      ++stats.primitive_tests;
      // pri_collide may replace the geometry and names the primitive itself; this path yields at
      // most one pair per candidate primitive.
      cd_geo_t* geo = c.mover;
      uint32_t id = cd_no_primitive;
      if (c.mover->pri_collide(c.transform, other, &geo, &id)) record_pair(c, geo, id, other.id);
      continue;
    }
    const uint16_t mover_count = mover_leaf->leaf_count();
    const uint32_t* mover_ids = mover_leaf->leaf_ids();
    for (int mi = 0; mi < mover_count && !stopped(c); ++mi) {
      cd_primitive_t scratch;
      // Copied, because moving it below redirects its vertex pointers; the cached record has to
      // stay in the mover's local data for the next candidate primitive.
      cd_primitive_t mover = mover_primitive(c, mi, mover_ids[mi], scratch);
      if (mover.vertex_count <= 0 && mover.type != cd_pri_sphere) continue;
      ++stats.primitive_tests;
      cd_primitive_t theirs = other;
      vec_t storage[3];
      // The primitive of the lower type goes into the other's frame.
      if (mover.type <= theirs.type)
        move_primitive(mover, c.transform.m, storage);
      else
        move_primitive(theirs, c.transform.inv, storage);
      if (primitives_touch(mover, theirs)) record_pair(c, c.mover, mover_ids[mi], other.id);
    }
  }
}

void tree_overlap(overlap_context_t& c, const aabb_node_t* mover_node, const float* given_min,
                  const float* given_max, const aabb_node_t* candidate_node) {
  if (stopped(c)) return;
  float own_min[cd_axes], own_max[cd_axes];
  const float* mmin = given_min;
  const float* mmax = given_max;
  // Null bounds mark a mover node that has just been entered. While only the candidate side
  // descends, the computed bounds are passed on and need no recomputing.
  if (!mmin) {
    mover_bounds(c, mover_node, own_min, own_max);
    mmin = own_min;
    mmax = own_max;
  }
  ++stats.node_tests;
  if (!candidate_node->overlaps(mmin, mmax)) return;
  // The candidate tree is descended to a leaf first, then the mover tree; each step down the mover
  // repeats the bounds test with the child's own box.
  if (!candidate_node->is_leaf()) {
    tree_overlap(c, mover_node, mmin, mmax, candidate_node->left_child());
    tree_overlap(c, mover_node, mmin, mmax, candidate_node->right_child());
  } else if (!mover_node->is_leaf()) {
    tree_overlap(c, mover_node->left_child(), nullptr, nullptr, candidate_node);
    tree_overlap(c, mover_node->right_child(), nullptr, nullptr, candidate_node);
  } else {
    leaves_overlap(c, mover_node, mmin, mmax, candidate_node);
  }
}

}  // namespace

void cd_stats_reset() { stats = {}; }
void cd_stats_get(cd_stats_t* out) {
  if (out) *out = stats;
}

bool cd_geo_ray_first_hit(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                          cd_id_pair_t* out_ids, vec_t* out_point, const uint16_t* exclusions,
                          int exclusion_count, int32_t user) {
  ++stats.ray_calls;
  if (!geo) return false;
  if (!exclusions) exclusion_count = 0;
  cd_bv_query_t query;
  if (!query.begin_segment(geo, start, end, nullptr, user)) {
    query.end();
    return false;
  }
  uint32_t flags = 0;
  if (exclusion_count > 0) flags = cd_pri_material;
  for (int i = 0; i < exclusion_count; ++i)
    if (exclusions[i] == cd_exclude_back_faces || exclusions[i] == cd_exclude_front_faces)
      flags |= cd_pri_plane;
  const vec_t dir = end - start;
  // Lies above the accepted range of t, which ends at 1, and so stands for no hit yet.
  float best = 2.0f;
  uint32_t best_id = cd_no_primitive;
  bool found = false;
  cd_primitive_t pri{};
  pri.flags = flags;
  float t = 0.0f;
  while (query.next(&pri, &t)) {
    bool skip = false;
    for (int i = 0; i < exclusion_count && !skip; ++i) {
      const uint16_t e = exclusions[i];
      if (e == cd_exclude_back_faces || e == cd_exclude_front_faces) {
        if (!(pri.flags & cd_pri_plane)) continue;
        const float facing = pri.plane.x * dir.x + pri.plane.y * dir.y + pri.plane.z * dir.z;
        // A segment going down onto an upward normal gives a negative product, a front face; a
        // product of exactly 0 is excluded by neither entry.
        skip = e == cd_exclude_back_faces ? facing > 0.0f : facing < 0.0f;
      } else {
        skip = (pri.flags & cd_pri_material) && pri.material == static_cast<int32_t>(e);
      }
    }
    // The fetch answers through the flags, so the request is restored before the next one. This
    // must come after the exclusion tests, which read the answer, and before the continue.
    pri.flags = flags;
    if (skip) continue;
    if (!out_ids) {
      query.end();
      return true;
    }
    if (t < best) {
      best = t;
      best_id = pri.id;
    }
  }
  query.end();
  if (best <= 1.0f) {
    // The direction is not normalised, so t is a fraction of the segment: from x 0 to 10, t 0.25
    // gives 2.5.
    if (out_point) *out_point = start + dir * best;
    out_ids->mover_id = cd_no_primitive;
    out_ids->hit_id = best_id;
    found = true;
  }
  return found;
}

int cd_geo_overlap(cd_geo_t* mover, cd_geo_t* candidate, const vec_t& mover_position, int capacity,
                   cd_contact_pair_t* pairs) {
  ++stats.overlap_calls;
  if (!mover || !candidate) return 0;
  if (!pairs) capacity = 0;
  if (candidate->moved) {
    candidate->update_query_frame();
    candidate->moved = 0;
  }
  overlap_context_t context;
  overlap_context_t* c = &context;
  c->candidate = candidate;
  c->mover = mover;
  const vec_t offset = mover_position - candidate->position();
  c->transform.identity();
  c->transform.translate(offset);
  cd_point_axes(offset, c->offset);
  c->pairs = pairs;
  c->capacity = capacity > 0 ? capacity : 0;

  void* mover_cookie = nullptr;
  aabb_node_t* mover_root = mover->get_tree(&mover_cookie);
  if (mover_root) {
    float min[cd_axes], max[cd_axes];
    mover_bounds(*c, mover_root, min, max);
    void* candidate_cookie = nullptr;
    aabb_node_t* candidate_root = candidate->get_tree_for_box(
        &candidate_cookie, {min[0], min[1], min[2]}, {max[0], max[1], max[2]});
    if (candidate_root) tree_overlap(*c, mover_root, min, max, candidate_root);
    candidate->release_tree(&candidate_cookie);
  }
  mover->release_tree(&mover_cookie);
  // A capacity of 0 or below, or null pairs, gives a yes or no answer, 1 or 0.
  const int result = capacity > 0 ? c->count : (c->hit ? 1 : 0);
  return result;
}
