// The two sides of a vehicle contact as convex polyhedra placed in the world, and the impulse
// arithmetic the vehicles' contact callbacks share (vehicles/vehicle_contact.cpp, the traffic).
#pragma once
#include "engine/math.h"
#include "physics/physics.h"

// A polyhedron placed in the world.
struct contact_shape_t {
  const cd_polyhedron_t* polyhedron = nullptr;
  axial_t frame;
  bool triangle = false;  // the shared triangle: vertices in the query frame, not the body frame
};

// The transform of a position and an orientation.
axial_t contact_frame(const vec_t& position, const quat_t& orientation);
// The other side of a hit: the top geometry's own polyhedron, or the hit primitive in the actors'
// shared triangle (no polyhedron when neither can be had).
contact_shape_t contact_other_shape(const cd_hit_t& hit, cd_geo_t& top);
// A point of the other side's polyhedron in its body's frame.
vec_t contact_body_point(const contact_shape_t& shape, const cd_geo_t& top, const vec_t& point);
// The body's share of an impulse denominator for a unit normal n at lever arm r (world):
// inverse mass + n . ((I^-1 (r x n)) x r), with the world inverse inertia.
float contact_impulse_term(const rigid_body_t& body, const vec_t& r, const vec_t& n);
