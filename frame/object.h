// object_e: the common base of every entity with a place in the world (controllers, vehicles,
// editor cameras, particles, decals, world entities, sound emitters, helpers).
//
// Units: centimetres; the orientation is kept in radians and converted to the host's degrees
// when the transform is built. Properties (scripts, editor, state copies): "useable", "rotation",
// "position", "volume", then the entity's own "name". Init levels -10 and 10: at -10 the current
// position starts at the property position; later changes of the property do not move it.
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/math.h"

struct object_placement_t {
  object_placement_t();

  vec_t current_position;  // cm; where the object is now (vehicles overwrite it every frame)
  vec_t position;          // cm; the property "position"
  vec_t orientation;       // radians; used by the transform
  uint32_t reserved[3];    // 0
  float volume;            // the property "volume"
  // 0 after construction (entity memory comes from the engine allocator unset); derived classes
  // use them (particle systems keep their batch radius in the first).
  float extra[9];
  vec_t rotation;  // the property "rotation"
};

class object_e : public entity_t {
 public:
  object_e();
  ~object_e() override;

  const evalue_def_t* get_evalue_root() override;
  bool edit_val_changed(const evalue_def_t* property, const char* text) override;
  const char* get_default_name() override;
  int init(int level) override;
  const level_list_t* get_init_list() override;

  // The world matrix and its inverse: translation by position, rotation by orientation, then a
  // pending transform when one is set (consumed by this call).
  virtual void get_transform(mat_sq_t& world, mat_sq_t& inverse);

  // Puts an extra transform (applied before position and orientation) into the next
  // get_transform.
  void set_pending_transform(const mat_sq_t& matrix, const mat_sq_t& inverse);

  static const evalue_def_t evalue_table;  // the root record, "useable"

  object_placement_t placement;
  uint32_t reserved_a = 0;
  bool useable = false;
  // Presets read by derived classes (their meaning is given there).
  float presets[6] = {240.0f, 60.0f, 60.0f, 120.0f, 120.0f, 120.0f};
  uint32_t reserved_b = 0;
  uint8_t reserved_c = 0;
  uint32_t reserved_d = 3;
  uint32_t reserved_e[3] = {};
  axial_t pending;          // identity unless pending_set
  uint8_t pending_set = 0;  // set by derived classes after writing pending
};
