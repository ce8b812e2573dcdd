/*
 * Computes ground heights beside a road by mixing the edge's own scaled profile and noise with the
 * profile of whatever joins its ends. set_profiles loads the edge's own sides and clears the end
 * state, so it has to run before find_neighbours fills that state in. For a given step, blend_side
 * turns the ends into a mode and a weight per side, which blended_height reads when a point is
 * asked for. The end transition is counted back from section_count, so that must be set before the
 * first blend.
 */
#include "road/collision/profile.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/collision/terrain_noise.h"

namespace {
constexpr eng::log_t logger{"segment_slot_t"};

// Stands in for a terrain profile record that the edge names but the segment server lacks.
const float flat_profile[profile_points] = {};

constexpr float noise_amplitudes[3] = {200.0f, 100.0f, 0.0f};
constexpr profile_transition_t transitions[3] = {{16, 8, 0.3125f}, {8, 4, 0.625f}, {4, 2, 0.5f}};

// Edge flag word bits (kind-field slot 14).
uint32_t left_noise_bits(uint32_t flags) { return flags >> 4 & 3u; }
// Each field is two bits wide and can therefore hold 3, which the table lookups below have to
// catch. Flags 0x2100, for example, give right noise 1 and left transition 2.
uint32_t right_noise_bits(uint32_t flags) { return flags >> 8 & 3u; }
uint32_t left_transition_bits(uint32_t flags) { return flags >> 12 & 3u; }
uint32_t right_transition_bits(uint32_t flags) { return flags >> 16 & 3u; }

// The result is not null even for a missing record. A non-null end profile is what switches the
// end blend on, so a following road with a missing record still blends, towards flat ground plus
// its noise.
const float* side_profile(const profile_source_t& source, int32_t index) {
  const float* heights = source.terrain_profile(index);
  if (heights) return heights;
  logger.error("terrain profile %d does not exist; the ground stays flat", index);
  return flat_profile;
}

profile_side_t read_side(const profile_source_t& source, const map_edge_t& edge, int profile_slot,
                         int coefficient_slot, uint32_t noise_bits) {
  profile_side_t side;
  side.profile = side_profile(source, edge.fields[profile_slot]);
  side.coefficient = map_edge_field_float(edge, coefficient_slot);
  side.noise_amplitude = profile_noise_amplitude(noise_bits);
  return side;
}

// Noise of terrain point p on one side; the three points next to the road get half of it.
float point_noise(int32_t row, int32_t point, float amplitude) {
  float n = terrain_noise_row(row, point) * amplitude;
  return point <= 3 ? n * 0.5f : n;
}

int32_t wrapped(int32_t v, int32_t size) {
  // The remainder keeps the sign of v, so -1 with size 4 gives -1 here and 3 after the correction.
  // The size must be positive; junction_profiles checks that before calling.
  int32_t m = v % size;
  return m < 0 ? m + size : m;
}

}  // namespace

float profile_noise_amplitude(uint32_t bits) {
  if (bits < 3) return noise_amplitudes[bits];
  logger.error("noise power %u is not 0, 1 or 2; taken as full", bits);
  return noise_amplitudes[0];
}

profile_transition_t profile_transition(uint32_t bits) {
  if (bits < 3) return transitions[bits];
  logger.error("transition %u is not 0, 1 or 2; taken as sixteen steps", bits);
  return transitions[0];
}

float profile_blend_weight(int32_t step, const profile_transition_t& transition) {
  if (step == 0) return 0.0f;
  if (step >= transition.length - 1) return 1.0f;
  // With length 16 and midpoint 8, step 8 weighs 0.5, step 11 about 0.95, and step 12 computes to
  // 0.982, which becomes 1.
  float w = 1.0f / (1.0f + std::exp(-static_cast<float>(step - transition.midpoint)));
  return w > 0.98f ? 1.0f : w;
}

int32_t segment_slot_t::set_piece_count(int32_t size, int32_t sections) {
  if (size < 0) size = 0;
  int32_t pieces = size / profile_piece_bytes + 1;
  // Rounding the steps up can leave the last pieces empty. With 170,000 bytes and 6 sections,
  // pieces starts at 4 and steps is 2; three pieces already cover all 6, so the loop drops one.
  int32_t steps = (sections > 0 ? sections : 0) / pieces + 1;
  // Fewest pieces of `steps` steps that still cover every section; never none.
  while (pieces > 1 && static_cast<int64_t>(pieces - 1) * steps >= sections) --pieces;
  piece_count = pieces;
  return steps;
}

