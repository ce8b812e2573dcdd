// Collision of the compiled world map: a geometry over a grid of sectors, each with its own tree
// in an "aabb%04x%04x%04x.btr" file of the folder (listed in "aabb.dat").
//
// For every box the physics asks about, cd_geo_sectors_t reuses or builds a query volume: one tree
// whose leaves are the roots of the sectors around the box (widened by one sector on every side),
// loading sector trees on demand. A volume nobody used for 1,000,000 timer ticks is freed by the
// expiry pass; the others are refitted to the exact bounds of their triangles. cd_geo_map_t
// supplies the triangles from the map's mesh rows (world/map/map.h).
//
// The geometry never moves: its query frame is the world frame.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/host_types.h"
#include "physics/physics.h"

class map_e;

constexpr int map_volume_sector_limit = 256;
// Sector keys are 16 bits an axis: aabb.dat's grid may hold at most this many sectors an axis.
constexpr int32_t map_sector_axis_cells = 65536;
constexpr uint64_t map_sector_expiry = 1000000;  // tmr_read ticks

struct map_sector_t {
  char file[64];
  c_item_t* item = nullptr;  // null while not loaded
  int16_t users = 0;         // volumes holding it
  bool refitted = false;
  aabb_node_t* built_root = nullptr;  // the root the last volume build saw
};

struct map_query_volume_t {
  std::vector<map_sector_t*> sectors;  // the volume's run of sector links
  uint64_t last_use = 0;
  aabb_node_t* root = nullptr;
  void* tree_block = nullptr;
  int32_t low[3] = {};
  int32_t high[3] = {};
  uint16_t use_count = 0;
  uint32_t tree_size = 0;
  bool refitted = false;
};

class cd_geo_sectors_t : public cd_geo_t {
 public:
  cd_geo_sectors_t();
  ~cd_geo_sectors_t() override;

  aabb_node_t* get_tree_for_box(void** cookie, const vec_t& box_min, const vec_t& box_max) override;
  aabb_node_t* get_tree(void** cookie) override;
  void release_tree(void** cookie) override;
  void apply_rotation(quat_t q) override;
  const aabb_node_t* get_bounds() override { return &bounds_; }
  const cd_sphere_t* get_sphere() override { return &sphere_; }

  // Frees volumes unused for the expiry age and refits the others.
  virtual void expire_sectors();
  // Refits a sector tree node to its primitives; false when a mesh had to be loaded.
  virtual bool refit_node(aabb_node_t* node) = 0;

  // Resets, then reads "<folder>/aabb.dat".
  void load_sectors(const char* folder);
  void reset();
  // The sector index of a world point (rounded to nearest, ties to even), clamped to
  // -1 .. map_sector_axis_cells on every axis.
  void sector_index(const vec_t& p, int32_t out[3]) const;

  // State for the owner's tools and tests.
  int volume_count() const { return static_cast<int>(volumes_.size()); }
  const map_query_volume_t* volume_at(int i) const { return volumes_[i].get(); }
  const map_sector_t* sector(uint16_t x, uint16_t y, uint16_t z) const;
  int sector_count() const { return static_cast<int>(sectors_.size()); }
  bool no_sectors() const { return no_sectors_; }
  bool single_sector() const { return single_sector_; }
  uint32_t total_bytes() const { return total_bytes_; }
  uint32_t loaded_sectors() const { return loaded_sectors_; }
  float expiry_age = static_cast<float>(map_sector_expiry);
  bool expiry_enabled = true;

 protected:
  map_query_volume_t* build_volume(const int32_t low[3], const int32_t high[3]);
  void free_volume(map_query_volume_t* volume);
  bool refit_volume(map_query_volume_t* volume);
  // Takes a user of a sector, loading its tree at the first; false (logged, no user held) when
  // its file cannot be loaded.
  bool take_sector(map_sector_t& sector);
  void drop_sector(map_sector_t& sector);
  // Whether a volume's sector trees are still where its tree was built over them.
  bool volume_current(const map_query_volume_t& volume) const;

  std::vector<std::unique_ptr<map_query_volume_t>> volumes_;  // newest first
  std::unordered_map<uint64_t, map_sector_t> sectors_;
  std::vector<uint64_t> sector_order_;  // keys in the order of aabb.dat
  aabb_node_t* part_trees_[map_volume_sector_limit] = {};
  uint32_t total_bytes_ = 0;
  uint32_t loaded_sectors_ = 0;
  aabb_tree_t builder_{512, 128};
  aabb_node_t bounds_{};
  cd_sphere_t sphere_{};
  vec_t grid_offset_{};
  float inverse_size_ = 0.0f;
  bool no_sectors_ = true;
  bool single_sector_ = false;
  map_sector_t* single_ = nullptr;
};

class cd_geo_map_t final : public cd_geo_sectors_t {
 public:
  // Reads the sector grid of the map's folder (the map reached through its own item).
  explicit cd_geo_map_t(c_item_t* map_item, bool whole_map = false);
  ~cd_geo_map_t() override;

  aabb_node_t* get_tree_for_box(void** cookie, const vec_t& box_min, const vec_t& box_max) override;
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t q) override;
  int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                            int32_t user) override;
  void expire_sectors() override;
  bool refit_node(aabb_node_t* node) override;

 private:
  bool refit_node_at(aabb_node_t* node, int depth);
  c_item_t* map_item_;
  bool whole_map_;
};

// A sector key packed into one word: x, y, z 16 bits each.
inline uint64_t map_sector_key(uint16_t x, uint16_t y, uint16_t z) {
  return uint64_t(x) | uint64_t(y) << 16 | uint64_t(z) << 32;
}
