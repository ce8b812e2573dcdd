// Queries of one pair of things: where a segment first hits a geometry, and which primitives of a
// moving geometry placed at a position overlap which primitives of another geometry. Both walk the
// geometries' trees; the four collision statistics counters count their work for the physics
// step's reports. Single-threaded, like the whole physics.
#pragma once
#include <cstdint>

#include "physics/cd_geo.h"

// Exclusion list entries of a ray besides material ids: skip back faces (normal along the ray) or
// front faces (normal against it).
constexpr uint16_t cd_exclude_back_faces = 0xffff;
constexpr uint16_t cd_exclude_front_faces = 0xfffe;

// The primitives of a ray hit: the mover side is always cd_no_primitive for rays.
struct cd_id_pair_t {
  uint32_t mover_id;
  uint32_t hit_id;
};

// One overlapping pair: the mover-side geometry (the mover, or the child that a compound mover's
// pri_collide names), its primitive and the candidate's primitive.
struct cd_contact_pair_t {
  cd_geo_t* mover;
  uint32_t mover_id;
  uint32_t candidate_id;
};

struct cd_stats_t {
  uint32_t overlap_calls;
  uint32_t ray_calls;
  uint32_t node_tests;
  uint32_t primitive_tests;
};
void cd_stats_reset();
void cd_stats_get(cd_stats_t* out);

// The segment start -> end (world) against the geometry's primitives. Primitives whose material is
// in the exclusion list, or whose facing an 0xffff / 0xfffe entry excludes, are passed through.
// Without out_ids any hit answers true at once; with them the nearest hit (t <= 1) is found and
// its point (world) and primitive written. `user` reaches the geometry's segment test.
bool cd_geo_ray_first_hit(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                          cd_id_pair_t* out_ids, vec_t* out_point, const uint16_t* exclusions,
                          int exclusion_count, int32_t user);

// The mover's primitives (its local data placed at mover_position) against the candidate's. With a
// capacity above 0 writes up to that many pairs and answers their number; with capacity 0 answers
// 1 at the first overlapping pair, else 0.
int cd_geo_overlap(cd_geo_t* mover, cd_geo_t* candidate, const vec_t& mover_position, int capacity,
                   cd_contact_pair_t* pairs);

// How deep geometry a reaches into geometry b: the shortest distance (cm) that would part them,
// found over separating axes (the face normals of both and the cross products of their edges).
// a stands at `offset` from b's position (a's position minus b's, so that the depth keeps its
// precision far from the origin) turned by `orientation`; b stands at its own pose. Each geometry
// is measured by its convex polyhedron, a compound by those of its children (the deepest pair
// counts). 0 when they are apart or only touch; -1 when either has no polyhedron to measure.
float cd_geo_penetration(cd_geo_t* a, const vec_t& offset, const quat_t& orientation, cd_geo_t* b);
