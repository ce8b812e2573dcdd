// Terrain cross-section profile of a road edge: the ground heights beside the road.
//
// A road edge is built as a strip of cross-section steps along its curve. Each step carries up
// to 32 terrain points on the left and on the right; their heights (cm, relative to the road's
// border) come from the terrain profile record chosen for that side, times the side's profile
// coefficient, plus the terrain noise of the step's noise row. At the edge's ends the heights
// blend over a transition of 16, 8 or 4 steps into the profile of what the edge joins: the
// junction node it starts or ends at, or the road that follows it, so neighbouring pieces meet
// without a step.
//
// segment_slot_t is the base of the render segment slot and of the road collision sub-segment:
// both builders drive it the same way (set_profiles, find_neighbours, set_piece_count, then per
// step next_step and the height functions), so the ground that is drawn and the ground that is
// driven on agree. The profile pointers point straight into the segment server's records;
// nothing is copied per step.
#pragma once
#include <cstdint>

#include "engine/math_types.h"
#include "road/map_records.h"

// Heights per terrain profile and per junction node profile.
constexpr int32_t profile_points = 32;
// Largest vertex and index data (bytes) of one mesh piece: 32 bytes a vertex, 2 an index, so a
// piece fits 16-bit indices and one 65,536-byte pool block.
constexpr int32_t profile_piece_bytes = 55296;
// End neighbour noise row of an edge that ends at a junction node.
constexpr int32_t profile_junction_row = -666666666;

// What the profile reads of the segment server and of the road map. The controller supplies it
// over its own records; tests supply plain arrays.
class profile_source_t {
 public:
  virtual ~profile_source_t() = default;
  // The 32 heights of terrain profile record `index`; null when there is no such record.
  virtual const float* terrain_profile(int32_t index) const = 0;
  // Road map records by index; null when out of range.
  virtual const map_node_t* node(int32_t index) const = 0;
  virtual const map_edge_t* edge(int32_t index) const = 0;
  // Node count of the fork, cross or prefab definition of a junction edge; 0 when it has none.
  virtual int32_t junction_node_count(const map_edge_t& edge) const = 0;
  // First (which 0) or second (which 1) 32-height profile of definition node `node`.
  virtual const float* junction_profile(const map_edge_t& edge, int32_t node,
                                        int32_t which) const = 0;
};

// One side's terrain: profile heights, their scale and the noise amplitude (cm).
struct profile_side_t {
  const float* profile = nullptr;
  float coefficient = 0.0f;
  float noise_amplitude = 0.0f;
};

// Blend transition at an edge's ends: its length in steps, the logistic midpoint, and a factor
// kept with it (no operation here reads it).
struct profile_transition_t {
  int32_t length = 16;
  int32_t midpoint = 8;
  float factor = 0.3125f;
};

enum profile_blend_mode_t : int32_t {
  profile_blend_own = 0,       // own profile only
  profile_blend_start = 1,     // from the start junction's profile into the own one
  profile_blend_junction = 2,  // from the own profile into the end junction's profile
  profile_blend_road = 3,      // from the own profile into the following road's profile
};

struct profile_blend_t {
  int32_t step = -1;  // step index within the transition; -1 before any
  float weight = 1.0f;
  int32_t mode = profile_blend_own;
};

// Noise amplitude (cm) of the noise power bits: 0 full 200, 1 half 100, 2 none.
float profile_noise_amplitude(uint32_t bits);
// Transition of the transition bits: 0 sixteen, 1 eight, 2 four steps.
profile_transition_t profile_transition(uint32_t bits);
// Logistic weight of transition step s: 0 at s = 0, 1 from s = length - 1 on, else
// 1 / (1 + e^-(s - midpoint)) taken as 1 above 0.98.
float profile_blend_weight(int32_t step, const profile_transition_t& transition);

class segment_slot_t {
 public:
  segment_slot_t() = default;
  virtual ~segment_slot_t() = default;

  // Splits an edge of `sections` steps whose data takes `size` bytes into pieces of at most
  // profile_piece_bytes; stores the piece count and answers the steps per piece. Consecutive
  // pieces share their boundary cross-section. Always at least one piece.
  int32_t set_piece_count(int32_t size, int32_t sections);

  // Own profiles, coefficients, noise amplitudes and transitions of a road edge; clears both
  // neighbours; the current noise row becomes the edge's noise row - 1 (next_step advances it
  // before the first step).
  void set_profiles(const profile_source_t& source, const map_edge_t& edge);
  // The edge ends in a road: blend into that road's own profiles and noise.
  void set_end_road_neighbour(const profile_source_t& source, const map_edge_t& road);
  // The edge starts at a junction node: its first and second profiles (seen from the junction).
  void set_start_neighbour(const float* first, const float* second);
  // The edge ends at a junction node: blend left into its first and right into its second
  // profile, both unscaled and without noise.
  void set_end_junction_neighbour(const float* first, const float* second);
  // Finds what the edge from `start_node` to `end_node` joins at both ends. A city road at the
  // end changes nothing.
  void find_neighbours(const profile_source_t& source, int32_t start_node, int32_t end_node);

  // Blend state of both sides for cross-section step `step`.
  void update_blend(int32_t step);
  // Advances the current noise row by one, then update_blend(step).
  void next_step(int32_t step);

  // Height (cm) of terrain point 1 .. 32 with noise row `row`; `next` non-zero uses the blend
  // weight of the following step (the far end of the current step). A point outside 1 .. 32
  // answers 0 with a log line.
  float left_profile_height(int32_t row, int32_t point, int32_t next) const;
  float right_profile_height(int32_t row, int32_t point, int32_t next) const;
  // The same height as a finished build laid it in cross-section step `step` (its near end, or
  // its far end with `next` non-zero) with that step's blend, without touching the slot's own
  // blend state: the map editor reads the ground beside a built road this way.
  float step_profile_height(bool right_side, int32_t step, int32_t row, int32_t point,
                            int32_t next) const;

  int32_t section_count = 0;  // cross-section steps of the edge; the builder sets it
  int32_t piece_count = 0;
  int32_t edge_index = -1;  // -1: the slot is free
  vec_t origin{};
  uint8_t in_use = 0;
  void* lru_node = nullptr;  // the slot's node in its owner's least-recently-used list

  profile_side_t left;
  profile_side_t right;
  int32_t end_noise_row = profile_junction_row;
  profile_side_t end_left;  // profile null: no end neighbour on that side
  profile_side_t end_right;
  const float* start_first = nullptr;  // null: the edge does not start at a junction
  const float* start_second = nullptr;
  int32_t noise_row = 0;  // current noise row
  profile_transition_t left_transition;
  profile_transition_t right_transition;
  profile_blend_t left_blend;
  profile_blend_t right_blend;

 private:
  // Side 0 left, 1 right.
  float side_height(int side, int32_t row, int32_t point, int32_t next) const;
  float blended_height(int side, const profile_blend_t& blend, int32_t row, int32_t point,
                       int32_t next) const;
  void blend_side(int32_t step, const profile_transition_t& transition, const profile_side_t& end,
                  profile_blend_t& blend) const;
  // The two profiles of the junction edge `junction_index` at its node `node_index`; false
  // (with a log line) when the junction or its definition does not know that node.
  bool junction_profiles(const profile_source_t& source, int32_t junction_index, int32_t node_index,
                         const float** first, const float** second) const;
};
