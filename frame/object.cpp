// object_e: placement, property table and transform.
#include "frame/object.h"

#include <numbers>

namespace {

constexpr float degrees_per_radian = 180.0f / std::numbers::pi_v<float>;

// Entity flag word bit that marks a placed object.
constexpr uint32_t entity_flag_placed = 0x1;

// Each record names the one before it, so a walk from the root goes useable, rotation, position,
// volume, then entity_t's own table. A new property has to be linked into this chain to be
// reachable from get_evalue_root.
const evalue_def_t volume_def =
    evd<&object_e::placement, &object_placement_t::volume>("volume", &entity_t::evalue_table, 1);
const evalue_def_t position_def =
    evd<&object_e::placement, &object_placement_t::position>("position", &volume_def, 8);
const evalue_def_t rotation_def =
    evd<&object_e::placement, &object_placement_t::rotation>("rotation", &position_def, 1);

}  // namespace

const evalue_def_t object_e::evalue_table = evd<&object_e::useable>("useable", &rotation_def, 1);

object_placement_t::object_placement_t()
    : current_position{},
      position{},
      orientation{},
      reserved{},
      volume(0.0f),
      extra{},
      rotation{0.0f, 1.0f, 0.0f} {}

object_e::object_e() {
  // Replaces the 0 that the object_placement_t constructor has just set.
  placement.volume = 1.0f;
  pending.identity();
  flags |= entity_flag_placed;
  draw_flags |= entity_draw;
}

object_e::~object_e() = default;

const evalue_def_t* object_e::get_evalue_root() { return &evalue_table; }

// Every entity class of the module leaves the editor's value-changed hook empty.
bool object_e::edit_val_changed(const evalue_def_t*, const char*) { return false; }

const char* object_e::get_default_name() { return "object_e"; }

int object_e::init(int level) {
  if (level == -10) placement.current_position = placement.position;
  return entity_t::init(level);
}

// The chain is built back to front, giving -10, 10, then entity_t's levels. The nodes are function
// statics, so the returned pointer stays valid and entity_t's list is fetched once.
const level_list_t* object_e::get_init_list() {
  static const level_list_t ten{10, entity_t::get_init_list()};
  static const level_list_t minus_ten{-10, &ten};
  return &minus_ten;
}

void object_e::get_transform(mat_sq_t& world, mat_sq_t& inverse) {
  axial_t axial;
  axial.identity();
  axial.translate(placement.position);
  // An orientation component of pi/2, for example, becomes 90 degrees here.
  axial.rotate(placement.orientation * degrees_per_radian);
  if (pending_set) {
    // Matrix and inverse are multiplied in together so that both results describe the same
    // transform. Clearing the flag afterwards means a second call yields position and orientation
    // alone.
    axial.mult(pending.m, pending.inv);
    pending.identity();
    pending_set = 0;
  }
  world = axial.m;
  inverse = axial.inv;
}

// The inverse is taken as given, so the caller must pass the true inverse of matrix. A second call
// before get_transform replaces the first rather than combining with it.
void object_e::set_pending_transform(const mat_sq_t& matrix, const mat_sq_t& inverse) {
  pending.m = matrix;
  pending.inv = inverse;
  pending_set = 1;
}
