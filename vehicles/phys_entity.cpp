// phys_entity_e: the geometry, the owner reference and the damping impact callback.
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "vehicles/vehicle_bases.h"

namespace {
constexpr eng::log_t logger{"phys_entity_e"};
}  // namespace

phys_entity_e::phys_entity_e() { phys_listener_t::flags = 0; }

// An entity destroyed without its level 0 still gives its geometry back.
phys_entity_e::~phys_entity_e() { release_geometry(); }

// Runs from destroy level 0 and again from the destructor. Nulling the pointer makes the second
// call return at once, so the entity gives up its reference only once.
void phys_entity_e::release_geometry() {
  if (!geometry) return;
  // The geometry deletes itself with its last reference.
  if (--geometry->ref_count <= 0) delete geometry;
  geometry = nullptr;
}

// The casts adjust the address to each base part, so the difference is the byte distance from
// entity_t to phys_listener_t inside this object.
int32_t phys_entity_e::listener_offset() const {
  const auto* listener = static_cast<const phys_listener_t*>(this);
  const auto* entity = static_cast<const entity_t*>(this);
  return static_cast<int32_t>(reinterpret_cast<const char*>(listener) -
                              reinterpret_cast<const char*>(entity));
}

float phys_entity_e::frame_time() const {
  return process ? static_cast<float>(process->frame_time) : 0.0f;
}

double phys_entity_e::process_clock() const { return process ? process->running_time : 0.0; }

vec_t* phys_entity_e::get_position_ptr() {
  if (!geometry) {
    logger.error("%s has no collision geometry: no position", name);
    return nullptr;
  }
  return &geometry->state.position;
}

// The owner code is set even without a geometry. The geometry gets the address of the member
// owner, not a copy, so that address must be renewed whenever the object moves.
void phys_entity_e::bind_geometry() {
  owner.code = owner_code_default;
  if (!geometry) return;
  owner.item = item;
  geometry->owner = &owner;
  geometry->owner_item = item;
  geometry->listener_offset = listener_offset();
}

bool phys_entity_e::on_impact(int, vec_t* linear_velocity, vec_t* angular_velocity, void*) {
  // With a frame of 0.02 s, keep is 1 - 0.014 = 0.986. Without a process the frame time is 0 and
  // the velocities stay unchanged.
  const float keep = 1.0f - frame_time() * 0.7f;
  if (linear_velocity) *linear_velocity *= keep;
  if (angular_velocity) *angular_velocity *= keep;
  return true;
}

void phys_entity_e::mem_move(ptrdiff_t delta) {
  object_e::mem_move(delta);
  // owner has moved with the object, so the geometry's old pointer is stale. The listener offset
  // is a distance within the object and stays valid.
  if (geometry) geometry->owner = &owner;
}

const level_list_t* phys_entity_e::get_destroy_list() {
  static const level_list_t zero{0, object_e::get_destroy_list()};
  return &zero;
}

void phys_entity_e::destroy(int level) {
  if (level == 0) release_geometry();
  object_e::destroy(level);
}
