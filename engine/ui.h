// The host's UI classes as the module sees them (views, groups). Views are entities: scripts and
// ui_spawn_ci create them by registered class name ("ui.window" and "ui.comp.group" are the
// module's names for the host's window and group). Each view lives in its own resource item
// (`entity_t::item`) whose children are the items of the views it contains.
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/host_types.h"

// View flag byte: what kind of view this is.
constexpr uint8_t ui_view_group = 0x80;

class ui_view_t : public entity_t {
 public:
  ui_view_t();
  ~ui_view_t() override;

  const evalue_def_t* get_evalue_root() override;

  // Property table: "id", "layer", then the entity's.
  static const evalue_def_t evd_layer;
  static const evalue_def_t evd_id;

  int32_t id = 0;
  int32_t layer = 0;
  uint8_t view_flags = 0;
};

class ui_group_t : public ui_view_t {
 public:
  ui_group_t();
  ~ui_group_t() override;
  // Whether a component found inside the group may be handed out; the base group allows all.
  virtual bool public_component(c_item_t* component);
};
