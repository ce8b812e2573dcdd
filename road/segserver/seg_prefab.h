// Prefab templates: forks, crosses and prefabs (map edge kinds 2, 3 and 4). Each is read from a
// binary prefab file (meshes, junction nodes, lane curves, locators) and the text def file beside
// it (curve rules, sign settings, service points) into one seg_prefab_def_t of the segment server.
//
// Binary prefab file, little-endian, no padding: int32 version (3), then nine int32 counts (nodes,
// visual parts, collision parts, curves, sign locators, points, dock locators, traffic-light
// locators), then the records in the order visual parts, collision parts, nodes, curves, sign
// locators, points, dock locators, traffic-light locators.
//
// Layout on this 64-bit build: every array of a record lives in the record's one allocation
// (`mesh`); each array starts on an 8-byte boundary, so tables holding pointers stay aligned.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math.h"

constexpr int32_t seg_prefab_version = 3;
constexpr size_t seg_prefab_header_bytes = 36;
constexpr int seg_prefab_part_name = 16;  // visual part name and shader key fields
constexpr int seg_prefab_curve_name = 16;
constexpr int seg_prefab_sign_name = 8;
constexpr int seg_prefab_heights = 32;     // heights of one node profile
constexpr int seg_prefab_lanes = 4;        // lanes per node
constexpr int seg_prefab_lane_curves = 3;  // start curves per lane
constexpr int seg_curve_outputs = 4;
constexpr int seg_curve_next_max = 8;
constexpr int seg_service_slots = 2;
constexpr int seg_noweather_boxes = 3;

// Byte sizes of the file's records (the variable ones: fixed part, then per vertex / point /
// index).
constexpr size_t seg_prefab_visual_head = 40;
constexpr size_t seg_prefab_visual_vertex = 32;
constexpr size_t seg_prefab_coll_head = 16;
constexpr size_t seg_prefab_coll_vertex = 12;
constexpr size_t seg_prefab_index = 2;
constexpr size_t seg_prefab_node_bytes = 268;
constexpr size_t seg_prefab_curve_head = 20;
constexpr size_t seg_prefab_curve_point = 52;
constexpr size_t seg_prefab_sign_bytes = 36;
constexpr size_t seg_prefab_point_bytes = 12;
constexpr size_t seg_prefab_locator_bytes = 28;

// A visual part holding more than this many bytes of vertex and index data is reported; a
// collision part whose estimate exceeds seg_prefab_coll_limit likewise.
constexpr int32_t seg_prefab_visual_limit = 65500;
constexpr int32_t seg_prefab_coll_limit = 65499;

// Curve flags.
constexpr int32_t seg_curve_priority = 2;
constexpr int32_t seg_curve_trucks_only = 4;
constexpr int32_t seg_curve_blinker_right = 8;
constexpr int32_t seg_curve_blinker_left = 16;
constexpr int32_t seg_curve_join = 32;
constexpr int32_t seg_curve_truck_dock = 64;

// Curve types: 0-3 leave the junction through that output.
constexpr int32_t seg_curve_plain = 4;
constexpr int32_t seg_curve_switch = 5;
constexpr int32_t seg_curve_stop = 6;

// Service point kinds of the def file's service slots.
enum seg_service_kind_t : int32_t {
  seg_service_none = 0,
  seg_service_gas = 1,
  seg_service_station = 2,
  seg_service_truck_stop = 3,
  seg_service_dealer = 4,
  seg_service_gas_pair = 5,
  seg_service_station_pair = 6,
  seg_service_weigh = 7,
};

// One drawn mesh part. The arrays point into the record's allocation.
struct seg_prefab_visual_t {
  vec_t* positions;
  vec_t* normals;
  float* uvs;         // two per vertex
  uint16_t* indices;  // three per triangle
  int32_t vertex_count;
  int32_t index_count;
  int32_t shader_slot;  // 0-23 in the order of a prefab look's slots, -1 unknown key
  int32_t data_size;    // 32 bytes a vertex + 2 an index
  vec_t centre;         // middle of the bounding box
  float radius;         // half the box diagonal
};

// One collision mesh part; kind is the road material of its triangles (1-4, 0 for an unknown type).
struct seg_prefab_coll_t {
  int32_t vertex_count;
  int32_t index_count;
  vec_t* positions;
  uint16_t* indices;
  int32_t estimate;  // 4 x indices / 3 + 12 x vertices + 2 x indices
  int32_t kind;
};

// A junction node: its position relative to the prefab origin and the left and right
// cross-section profiles that a road joined to it blends into.
struct seg_prefab_node_t {
  vec_t position;
  float profiles[2][seg_prefab_heights];
};
static_assert(sizeof(seg_prefab_node_t) == seg_prefab_node_bytes, "node record is copied as read");

// A lane curve: per point k the path piece from starts[k] to ends[k] with its tangents, and the
// piece length lengths[k].
struct seg_curve_t {
  char name[seg_prefab_curve_name];
  int32_t point_count;
  float* lengths;
  int32_t flags;  // seg_curve_* flags
  vec_t* starts;
  vec_t* start_tangents;
  vec_t* ends;
  vec_t* end_tangents;
  uint8_t output_used[seg_curve_outputs];
  int32_t output_lane[seg_curve_outputs];
  int32_t next_count;
  int32_t next[seg_curve_next_max];  // -1 unused
  int32_t type;  // 0-3 output, seg_curve_plain, seg_curve_switch, seg_curve_stop
};

// A position with a rotation: dock places and traffic-light places.
struct seg_prefab_locator_t {
  vec_t position;
  quat_t rotation;
};

struct seg_prefab_sign_t {
  char name[seg_prefab_sign_name + 1];  // all 8 characters of the file's field and a terminator
  vec_t position;
  quat_t rotation;
  int32_t model_id;
  int32_t dest[3];
  int32_t arrow[3];  // the def file's values minus 1
};

struct seg_service_slot_t {
  int32_t kind;  // seg_service_kind_t
  vec_t first;
  vec_t second;
};

struct seg_prefab_def_t {
  char path[64];
  void* mesh;  // owns every array below (mem_sys_alloc)
  int32_t visual_count;
  seg_prefab_visual_t* visuals;
  int32_t coll_count;
  seg_prefab_coll_t* colls;
  int32_t node_count;
  seg_prefab_node_t* nodes;
  int32_t (*lanes)[seg_prefab_lanes][seg_prefab_lane_curves];  // per node; -1 free
  int32_t curve_count;
  seg_curve_t* curves;
  int32_t sign_count;
  seg_prefab_sign_t* signs;
  int32_t point_count;
  vec_t* points;
  int32_t dock_count;
  seg_prefab_locator_t* docks;
  int32_t light_count;
  seg_prefab_locator_t* lights;  // traffic-light places, one per node
  seg_service_slot_t services[seg_service_slots];
  vec_t noweather[seg_noweather_boxes][2];  // corners; 0, 0, 0 when absent
};
