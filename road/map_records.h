// The road map records: nodes, aux nodes, edges of five kinds, aux edges, signs, stamps, city
// blocks, free items and misc items. Records refer to each other by index into their arrays,
// never by pointer; -1 means none in every index field unless the field says otherwise.
//
// Positions are world centimetres, y up; the horizontal plane is x and z. Every stored field is a
// 32-bit little-endian word. The structs below are the in-memory records: the stored fields in
// their stored order plus a few run-time fields, laid out naturally for this machine. Reading and
// writing go field by field through map_io_* (below), never through the struct's bytes; the
// `*_file_size` constants are the stored sizes, checked at compile time against the field lists.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/math_types.h"

// Five-axis bounds: minima and maxima over x, y, z, (x+z)/2 and (x-z)/2, compared inclusively.
enum map_axis_t : int {
  map_axis_x,
  map_axis_y,
  map_axis_z,
  map_axis_xpz,
  map_axis_xmz,
  map_axis_count
};

// Bounds of an empty box: growing it by any point makes it exact.
constexpr float map_bounds_empty_min = 3.37e38f;  // float bits 0x7F7D87D7
constexpr float map_bounds_empty_max = -3.37e38f;

struct map_bounds_t {
  uint32_t reserved[2] = {0, 0};  // kept as read; nothing interprets them
  float min[map_axis_count] = {map_bounds_empty_min, map_bounds_empty_min, map_bounds_empty_min,
                               map_bounds_empty_min, map_bounds_empty_min};
  float max[map_axis_count] = {map_bounds_empty_max, map_bounds_empty_max, map_bounds_empty_max,
                               map_bounds_empty_max, map_bounds_empty_max};
};

// Edge kinds.
enum map_edge_kind_t : int32_t {
  map_edge_city_road = 0,
  map_edge_road = 1,
  map_edge_fork = 2,
  map_edge_cross = 3,
  map_edge_prefab = 4,
};
inline bool map_edge_is_junction(int32_t kind) {
  return kind >= map_edge_fork && kind <= map_edge_prefab;
}

// A point of the road graph: the road arrives through its backward edge, leaves through its
// forward edge.
struct map_node_t {
  vec_t position{};
  vec_t direction{};  // the road's heading through the node; zero for a new node
  int32_t back_edge = -1;
  int32_t forward_edge = -1;
  int32_t back_kind = map_edge_road;
  int32_t forward_kind = map_edge_road;
  uint32_t flags = 0;  // bit 1 name shown; bits 4-6 compass; bits 8-15 place 1; bits 16-23 place 2
  int32_t road_name = -1;  // index into the segment server's road-name table
};

constexpr uint32_t map_node_show_name = 1u << 1;
inline uint32_t map_node_compass(uint32_t flags) { return flags >> 4 & 7u; }
inline uint32_t map_node_place(uint32_t flags, int which) {
  return flags >> (which ? 16 : 8) & 0xFFu;
}

// A point of the aux network (wires, fences drawn along a curve).
struct map_aux_node_t {
  vec_t position{};
  vec_t direction{};  // curve tangent at the node; zero when new
  int32_t edge[2] = {-1, -1};
  int32_t reserved = 0;
};

// Slots of map_edge_t::fields by edge kind.
enum map_edge_field_t : int {
  // road (kind 1)
  map_field_right_railing_model = 0,
  map_field_right_railing_shader = 1,
  map_field_left_profile = 2,
  map_field_left_base_shader = 3,
  map_field_left_quads = 4,
  map_field_left_coefficient = 5,  // float
  map_field_left_vegetation = 6,
  map_field_left_railing_model = 7,
  map_field_left_railing_shader = 8,
  map_field_right_profile = 9,
  map_field_right_base_shader = 10,
  map_field_right_quads = 11,
  map_field_right_coefficient = 12,  // float
  map_field_right_vegetation = 13,
  map_field_flags = 14,   // every kind
  map_field_centre = 15,  // road: centre shader; city road: sidewalk shader; junctions: origin node
  // city road (kind 0)
  map_field_left_block = 2,
  map_field_left_lamps = 6,
  map_field_right_block = 9,
  map_field_right_lamps = 13,
  // fork (kind 2)
  map_field_shipper = 6,
  // cross (kind 3): traffic-light model of junction node n in slot n
  map_field_use_lights = 4,
  map_field_origin = 15,
};

// Edge flag word (fields[map_field_flags]).
inline int map_edge_orientation(uint32_t flags) { return static_cast<int>(flags & 3u); }
constexpr uint32_t map_edge_terrain_only = 1u << 20;

