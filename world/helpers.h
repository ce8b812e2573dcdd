// Editor helpers: placed entities that mark a place and a volume and carry a free text. They do
// nothing at run time; the map editor draws them. helper_base_e is the base (from the host's
// entity_t, not object_e); "helpers.box_helper" (box_helper_e) is an axis-aligned box drawn as a
// wire frame of twelve lines.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/entity.h"

class helper_base_e : public entity_t {
 public:
  helper_base_e();
  ~helper_base_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "helper"

  static const evalue_def_t evalue_table;  // the root record, "text"

  vec_t position{0.0f, 0.0f, 0.0f};          // cm: the centre
  vec_t size{0.0f, 0.0f, 0.0f};              // cm: full extent along x, y and z
  vec_t draw_color{128.0f, 128.0f, 128.0f};  // each component x 255 when drawn, limited to 255
  dstring_t text;
  uint8_t text_changed = 0;
};

class box_helper_e : public helper_base_e {
 public:
  static constexpr int line_count = 12;
  static constexpr int point_count = 2 * line_count;

  box_helper_e();
  ~box_helper_e() override;

  const char* get_default_name() override;  // "dummy_box"
  const char* get_class_name() { return "helpers.box_helper"; }
  // Header {1, 0, 12, colour} and the 24 points, two per line: the face at the low z (corners
  // 0-1, 1-3, 3-2, 2-0), the face at the high z (4-5, 5-7, 7-6, 6-4), then 0-4, 1-5, 2-6, 3-7;
  // corner i takes the high x with bit 0 of i, the high y with bit 1, the high z with bit 2.
  // Answers 1; 0 (nothing written) when the header is missing or fewer than 24 points fit.
  int edit_draw(edit_draw_header_t* header, vec_t* points, int capacity) override;
};

// The packed colour (red lowest) of three components that are multiplied by 255, rounded and
// limited to 0..255 each.
uint32_t helper_pack_colour(const vec_t& colour);
