// Road collision sub-segment: the collision triangles of one road-map edge or of one collidable
// free item, built on demand into one of the reusable slots of the road collision geometry.
//
// A sub-segment holds its triangles in parts. Each part has its own vertices (world coordinates,
// cm), 16-bit indices (three per triangle, into the part's own vertices), one surface material
// code per triangle, five-axis bounds and, once asked for, its own bounding-volume tree whose
// leaves hold collision feature ids:
//
//   bits 24-31  slot number of the sub-segment
//   bits 16-23  part index
//   bits  0-15  position in the part's index array of the triangle's first index (multiple of 3)
//
// A part's arrays lie in one data block in the order vertices, indices, materials; the materials
// start at the next 4-byte boundary after the indices. Edge parts take their blocks from the
// controller's mesh block pool (65,536 bytes), free items from its small block pool (4,096). A
// part whose data lies in another part's block has no block entry of its own.
//
// Builders fill a sub-segment through alloc_parts, take_block, place_part and grow_bounds; every
// limit that the ids and the 16-bit indices impose is checked there with a log line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/containers.h"
#include "engine/math_types.h"
#include "physics/physics.h"
#include "road/collision/profile.h"
#include "road/map_records.h"
#include "road/road.h"

// ---- collision feature ids and material codes -------------------------------------------------

constexpr int32_t road_subseg_max_slots = 256;       // slot numbers fit 8 bits
constexpr int32_t road_subseg_max_parts = 256;       // part indices fit 8 bits
constexpr int32_t road_subseg_max_vertices = 65536;  // 16-bit indices
// Largest index count of a part: the first index position of its last triangle fits 16 bits.
constexpr int32_t road_subseg_max_indices = 65535;

constexpr uint32_t road_feature_id(uint32_t slot, uint32_t part, uint32_t position) {
  return (position & 0xffffu) | (part & 0xffu) << 16 | (slot & 0xffu) << 24;
}
constexpr uint32_t road_feature_slot(uint32_t id) { return id >> 24; }
constexpr uint32_t road_feature_part(uint32_t id) { return id >> 16 & 0xffu; }
constexpr uint32_t road_feature_position(uint32_t id) { return id & 0xffffu; }

// Surface material codes of road collision triangles. A road edge's surface carries the road
// template's own value per triangle; fork, cross and prefab parts carry their part kind (1-4).
enum road_material_t : int32_t {
  road_material_wall = 1,       // wall rising from a terrain strip of a road edge
  road_material_railing = 2,    // railings with their begin and end pieces
  road_material_terrain = 3,    // terrain strips beside a road edge
  road_material_city_road = 4,  // city road surface
  road_material_item = 5,       // free items, city lamps and traffic lights
};

// Key of free item i in the sub-segment slots, as in the spatial index.
constexpr int32_t road_subseg_free_item_key = static_cast<int32_t>(road_key_free_item);

// ---- what a sub-segment reads of the controller -------------------------------------------------

struct seg_road_def_t;
struct seg_railing_def_t;
struct seg_city_lamp_t;
struct seg_prefab_def_t;
struct seg_traffic_light_t;

// The copy of a model's "zcoll" part that the segment server keeps: positions and 16-bit indices.
struct road_coll_copy_t {
  int32_t vertex_count = 0;
  int32_t index_count = 0;
  const vec_t* vertices = nullptr;
  const uint16_t* indices = nullptr;
};

// The controller's side of the build: its road map records, the segment server's collision copies
// and its two block pools. The controller implements it over its own records while it holds its
// entity item; tests supply plain arrays.
class road_coll_source_t : public profile_source_t {
 public:
  // Free item `index` of the road map; null when out of range.
  virtual const map_free_item_t* free_item(int32_t index) const = 0;
  // Name and collision copy of free-item model `model`; false when the segment server has none.
  virtual bool free_item_model(int32_t model, const char** name, road_coll_copy_t* copy) const = 0;
  // Road template of road model `model` and railing template of railing model `model`; null when
  // the segment server has none (a source without templates builds no road edges).
  virtual const seg_road_def_t* road_def(int32_t model) const {
    (void)model;
    return nullptr;
  }
  virtual const seg_railing_def_t* railing_def(int32_t model) const {
    (void)model;
    return nullptr;
  }
  // City-road template of city-road model `model`, street lamp `index`, the fork, cross or prefab
  // definition that junction edge `edge` uses, and traffic light `model`; null when the segment
  // server has none (a source without them builds no city roads or junctions).
  virtual const seg_road_def_t* city_road_def(int32_t model) const {
    (void)model;
    return nullptr;
  }
  virtual const seg_city_lamp_t* city_lamp(int32_t index) const {
    (void)index;
    return nullptr;
  }
  virtual const seg_prefab_def_t* junction_def(const map_edge_t& edge) const {
    (void)edge;
    return nullptr;
  }
  virtual const seg_traffic_light_t* traffic_light(int32_t model) const {
    (void)model;
    return nullptr;
  }
  // Pools of 65,536-byte mesh blocks and of 4,096-byte small blocks.
  virtual bmem_manager* mesh_pool() = 0;
  virtual bmem_manager* small_pool() = 0;
};

// ---- the sub-segment --------------------------------------------------------------------------