struct map_edge_t {
  int32_t kind = map_edge_road;
  map_bounds_t bounds;
  int32_t model = -1;        // index into the segment server's table of the kind
  int32_t look = -1;         // road shader (kinds 0, 1) or prefab look (kinds 2-4)
  int32_t visual_slot = -1;  // run-time: render slot of the built segment; -1 on load
  int32_t node[4] = {-1, -1, -1, -1};
  int32_t fields[16] = {};  // by kind, see map_edge_field_t; slots 5 and 12 of a road hold floats
  float length = 0;         // centimetres
  int32_t noise_row = 0;    // 0 to 4095; junctions: 0 on load (the game keeps its light group here)
  int32_t road_number = -1;  // 100000 upward along a road chain, -1 for junctions
  int32_t first_sign = -1;   // the edge's signs are consecutive records from here
  int32_t semaphore = -1;    // junctions: base of their semaphore ids (>= 0); roads -1
  int32_t stamp_group = -1;  // first of the edge's four stamp records
};

inline float map_edge_field_float(const map_edge_t& e, int slot) {
  float v;
  std::memcpy(&v, &e.fields[slot], sizeof v);
  return v;
}
inline void map_edge_set_field_float(map_edge_t& e, int slot, float v) {
  std::memcpy(&e.fields[slot], &v, sizeof v);
}

struct map_aux_edge_t {
  map_bounds_t bounds;
  int32_t model = -1;  // -1: the edge builds nothing
  int32_t shader = -1;
  int32_t node[2] = {-1, -1};
  int32_t reserved = 0;
  float length = 0;       // curve length in centimetres
  int32_t aux_slot = -1;  // run-time: aux mesh slot, -1 on load and when unbuilt
};

// A sign beside an edge; up to three boards.
struct map_sign_t {
  int32_t model = -1;
  int32_t edge = -1;
  int32_t offset = 0;  // centimetres from the edge's curve towards the sign's side
  int32_t first_text[3] = {-1, -1, -1};  // sign-text table, -1 empty
  int32_t second_text[3] = {-1, -1, -1};
  uint32_t boards =
      0;  // per board b: bits 4b..4b+1 arrow, bits 12+4b..15+4b compass; bit 28 left side
  float position = 0;  // along the edge, 0 to 1
};

constexpr uint32_t map_sign_left_side = 1u << 28;
inline uint32_t map_sign_arrow(uint32_t boards, int b) { return boards >> (4 * b) & 3u; }
inline uint32_t map_sign_compass(uint32_t boards, int b) { return boards >> (12 + 4 * b) & 15u; }

// Stamps come in groups of four; an edge's stamp group names the first.
struct map_stamp_t {
  int32_t stamp = -1;  // template, -1: free slot
  int32_t shader = -1;
  int32_t x = 0;
  int32_t y = 0;
};

// Of the three 16-entry arrays only the first 14 entries are stored; 14 and 15 are reserved.
constexpr int map_block_points = 16;
constexpr int map_block_stored_points = 14;

struct map_city_block_t {
  int32_t point_count = 0;
  vec_t outline[map_block_points]{};  // world positions
  vec_t second[map_block_points]{};   // per outline point; not a position (an import keeps it)
  uint32_t pair[map_block_points][2]{};
  int32_t background = -1;
  int32_t look = 0;
  int32_t seed = 0;
  void* buildings = nullptr;  // run-time: the segment server's building instance; null on load
};

constexpr uint32_t map_free_item_collision = 1u << 0;

struct map_free_item_t {
  int32_t model = -1;
  int32_t look = -1;
  vec_t position{};
  vec_t rotation{};  // angles as edited
  uint32_t flags = 0;
  map_bounds_t bounds;
  uint8_t visible = 0;       // run-time, cleared on load
  void* instance = nullptr;  // run-time: the segment server's instance, cleared on load
};

enum map_misc_type_t : int32_t {
  map_misc_none = 0,
  map_misc_sky_swap = 1,
  map_misc_gas_station = 2,
  map_misc_service = 3,
  map_misc_truck_stop = 4,
  map_misc_scales = 5,
  map_misc_cut_plane = 6,
  map_misc_mover = 7,
  map_misc_headquarters = 9,
  map_misc_station = 10,
  map_misc_no_weather = 11,
};

