// phys_actor_e: the rigid body, the hit timer and the shared two-sided triangle.
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/physics.h"
#include "vehicles/vehicle_bases.h"

namespace {
constexpr eng::log_t logger{"phys_actor_e"};

// One triangle for all actors, closed from both sides so that V-Clip can treat it as a convex
// polyhedron: faces (0, 1, 2) and (0, 2, 1) over three vertices rewritten per contact.
struct shared_triangle_t {
  vec_t vertices[3] = {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 100.0f}};
  cd_polyhedron_t polyhedron;
};
shared_triangle_t* triangle = nullptr;
int32_t instances = 0;

void create_triangle() {
  triangle = new (std::nothrow) shared_triangle_t;
  if (!triangle) {
    logger.error("no memory for the shared triangle");
    return;
  }
  static const int32_t faces[6] = {0, 1, 2, 0, 2, 1};
  triangle->polyhedron.set_vertices(triangle->vertices);
  triangle->polyhedron.add_faces(faces, 3, 2);
  triangle->polyhedron.compute_planes();
}

}  // namespace

cd_polyhedron_t* phys_actor_e::shared_triangle() {
  return triangle ? &triangle->polyhedron : nullptr;
}
vec_t* phys_actor_e::shared_triangle_vertices() { return triangle ? triangle->vertices : nullptr; }
int32_t phys_actor_e::instance_count() { return instances; }

phys_actor_e::phys_actor_e() = default;

// An actor destroyed without its level 0 still frees its body and leaves the count.
phys_actor_e::~phys_actor_e() { release_body(); }

void phys_actor_e::release_body() {
  delete body;
  body = nullptr;
  if (!counted_) return;
  counted_ = false;
  if (--instances == 0) {
    delete triangle;
    triangle = nullptr;
  }
}

const level_list_t* phys_actor_e::get_init_list() {
  static const level_list_t zero{0, phys_entity_e::get_init_list()};
  return &zero;
}

const level_list_t* phys_actor_e::get_destroy_list() {
  static const level_list_t zero{0, phys_entity_e::get_destroy_list()};
  return &zero;
}

int phys_actor_e::init(int level) {
  const int result = phys_entity_e::init(level);
  if (result != 0 || level != 0) return result;
  owner.item = item;
  if (!counted_) {
    counted_ = true;
    if (instances++ == 0) create_triangle();
  }
  return 0;
}

void phys_actor_e::destroy(int level) {
  if (level == 0) release_body();
  phys_entity_e::destroy(level);
}

void phys_actor_e::bind_geometry() {
  phys_entity_e::bind_geometry();
  if (body && geometry) body->attach_geom(geometry);
}

void phys_actor_e::handler() {
  const float dt = frame_time();
  if (hit_timer < 0.0f)
    hit = false;
  else
    hit_timer -= dt;
  if (body && geometry && moved) {
    placement.current_position = geometry->position();
    moved = false;
  }
}

void phys_actor_e::on_contact(const cd_hit_t*, int) {
  hit = true;
  hit_timer = 2.0f;
}

bool phys_actor_e::user_clip(const vec_t*, const quat_t*) {
  moved = true;
  return false;
}

bool phys_actor_e::on_impact(int, vec_t*, vec_t*, void*) { return false; }
