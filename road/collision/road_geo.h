// Road collision geometry: the collision geometry of the whole road network of the map in play.
//
// Its primitives are the triangles of the road sub-segments (road_subseg.h), built on demand. When
// the physics asks for the tree over a box, a cached query volume that contains the box answers;
// otherwise a new volume is built over the box grown by 1,000 cm on every axis: the edges and
// collidable free items that the spatial index finds there are built into the geometry's 128
// sub-segment slots (or share slots already built), and the volume's tree has one leaf per part,
// each leaf being that part's own tree. Volumes that nobody uses expire 1,000,000 timer ticks after
// their last hand-out; a slot is released as soon as no volume uses it.
//
// The geometry never moves: its query frame is the world frame, in which all sub-segment data lies.
// Its bounds are empty on purpose (x minimum above x maximum), which keeps it out of the physics'
// spatial hash and offers it to every query.
#pragma once
#include <cstdint>
#include <memory>

#include "physics/physics.h"
#include "road/collision/road_subseg.h"

class base_ctrl_e;

constexpr int32_t road_geo_slots = 128;
constexpr float road_geo_margin = 1000.0f;     // cm added to a query box on every axis
constexpr uint64_t road_geo_expiry = 1000000;  // timer ticks a volume survives without use

// What the geometry reads of the controller besides the sub-segment builds: the root of its
// spatial index.
class road_geo_source_t : public road_coll_source_t {
 public:
  virtual const aabb_node_t* index_root() const = 0;
};

// A road geometry source over a controller's road map, segment server and pools. The owner keeps
// the pointer current (set_controller) when the controller moves.
class road_ctrl_source_t final : public road_geo_source_t {
 public:
  explicit road_ctrl_source_t(base_ctrl_e* controller = nullptr) : ctrl_(controller) {}
  void set_controller(base_ctrl_e* controller) { ctrl_ = controller; }
  base_ctrl_e* controller() const { return ctrl_; }

  const float* terrain_profile(int32_t index) const override;
  const map_node_t* node(int32_t index) const override;
  const map_edge_t* edge(int32_t index) const override;
  int32_t junction_node_count(const map_edge_t& edge) const override;
  const float* junction_profile(const map_edge_t& edge, int32_t node, int32_t which) const override;
  const map_free_item_t* free_item(int32_t index) const override;
  bool free_item_model(int32_t model, const char** name, road_coll_copy_t* copy) const override;
  const seg_road_def_t* road_def(int32_t model) const override;
  const seg_railing_def_t* railing_def(int32_t model) const override;
  const seg_road_def_t* city_road_def(int32_t model) const override;
  const seg_city_lamp_t* city_lamp(int32_t index) const override;
  const seg_prefab_def_t* junction_def(const map_edge_t& edge) const override;
  const seg_traffic_light_t* traffic_light(int32_t model) const override;
  bmem_manager* mesh_pool() override;
  bmem_manager* small_pool() override;
  const aabb_node_t* index_root() const override;

 private:
  base_ctrl_e* ctrl_;
};

// One cached query volume.
struct road_query_volume_t {
  int32_t ref_count = 0;  // slots in `slots`
  uint64_t last_use = 0;  // timer value at the last hand-out
  aabb_node_t* root = nullptr;
  void* tree_block = nullptr;
  uint16_t use_count = 0;         // hand-outs not yet given back
  map_bounds_t slab;              // the box it was built for, grown by the margin
  uint8_t slots[road_geo_slots];  // slot numbers it uses, in the order taken
};

class road_geo_t final : public cd_geo_t {
 public:
  explicit road_geo_t(road_geo_source_t& source);
  ~road_geo_t() override;

  aabb_node_t* get_tree_for_box(void** cookie, const vec_t& box_min, const vec_t& box_max) override;
  // The geometry has no whole-map tree: always null with a null cookie.
  aabb_node_t* get_tree(void** cookie) override;
  void release_tree(void** cookie) override;
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  // Rotation cannot be baked into map data; only logs a warning.
  void apply_rotation(quat_t q) override;
  const aabb_node_t* get_bounds() override { return &bounds_; }
  const cd_sphere_t* get_sphere() override { return &sphere_; }
  int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                            int32_t user) override;

  // Frees every volume that has no hand-out and whose last use lies more than the expiry before
  // the current timer value. Called every frame by the game controller.
  void expire_volumes();
  // Key of the slot named by bits 24-31 of a feature id (-1 for an empty slot).
  int32_t get_owner_key(uint32_t feature_id) const;
  // Draws every volume's tree around the camera.
  void debug_draw();

  // Volume building and the slot cache (public for the owner's tools and tests).
  road_query_volume_t* build_volume(const map_bounds_t& slab);
  void free_volume(road_query_volume_t* volume);
  void collect_subsegs(const map_bounds_t& slab, road_query_volume_t* volume,
                       const aabb_node_t* node);
  // The slot holding the key (one more use), else the first unused slot built for the item;
  // null when every slot is in use.
  road_subseg_t* take_edge_slot(int32_t edge, int32_t key);
  road_subseg_t* take_free_item_slot(int32_t item, int32_t key);

  const road_subseg_t& slot(int32_t i) const { return slots_[i]; }
  int volume_count() const { return volumes_.count; }
  // Volumes, newest first.
  road_query_volume_t* volume_at(int i) const;

 private:
  road_subseg_t* take_slot(int32_t item, int32_t key, bool free_item);
  void unlink_volume(road_query_volume_t* volume);

  road_geo_source_t& source_;
  aabb_node_t* part_trees_[road_geo_slots] = {};  // scratch of one volume build
  road_subseg_t slots_[road_geo_slots];
  // On the heap, so that the volume list's nodes keep a valid pool when the geometry is moved.
  std::unique_ptr<bmem_manager> volume_pool_ = std::make_unique<bmem_manager>();
  vdatalist_t volumes_;
  aabb_tree_t builder_{512, 128};       // a volume's tree over its part trees
  aabb_tree_t part_builder_{512, 128};  // the part trees, one after another
  cd_sphere_t sphere_{};
  aabb_node_t bounds_{};
};