// One part of a sub-segment. Its arrays point into a data block; `block` is set only on the part
// that owns the block. `tree` and `tree_block` stay null until get_part_tree builds them.
struct road_subseg_part_t {
  void* block = nullptr;
  int32_t vertex_count = 0;
  int32_t index_count = 0;
  vec_t* vertices = nullptr;
  uint16_t* indices = nullptr;
  int32_t* materials = nullptr;  // index_count / 3 entries, in triangle order
  aabb_node_t* tree = nullptr;
  map_bounds_t bounds;
  void* tree_block = nullptr;
};

// A collision copy that a builder can place: counts not negative, whole triangles, arrays present
// and every index naming one of its vertices.
bool road_coll_copy_usable(int32_t vertex_count, int32_t index_count, const vec_t* positions,
                           const uint16_t* indices);

// Bytes that a part of v vertices and i indices takes in a data block, materials aligned to 4.
size_t road_subseg_part_bytes(int32_t vertex_count, int32_t index_count);

class road_subseg_t : public segment_slot_t {
 public:
  road_subseg_t() = default;
  ~road_subseg_t() override;
  road_subseg_t(const road_subseg_t&) = delete;
  road_subseg_t& operator=(const road_subseg_t&) = delete;

  // The item the slot holds: an edge index, road_subseg_free_item_key + a free item index, or -1.
  int32_t key() const { return edge_index; }
  int32_t part_count() const { return piece_count; }
  int32_t slot_number() const { return slot_number_; }
  // Set once by the owner; 0 .. road_subseg_max_slots - 1, else refused with a log line.
  bool set_slot_number(int32_t number);
  bool holds_free_item() const { return free_item_flag_ != 0; }

  // Builds the collision triangles of edge `edge` (dispatch by its kind) or of free item `item`.
  // Parts the slot still holds are freed first. On success the key names the item; on failure the
  // slot is empty (key -1, no parts).
  bool build_edge(road_coll_source_t& source, int32_t edge);
  bool build_free_item(road_coll_source_t& source, int32_t item);
  // Frees the parts and empties the slot (key -1).
  void release(road_coll_source_t& source);
  // Gives the trees, the data blocks and the part table back; the part count becomes 0.
  void free_parts(road_coll_source_t& source);

  // Part `part`; null (with a log line) when the slot has no such part.
  road_subseg_part_t* part(int32_t part);
  const road_subseg_part_t* part(int32_t part) const;
  // The part's bounding-volume tree, built on first use (null for a part without triangles). The
  // second form builds with the caller's builder, which keeps its lists' room from one tree to
  // the next (it must not be collecting for a build of its own).
  aabb_node_t* get_part_tree(int32_t part);
  aabb_node_t* get_part_tree(int32_t part, aabb_tree_t& builder);
  // The triangle that a feature id names (its slot byte is not compared): vertex pointers into
  // the part and its material code. False (with a log line) for an id outside the slot's data.
  bool get_triangle(uint32_t feature_id, const vec_t* out[3], int32_t* material) const;
  // The nearest triangle that the segment from `start` to `end` meets, found through the part
  // trees: its parameter along the segment (0..1) and its feature id. False when none.
  bool intersect_segment(const vec_t& start, const vec_t& end, float* t, uint32_t* feature_id);

  // ---- for builders ----
  // A zeroed part table of `count` parts with empty bounds; the part count becomes `count`.
  // Refused (log line) while a table is present or for a count outside 1 .. road_subseg_max_parts.
  bool alloc_parts(int32_t count);
  // Sets the part count, at most the table's size.
  bool set_part_count(int32_t count);
  // A data block from the pool that the free-item flag names; null with a log line.
  void* take_block(road_coll_source_t& source);
  // Lays part `part` out in `block` from byte `offset` (a multiple of 4) within `block_size` bytes;
  // `owns_block` makes it the part that gives the block back. Counts are checked against the id
  // and index limits and the block's end. Empties the part's bounds and tree.
  bool place_part(int32_t part, void* block, bool owns_block, size_t offset, size_t block_size,
                  int32_t vertex_count, int32_t index_count);
  // Grows the part's five-axis bounds by a vertex.
  void grow_bounds(int32_t part, const vec_t& p);

  // Builders of the item kinds; each fills the part table and leaves the trees to the caller.
  bool build_free_item_parts(road_coll_source_t& source, int32_t item);
  bool build_road_parts(road_coll_source_t& source, int32_t edge);
  bool build_city_road_parts(road_coll_source_t& source, int32_t edge);
  bool build_junction_parts(road_coll_source_t& source, int32_t edge);

  // Leaf writer of the part trees: bounds over the triangles' vertices grown by 1 on each axis.
  aabb_node_t* write_leaf(aabb_tree_t* builder);

  int32_t ref_count = 0;  // cached query volumes of the road geometry that use the slot

 private:
  // A triangle's vertices when its indices stay within the part; null otherwise.
  bool triangle_at(const road_subseg_part_t& p, int32_t position, const vec_t* out[3]) const;
  bmem_manager* pool(road_coll_source_t& source) const;
  void segment_walk(const aabb_node_t* node, const float* seg_min, const float* seg_max,
                    const vec_t& start, const vec_t& dir, float* best_t, uint32_t* best_id) const;

  road_subseg_part_t* parts_ = nullptr;
  int32_t capacity_ = 0;  // parts in the table
  int32_t slot_number_ = 0;
  uint8_t free_item_flag_ = 0;
};

// Leaf writer for aabb_tree_t: calls write_leaf on the sub-segment given as user data.
aabb_node_t* road_subseg_leaf_writer(const aabb_build_node_t* node, void* user,
                                     aabb_tree_t* builder);