void segment_slot_t::set_profiles(const profile_source_t& source, const map_edge_t& edge) {
  const uint32_t flags = static_cast<uint32_t>(edge.fields[map_field_flags]);
  left = read_side(source, edge, map_field_left_profile, map_field_left_coefficient,
                   left_noise_bits(flags));
  right = read_side(source, edge, map_field_right_profile, map_field_right_coefficient,
                    right_noise_bits(flags));
  // Clearing the ends keeps a reused slot from blending into its previous edge's neighbours, since
  // find_neighbours writes only the ends it can resolve.
  end_left = {};
  end_right = {};
  end_noise_row = profile_junction_row;
  start_first = nullptr;
  start_second = nullptr;
  noise_row = edge.noise_row - 1;
  left_transition = profile_transition(left_transition_bits(flags));
  right_transition = profile_transition(right_transition_bits(flags));
  left_blend = {};
  right_blend = {};
}

void segment_slot_t::set_end_road_neighbour(const profile_source_t& source,
                                            const map_edge_t& road) {
  const uint32_t flags = static_cast<uint32_t>(road.fields[map_field_flags]);
  end_left = read_side(source, road, map_field_left_profile, map_field_left_coefficient,
                       left_noise_bits(flags));
  end_right = read_side(source, road, map_field_right_profile, map_field_right_coefficient,
                        right_noise_bits(flags));
  // Not lowered by one as in set_profiles: this is the row the following road has after its first
  // next_step, so both edges meet on the same noise.
  end_noise_row = road.noise_row;
}

void segment_slot_t::set_start_neighbour(const float* first, const float* second) {
  start_first = first;
  start_second = second;
}

void segment_slot_t::set_end_junction_neighbour(const float* first, const float* second) {
  // First goes left and second right here, whereas blended_height crosses the pair over for a
  // junction at the start.
  end_left = {first, 1.0f, 0.0f};
  end_right = {second, 1.0f, 0.0f};
  end_noise_row = profile_junction_row;
}

bool segment_slot_t::junction_profiles(const profile_source_t& source, int32_t junction_index,
                                       int32_t node_index, const float** first,
                                       const float** second) const {
  const map_edge_t* junction = source.edge(junction_index);
  if (!junction) {
    logger.error("node %d names junction edge %d, which does not exist", node_index,
                 junction_index);
    return false;
  }
  int32_t slot = 0;
  while (slot < 4 && junction->node[slot] != node_index) ++slot;
  if (slot == 4) {
    logger.error("junction edge %d does not list node %d; no blending there", junction_index,
                 node_index);
    return false;
  }
  const int32_t count = source.junction_node_count(*junction);
  if (count <= 0) {
    logger.error("junction edge %d has no definition with nodes; no blending there",
                 junction_index);
    return false;
  }
  // The edge's node slots are rotated against the definition's nodes by the origin: origin 3, slot
  // 2 and 4 nodes give definition node 1. The inner wrap brings a negative or too large origin
  // into range before the slot is added.
  const int32_t def_node =
      wrapped(wrapped(junction->fields[map_field_origin], count) + slot, count);
  *first = source.junction_profile(*junction, def_node, 0);
  *second = source.junction_profile(*junction, def_node, 1);
  return true;
}

void segment_slot_t::find_neighbours(const profile_source_t& source, int32_t start_node,
                                     int32_t end_node) {
  const map_node_t* start = source.node(start_node);
  const map_node_t* end = source.node(end_node);
  if (!start || !end) {
    logger.error("edge nodes %d and %d are not both in the map; no blending", start_node, end_node);
    return;
  }
  // Only a junction behind the edge matters. A joint with a road behind is smoothed by that road's
  // own end transition.
  if (const map_edge_t* back = source.edge(start->back_edge);
      back && map_edge_is_junction(back->kind)) {
    const float* first = nullptr;
    const float* second = nullptr;
    if (junction_profiles(source, start->back_edge, start_node, &first, &second))
      set_start_neighbour(first, second);
  }
  const map_edge_t* forward = source.edge(end->forward_edge);
  if (!forward) return;
  if (map_edge_is_junction(forward->kind)) {
    const float* first = nullptr;
    const float* second = nullptr;
    if (junction_profiles(source, end->forward_edge, end_node, &first, &second))
      set_end_junction_neighbour(first, second);
  } else if (forward->kind == map_edge_road) {
    set_end_road_neighbour(source, *forward);
  }
}

