// V-Clip: closest features, closest points and contacts of two convex polyhedra.
//
// Both queries work on cd_polyhedron_t shapes whose planes are ready (compute_planes succeeded)
// and are given the placement of the shapes as matrices in the host's convention (row vectors,
// p' = p * M, translation in row 3; only the affine part is used). Distances are in the units of
// the vertex arrays (centimetres for every caller of the game).
//
// vclip_distance walks from a pair of features (vertex, edge or face of each shape) towards the
// closest pair. The caller keeps the two feature references between queries: a null reference
// starts at the shape's first vertex, and on return both hold the last features reached, so the
// next query after a small move takes a few steps only. Results:
//   > 0       the shapes are apart: the distance of the closest features;
//   |r| <= 1e-6 or 0  the features touch;
//   < 0       penetration: minus the depth of a vertex (or edge point) below the other's face;
//   -1        the walk gave up (cycle after 100 steps, or a shape that is not usable).
// Because -1 is also a possible depth, a caller that must tell a failed walk from a penetration
// passes a vclip_status_t and reads it.
//
// vclip_contacts probes from every vertex of A, every vertex of B and every edge of A for
// features of the other shape closer than a maximum distance and writes up to max_count
// contact records; the caller's array must hold max_count records.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "physics/polyhedron.h"

// How a distance walk ended.
enum class vclip_status_t : int32_t {
  apart = 1,      // closest features confirmed, shapes separated
  contact = 2,    // touching or penetrating features
  face_face = 3,  // started on two faces: the walk ended at once with distance 0
  cycle = -1,     // more than 100 steps ("V-Clip cycle detected -> exiting")
  invalid = -2,   // a shape without ready planes or without features; features untouched
};

// A feature of one shape with its position transformed into the other shape's frame; valid for
// one query. For a vertex only `point` is used, for an edge `tail`, `head` and `direction`.
struct vclip_feature_cache_t {
  const cd_poly_feature_t* feature;
  vec_t point;
  vec_t tail;
  vec_t head;
  vec_t direction;  // head - tail
};

// Closest points of A and B (each in its own shape's frame). a_to_b maps A's frame into B's,
// b_to_a the reverse. feature_a and feature_b are read and written (null: first vertex).
float vclip_distance(const cd_polyhedron_t& a, const mat_sq_t& a_to_b, const cd_polyhedron_t& b,
                     const mat_sq_t& b_to_a, const cd_poly_feature_t*& feature_a,
                     const cd_poly_feature_t*& feature_b, vec_t& point_a, vec_t& point_b,
                     vclip_status_t* status = nullptr);

struct vclip_contact_t {
  vec_t point_a;        // in A's frame
  vec_t point_b;        // in B's frame
  vec_t normal;         // world frame, from B towards A, unit length when it could be normalised
  uint8_t from_vertex;  // 1 when found from a vertex of A
};

// Contacts closer than max_distance between A and B, whose frames are given as matrix pairs
// (local to world, and its inverse). Writes at most max_count records (none when max_count is 0
// or less) and answers how many it wrote.
int vclip_contacts(const cd_polyhedron_t& a, const axial_t& frame_a, const cd_polyhedron_t& b,
                   const axial_t& frame_b, float max_distance, vclip_contact_t* contacts,
                   int max_count);
