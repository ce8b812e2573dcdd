// The host's UI classes as the module sees them (views, groups). Each view lives in a resource item
// whose children are the items of the views it contains.
#pragma once
#include <cstdint>

#include "engine/host_types.h"

// View flag byte: what kind of view this is.
constexpr uint8_t ui_view_group = 0x80;

class ui_view_t {
 public:
  ui_view_t();
  virtual ~ui_view_t();
  ui_view_t(const ui_view_t&) = delete;
  ui_view_t& operator=(const ui_view_t&) = delete;

  int32_t id = 0;
  uint8_t view_flags = 0;
  c_item_t* item = nullptr;  // the view's own resource item
};

class ui_group_t : public ui_view_t {
 public:
  ui_group_t();
  ~ui_group_t() override;
  // Whether a component found inside the group may be handed out; the base group allows all.
  virtual bool public_component(c_item_t* component);
};