// Mover flag word (map_misc_item_t::flags).
constexpr uint32_t map_mover_segments_mask = 3u;
constexpr uint32_t map_mover_bounce = 1u << 2;
constexpr uint32_t map_mover_follow = 1u << 3;
constexpr uint32_t map_mover_backwards = 1u << 4;
constexpr uint32_t map_mover_use_curve = 1u << 5;
constexpr uint32_t map_mover_waiting = 1u << 6;
constexpr uint32_t map_mover_at_night = 1u << 7;

struct map_misc_item_t {
  int32_t type = map_misc_none;
  vec_t point[4]{};
  vec_t vector[4]{};  // mover tangents; cut plane: lines (x coefficient, z coefficient, constant)
  // Sky swap skybox per point, headquarters rotation (first), mover value per segment (at most
  // three), cut plane camera side (first, run-time). Three words: the speed word follows at 112.
  int32_t value[3]{};
  uint32_t speed = 0;  // mover: bits 0-15 speed, bits 16-30 delay at the end in seconds
  int32_t model = 0;   // mover model; no-weather width; headquarters placement pending
  int32_t look = 0;    // mover look; no-weather height
  uint32_t state = 0;  // mover: bits 0-27 progress (millionths) or wait (ms), bits 28-31 segment
  // The stored word where the mover's model instance was kept. It is never used (activating a
  // mover resets the instance), so it is kept as read and written back unchanged; the run-time
  // instance itself is `instance` below.
  uint32_t instance_word = 0;
  uint32_t flags = 0;
  map_bounds_t bounds;
  int32_t current_point = -1;  // run-time, -1 on load
  void* list_node = nullptr;   // run-time: node in its active list, null on load
  void* instance = nullptr;    // run-time: the mover's model instance, null on load
};

// ---------------------------------------------------------------------------------------------
// Stored field order. Each map_io_* visits the stored fields of one record in file order through
// an `io` object with i32, u32, f32 and zero(bytes) members; the reader and the writer of the map
// file and the compile-time size checks below all go through these lists, so the three cannot
// disagree. Run-time fields are not visited.

template <class Io, class V>
constexpr void map_io_vec(Io& io, V& v) {
  io.f32(v.x);
  io.f32(v.y);
  io.f32(v.z);
}

template <class Io, class B>
constexpr void map_io_bounds(Io& io, B& b) {
  io.u32(b.reserved[0]);
  io.u32(b.reserved[1]);
  for (auto& v : b.min) io.f32(v);
  for (auto& v : b.max) io.f32(v);
}

template <class Io, class N>
constexpr void map_io_node(Io& io, N& n) {
  map_io_vec(io, n.position);
  map_io_vec(io, n.direction);
  io.i32(n.back_edge);
  io.i32(n.forward_edge);
  io.i32(n.back_kind);
  io.i32(n.forward_kind);
  io.u32(n.flags);
  io.i32(n.road_name);
}

template <class Io, class N>
constexpr void map_io_aux_node(Io& io, N& n) {
  map_io_vec(io, n.position);
  map_io_vec(io, n.direction);
  io.i32(n.edge[0]);
  io.i32(n.edge[1]);
  io.i32(n.reserved);
}

// An edge in two runs, so that a form with a word between its look and its nodes (the editor's
// settings file keeps the render slot there) shares them.
template <class Io, class E>
constexpr void map_io_edge_head(Io& io, E& e) {
  io.i32(e.kind);
  map_io_bounds(io, e.bounds);
  io.i32(e.model);
  io.i32(e.look);
}

template <class Io, class E>
constexpr void map_io_edge_tail(Io& io, E& e) {
  for (auto& v : e.node) io.i32(v);
  for (auto& v : e.fields) io.i32(v);
  io.f32(e.length);
  io.i32(e.noise_row);
  io.i32(e.road_number);
  io.i32(e.first_sign);
  io.i32(e.semaphore);
  io.i32(e.stamp_group);
}

template <class Io, class E>
constexpr void map_io_edge(Io& io, E& e) {
  map_io_edge_head(io, e);
  map_io_edge_tail(io, e);
}

template <class Io, class E>
constexpr void map_io_aux_edge(Io& io, E& e) {
  map_io_bounds(io, e.bounds);
  io.i32(e.model);
  io.i32(e.shader);
  io.i32(e.node[0]);
  io.i32(e.node[1]);
  io.i32(e.reserved);
  io.f32(e.length);
}

// The packed board word is stored fourth, before the texts.
template <class Io, class S>
constexpr void map_io_sign(Io& io, S& s) {
  io.i32(s.model);
  io.i32(s.edge);
  io.i32(s.offset);
  io.u32(s.boards);
  for (auto& v : s.first_text) io.i32(v);
  for (auto& v : s.second_text) io.i32(v);
  io.f32(s.position);
}

