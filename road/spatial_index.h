// The spatial index of a road map: one bounding-volume tree block over the five-axis bounds of
// every edge, aux edge, free item and misc item, keyed by road item keys (see road/road.h).
//
// Leaves hold at most one key. A leaf is an aabb_node_t (null children, five-axis bounds) followed
// by a 16-bit key count and the 32-bit keys: aabb_leaf_size(n) = 60 + 4 n bytes on this 64-bit
// build, 60 for a leaf without keys (its bounds stay empty, so no walk ever enters it). A leaf's
// bounds are the union of its records' stored five-axis bounds, not widened.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/physics.h"
#include "road/map_file.h"

enum class road_item_kind_t { edge, free_item, aux_edge, misc_item };

struct road_item_ref_t {
  road_item_kind_t kind;
  int32_t index;
};

uint32_t road_item_key(road_item_kind_t kind, int32_t index);
// Decoded by range: at least 2,000,000,000 a misc item, else at least 1,000,000,000 an aux edge,
// else at least 500,000,000 a free item, else an edge.
road_item_ref_t road_item_decode(uint32_t key);

// Inclusive overlap on all five axes (x, y, z and (x+z)/2 first, then (x-z)/2).
bool map_bounds_overlap(const float* a_min, const float* a_max, const float* b_min,
                        const float* b_max);
inline bool map_bounds_overlap(const map_bounds_t& a, const map_bounds_t& b) {
  return map_bounds_overlap(a.min, a.max, b.min, b.max);
}
// The bounds of a tree node against `b` (the node's five-axis test is the same one).
inline bool map_bounds_overlap(const aabb_node_t& node, const map_bounds_t& b) {
  static_assert(map_axis_count == cd_axes, "map bounds and node bounds share their axes");
  return node.overlaps(b.min, b.max);
}

// The stored bounds of the record a key names, or null when the key is outside the map's arrays
// (an index built before the map shrank).
const map_bounds_t* road_item_bounds(const road_map_t& map, uint32_t key);

class spatial_index_t {
 public:
  spatial_index_t() = default;
  ~spatial_index_t() { release(); }
  spatial_index_t(const spatial_index_t&) = delete;
  spatial_index_t& operator=(const spatial_index_t&) = delete;

  // Builds over every record of the map (edges, aux edges, free items, misc items, each in index
  // order) and replaces the previous tree. A map without records leaves no root. False with a log
  // line when the builder refused.
  bool build(const road_map_t& map);
  void release();

  const aabb_node_t* root() const { return root_; }
  size_t block_size() const { return size_; }

  // Calls fn(key) for every key of every leaf whose bounds meet the slab. The caller tests the
  // record's own bounds when it needs them exact (a leaf's bounds are its record's anyway).
  template <class Fn>
  void query(const map_bounds_t& slab, Fn&& fn) const {
    if (root_) walk(root_, slab, fn);
  }

 private:
  template <class Fn>
  static void walk(const aabb_node_t* node, const map_bounds_t& slab, Fn& fn);

  aabb_node_t* root_ = nullptr;
  void* block_ = nullptr;
  size_t size_ = 0;
};

template <class Fn>
void spatial_index_t::walk(const aabb_node_t* node, const map_bounds_t& slab, Fn& fn) {
  if (!map_bounds_overlap(*node, slab)) return;
  if (!node->is_leaf()) {
    walk(node->left_child(), slab, fn);
    walk(node->right_child(), slab, fn);
    return;
  }
  const uint32_t* keys = node->leaf_ids();
  for (uint16_t i = 0, n = node->leaf_count(); i < n; ++i) fn(keys[i]);
}
