// Editor helpers.
#include "world/helpers.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/registry.h"
#include "world/world.h"

namespace {

// Publishes the editable values of placed marker entities and turns a box helper into line points
// for the editor. The value records form a chain from text through draw_color, size and position
// to the host entity's own table, so the root returned by get_evalue_root reaches them all.
// edit_draw works out the box from position and size on each call and keeps nothing between calls.
constexpr uint32_t helper_entity_flag = 0x8;

// Corner pairs of the twelve lines.
constexpr int box_lines[box_helper_e::line_count][2] = {
    {0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

const evalue_def_t position_def =
    evd<&helper_base_e::position>("position", &entity_t::evalue_table);
const evalue_def_t size_def = evd<&helper_base_e::size>("size", &position_def);
const evalue_def_t draw_color_def = evd<&helper_base_e::draw_color>("draw_color", &size_def);

uint32_t channel(float component) {
  const float scaled = component * 255.0f;
  // A component of 0.5 scales to 127.5 and rounds to 128, while the default draw_color of 128
  // scales to 32640 and ends at 255, so a default helper is drawn white. Both limits are tested
  // before the cast, which therefore stays in range.
  if (!(scaled > 0.0f)) return 0;  // also NaN
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(std::lround(scaled));
}

}  // namespace

const evalue_def_t helper_base_e::evalue_table =
    evd<&helper_base_e::text>("text", &draw_color_def).changes<&helper_base_e::text_changed>();

constinit const module_class_t box_helper_class =
    module_class<box_helper_e, module_hooks_lock, module_hooks_unlock>("helpers.box_helper", 1);

uint32_t helper_pack_colour(const vec_t& colour) {
  return channel(colour.x) | channel(colour.y) << 8 | channel(colour.z) << 16;
}

helper_base_e::helper_base_e() {
  text.set("");
  flags |= helper_entity_flag;
  text_changed = 0;
}

helper_base_e::~helper_base_e() = default;

const evalue_def_t* helper_base_e::get_evalue_root() { return &evalue_table; }
const char* helper_base_e::get_default_name() { return "helper"; }

box_helper_e::box_helper_e() { size = {100.0f, 100.0f, 100.0f}; }
box_helper_e::~box_helper_e() = default;

const char* box_helper_e::get_default_name() { return "dummy_box"; }

int box_helper_e::edit_draw(edit_draw_header_t* header, vec_t* points, int capacity) {
  if (!header || !points || capacity < point_count) {
    eng::log_t{name}.error("the editor offered room for %d of the box's %d points", capacity,
                           point_count);
    return 0;
  }
  // Position is the centre: the default size of 100 at the origin gives corners from -50 to 50,
  // and corner 5 (bits 0 and 2) is {50, -50, 50}.
  const vec_t half = size * 0.5f;
  const vec_t lo = position - half, hi = position + half;
  vec_t corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  *header = {1, 0, line_count, helper_pack_colour(draw_color)};
  for (int l = 0; l < line_count; ++l) {
    points[2 * l] = corners[box_lines[l][0]];
    points[2 * l + 1] = corners[box_lines[l][1]];
  }
  return 1;
}