template <class Io, class S>
constexpr void map_io_stamp(Io& io, S& s) {
  io.i32(s.stamp);
  io.i32(s.shader);
  io.i32(s.x);
  io.i32(s.y);
}

// Entries 14 and 15 of each array are stored as zero bytes and skipped on reading.
template <class Io, class B>
constexpr void map_io_city_block(Io& io, B& b) {
  constexpr int reserved_points = map_block_points - map_block_stored_points;
  io.i32(b.point_count);
  for (int i = 0; i < map_block_stored_points; ++i) map_io_vec(io, b.outline[i]);
  io.zero(reserved_points * 12);
  for (int i = 0; i < map_block_stored_points; ++i) map_io_vec(io, b.second[i]);
  io.zero(reserved_points * 12);
  for (int i = 0; i < map_block_stored_points; ++i) {
    io.u32(b.pair[i][0]);
    io.u32(b.pair[i][1]);
  }
  io.zero(reserved_points * 8);
  io.i32(b.background);
  io.i32(b.look);
  io.i32(b.seed);
}

template <class Io, class F>
constexpr void map_io_free_item(Io& io, F& f) {
  io.i32(f.model);
  io.i32(f.look);
  map_io_vec(io, f.position);
  map_io_vec(io, f.rotation);
  io.u32(f.flags);
  map_io_bounds(io, f.bounds);
}

template <class Io, class M>
constexpr void map_io_misc_item(Io& io, M& m) {
  io.i32(m.type);
  for (auto& p : m.point) map_io_vec(io, p);
  for (auto& v : m.vector) map_io_vec(io, v);
  for (auto& v : m.value) io.i32(v);
  io.u32(m.speed);
  io.i32(m.model);
  io.i32(m.look);
  io.u32(m.state);
  io.u32(m.instance_word);
  io.u32(m.flags);
  map_io_bounds(io, m.bounds);
}

// Stored sizes in bytes.
constexpr int map_node_file_size = 48;
constexpr int map_aux_node_file_size = 36;
constexpr int map_edge_file_size = 164;
constexpr int map_aux_edge_file_size = 72;
constexpr int map_sign_file_size = 44;
constexpr int map_city_block_file_size = 528;
constexpr int map_free_item_file_size = 84;
constexpr int map_stamp_file_size = 16;
constexpr int map_misc_item_file_size = 184;

namespace map_io_detail {
// Counts the stored bytes of a record at compile time.
struct size_counter_t {
  int bytes = 0;
  template <class T>
  constexpr void i32(T&) {
    bytes += 4;
  }
  template <class T>
  constexpr void u32(T&) {
    bytes += 4;
  }
  template <class T>
  constexpr void f32(T&) {
    bytes += 4;
  }
  constexpr void zero(int n) { bytes += n; }
};

template <class R, void (*Visit)(size_counter_t&, R&)>
constexpr int stored_size() {
  size_counter_t counter;
  R record{};
  Visit(counter, record);
  return counter.bytes;
}
}  // namespace map_io_detail

static_assert(map_io_detail::stored_size<map_node_t, map_io_node>() == map_node_file_size);
static_assert(map_io_detail::stored_size<map_aux_node_t, map_io_aux_node>() ==
              map_aux_node_file_size);
static_assert(map_io_detail::stored_size<map_edge_t, map_io_edge>() == map_edge_file_size);
static_assert(map_io_detail::stored_size<map_aux_edge_t, map_io_aux_edge>() ==
              map_aux_edge_file_size);
static_assert(map_io_detail::stored_size<map_sign_t, map_io_sign>() == map_sign_file_size);
static_assert(map_io_detail::stored_size<map_city_block_t, map_io_city_block>() ==
              map_city_block_file_size);
static_assert(map_io_detail::stored_size<map_free_item_t, map_io_free_item>() ==
              map_free_item_file_size);
static_assert(map_io_detail::stored_size<map_stamp_t, map_io_stamp>() == map_stamp_file_size);
static_assert(map_io_detail::stored_size<map_misc_item_t, map_io_misc_item>() ==
              map_misc_item_file_size);
// Records whose memory form is exactly the stored form.
static_assert(sizeof(map_bounds_t) == 48 && sizeof(map_node_t) == 48 &&
              sizeof(map_aux_node_t) == 36 && sizeof(map_stamp_t) == 16 &&
              sizeof(map_sign_t) == 44);