void segment_slot_t::blend_side(int32_t step, const profile_transition_t& transition,
                                const profile_side_t& end, profile_blend_t& blend) const {
  blend.weight = 1.0f;
  // The step is left as it was in this mode, because blended_height returns the own height without
  // using the weight.
  blend.mode = profile_blend_own;
  if (start_first && start_second && step < transition.length) {
    blend.mode = profile_blend_start;
    blend.step = step;
    blend.weight = profile_blend_weight(step, transition);
  }
  // On a short edge the end transition overlaps the start one; the end wins.
  const int32_t end_start = section_count - transition.length;
  // With 20 sections and length 16, the end blend starts at step 4 and replaces the start blend
  // from there. With 10 sections end_start is -6, so step 0 already enters the transition at its
  // step 6.
  if (end.profile && step >= end_start) {
    blend.mode =
        end_noise_row != profile_junction_row ? profile_blend_road : profile_blend_junction;
    blend.step = step - end_start;
    blend.weight = profile_blend_weight(blend.step, transition);
  }
}

void segment_slot_t::update_blend(int32_t step) {
  blend_side(step, left_transition, end_left, left_blend);
  blend_side(step, right_transition, end_right, right_blend);
}

void segment_slot_t::next_step(int32_t step) {
  // Call this once per step and in order, since every call moves the noise row; update_blend alone
  // can be repeated freely.
  noise_row += 1;
  update_blend(step);
}

float segment_slot_t::side_height(int side, int32_t row, int32_t point, int32_t next) const {
  return blended_height(side, side ? right_blend : left_blend, row, point, next);
}

float segment_slot_t::step_profile_height(bool right_side, int32_t step, int32_t row, int32_t point,
                                          int32_t next) const {
  // A local blend keeps left_blend and right_blend intact, but the slot must still hold the edge's
  // section count, transitions and end profiles.
  profile_blend_t blend;
  if (right_side)
    blend_side(step, right_transition, end_right, blend);
  else
    blend_side(step, left_transition, end_left, blend);
  return blended_height(right_side ? 1 : 0, blend, row, point, next);
}

float segment_slot_t::blended_height(int side, const profile_blend_t& blend, int32_t row,
                                     int32_t point, int32_t next) const {
  if (point < 1 || point > profile_points) {
    logger.error("terrain point %d is not 1 to %d", point, profile_points);
    return 0.0f;
  }
  const profile_side_t& own_side = side ? right : left;
  const profile_side_t& end_side = side ? end_right : end_left;
  const profile_transition_t& transition = side ? right_transition : left_transition;
  // The junction's profiles are seen from the junction: its second profile lies on our left.
  const float* start_profile = side ? start_first : start_second;
  const int32_t i = point - 1;

  const float* own_profile = own_side.profile ? own_side.profile : flat_profile;
  const float own =
      own_profile[i] * own_side.coefficient + point_noise(row, point, own_side.noise_amplitude);
  // The far end takes the weight the next step will have at its near end, so within one transition
  // adjoining steps share the same height.
  const float w = next ? profile_blend_weight(blend.step + 1, transition) : blend.weight;
  switch (blend.mode) {
    case profile_blend_own:
      return own;
    case profile_blend_start:
      // Here the weight belongs to the own profile, growing from 0 at the junction to 1. In the
      // two end modes it belongs to the neighbour instead.
      return start_profile ? w * own + (1.0f - w) * start_profile[i] : own;
    case profile_blend_junction:
      return end_side.profile ? (1.0f - w) * own + w * end_side.profile[i] : own;
    case profile_blend_road:
      if (!end_side.profile) return own;
      // The neighbour's noise stays on its one fixed row through the whole transition, while the
      // own noise follows the row passed in.
      return (1.0f - w) * own + w * (point_noise(end_noise_row, point, end_side.noise_amplitude) +
                                     end_side.profile[i] * end_side.coefficient);
    default:
      return 0.0f;
  }
}

float segment_slot_t::left_profile_height(int32_t row, int32_t point, int32_t next) const {
  return side_height(0, row, point, next);
}

float segment_slot_t::right_profile_height(int32_t row, int32_t point, int32_t next) const {
  return side_height(1, row, point, next);
}
