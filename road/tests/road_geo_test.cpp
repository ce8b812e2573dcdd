// The road collision geometry over the committed map: volumes built for query boxes, their reuse,
// expiry and slot sharing, the triangles and owners of its primitives, and a box that falls onto a
// road through the physics process and rests on it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "host/engine/host_tmr.h"
#include "physics/tests/bvtree_brute_force.h"
#include "physics/tests/physproc_fixture.h"
#include "road/collision/road_geo.h"
#include "road/segserver/seg_server.h"
#include "road/tests/ctrl_fixture.h"

namespace {

using namespace ctrl_test;

// Every part-tree leaf id under a volume tree.
void collect_ids(const aabb_node_t* node, std::vector<uint32_t>& out) {
  if (!node) return;
  if (!node->is_leaf()) {
    collect_ids(node->left_child(), out);
    collect_ids(node->right_child(), out);
    return;
  }
  for (uint16_t i = 0; i < node->leaf_count(); ++i) out.push_back(node->leaf_ids()[i]);
}

class road_geo_on_map : public controller {
 protected:
  void SetUp() override {
    controller::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
    source.set_controller(ctrl);
    geo = std::make_unique<road_geo_t>(source);
    host::log_clear();
  }
  void TearDown() override {
    geo.reset();
    if (ctrl) {
      EXPECT_EQ(ctrl->mesh_pool().blocks_out(), 0);
      EXPECT_EQ(ctrl->small_pool().blocks_out(), 0);
    }
    controller::TearDown();
  }
  // Slots that hold an item, by key.
  std::map<int32_t, int32_t> held_keys() const {
    std::map<int32_t, int32_t> keys;
    for (int32_t i = 0; i < road_geo_slots; ++i)
      if (geo->slot(i).key() != -1) keys[geo->slot(i).key()] = geo->slot(i).ref_count;
    return keys;
  }
  // The triangle under (x, z) that a vertical segment meets first from above, through the tree of
  // a fresh query; its material and height.
  bool ground_at(float x, float z, int32_t* material, float* height, uint32_t* feature = nullptr) {
    void* cookie = nullptr;
    const aabb_node_t* root =
        geo->get_tree_for_box(&cookie, {x - 1, -1000, z - 1}, {x + 1, 1000, z + 1});
    bool found = false;
    float best = 2.0f;
    std::vector<uint32_t> ids;
    collect_ids(root, ids);
    for (uint32_t id : ids) {
      float t = 0.0f;
      if (geo->intersect_segment({x, 1000, z}, {0, -2000, 0}, id, &t, -1) > 0 && t < best) {
        cd_primitive_t pri{};
        pri.id = id;
        pri.flags = cd_pri_material;
        geo->get_primitive(&pri, false);
        best = t, found = true, *material = pri.material;
        if (feature) *feature = id;
      }
    }
    *height = 1000.0f - 2000.0f * best;
    geo->release_tree(&cookie);
    return found;
  }
  road_ctrl_source_t source;
  std::unique_ptr<road_geo_t> geo;
};

TEST_F(road_geo_on_map, a_box_on_a_road_edge_gets_its_surface_terrain_and_walls) {
  // Edge 0 runs from (0, 0, 0) to (0, 0, -10000) with a road 700 wide and four terrain quads a
  // side.
  void* cookie = nullptr;
  const aabb_node_t* root = geo->get_tree_for_box(&cookie, {-50, -50, -5050}, {50, 50, -4950});
  ASSERT_NE(root, nullptr);
  ASSERT_NE(cookie, nullptr);
  std::vector<uint32_t> ids;
  collect_ids(root, ids);
  ASSERT_FALSE(ids.empty());
  std::set<int32_t> materials, owners;
  for (uint32_t id : ids) {
    cd_primitive_t pri{};
    pri.id = id;
    pri.flags = cd_pri_vertices | cd_pri_material | cd_pri_plane | cd_pri_user | cd_pri_bounds;
    geo->get_primitive(&pri, false);
    ASSERT_EQ(pri.type, cd_pri_triangle);
    ASSERT_EQ(pri.vertex_count, 3);
    materials.insert(pri.material);
    owners.insert(geo->get_owner_key(id));
    EXPECT_EQ(pri.user, -1);
    for (const vec_t* v : pri.vertices) {
      float axes[cd_axes];
      cd_point_axes(*v, axes);
      for (int a = 0; a < cd_axes; ++a) EXPECT_TRUE(axes[a] >= pri.min[a] && axes[a] <= pri.max[a]);
    }
  }
  // Edge 0 and the fork it meets lie within the 1,000 margin; the terrain-only edge 5 does not.
  EXPECT_TRUE(owners.count(0));
  EXPECT_FALSE(owners.count(5));
  EXPECT_TRUE(materials.count(road_material_terrain));
  EXPECT_TRUE(materials.count(road_material_wall));
  geo->release_tree(&cookie);
  EXPECT_EQ(cookie, nullptr);

  // Down the middle of the road: its surface at height 0; beside it terrain; the walls stand on
  // the terrain's third point, 900 out from the road's edge.
  int32_t material = 0;
  float height = 0.0f;
  ASSERT_TRUE(ground_at(0, -5000, &material, &height));
  EXPECT_NEAR(height, 0.0f, 1.0f);
  EXPECT_NE(material, road_material_terrain);
  EXPECT_NE(material, road_material_wall);
  ASSERT_TRUE(ground_at(600, -5000, &material, &height));
  EXPECT_EQ(material, road_material_terrain);
  ASSERT_TRUE(ground_at(-600, -5000, &material, &height));
  EXPECT_EQ(material, road_material_terrain);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

TEST_F(road_geo_on_map, boxes_inside_a_volume_reuse_it_and_a_box_beyond_builds_a_new_one_in_front) {
  void* first = nullptr;
  const aabb_node_t* root = geo->get_tree_for_box(&first, {-50, -50, -5050}, {50, 50, -4950});
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(geo->volume_count(), 1);
  const road_query_volume_t* v = geo->volume_at(0);
  EXPECT_FLOAT_EQ(v->slab.min[0], -1050.0f);
  EXPECT_FLOAT_EQ(v->slab.max[2], -3950.0f);
  EXPECT_EQ(v->use_count, 1);

  // Inside (bounds included): the same tree and volume.
  void* second = nullptr;
  EXPECT_EQ(geo->get_tree_for_box(&second, {1050, 0, -4000}, {1000, 50, -3950}), root);
  EXPECT_EQ(second, first);
  EXPECT_EQ(v->use_count, 2);

  // 1 beyond on x: a new volume at the front; the old one stays.
  void* third = nullptr;
  ASSERT_NE(geo->get_tree_for_box(&third, {0, 0, -5000}, {-1051, 0, -5000}), nullptr);
  EXPECT_NE(third, first);
  ASSERT_EQ(geo->volume_count(), 2);
  EXPECT_EQ(geo->volume_at(0), third);
  EXPECT_EQ(geo->volume_at(1), first);
  // Both use edge 0's one slot.
  EXPECT_EQ(held_keys()[0], 2);

  geo->release_tree(&first);
  geo->release_tree(&second);
  geo->release_tree(&third);
  EXPECT_EQ(v->use_count, 0);
}

TEST_F(road_geo_on_map, unused_volumes_expire_after_a_million_ticks_and_free_their_slots) {
  host::tmr_advance_usec(5);
  void* older = nullptr;
  ASSERT_NE(geo->get_tree_for_box(&older, {-50, -50, -5050}, {50, 50, -4950}), nullptr);
  geo->release_tree(&older);
  host::tmr_advance_usec(400000);
  void* newer = nullptr;
  // Further along the same edge: shares edge 0's slot.
  ASSERT_NE(geo->get_tree_for_box(&newer, {-50, -50, -8050}, {50, 50, -7950}), nullptr);
  ASSERT_EQ(geo->volume_count(), 2);
  const std::map<int32_t, int32_t> both = held_keys();
  ASSERT_EQ(both.count(0), 1u);
  EXPECT_EQ(both.at(0), 2);

  // The older one, released, lasts until its last use plus 1,000,000 lies behind the timer.
  host::tmr_advance_usec(600000);
  geo->expire_volumes();
  EXPECT_EQ(geo->volume_count(), 2);
  host::tmr_advance_usec(1);
  geo->expire_volumes();
  ASSERT_EQ(geo->volume_count(), 1);
  EXPECT_EQ(geo->volume_at(0), newer);
  EXPECT_EQ(held_keys().at(0), 1);  // still built for the newer volume

  // The newer one is still handed out: it never expires while in use.
  host::tmr_advance_usec(5000000);
  geo->expire_volumes();
  EXPECT_EQ(geo->volume_count(), 1);
  geo->release_tree(&newer);
  geo->expire_volumes();
  EXPECT_EQ(geo->volume_count(), 0);
  EXPECT_TRUE(held_keys().empty());
  EXPECT_EQ(ctrl->mesh_pool().blocks_out(), 0);

  // A fresh query builds again into the first slots: edge 0 and the ground under it.
  void* again = nullptr;
  ASSERT_NE(geo->get_tree_for_box(&again, {-50, -50, -5050}, {50, 50, -4950}), nullptr);
  EXPECT_TRUE(geo->slot(0).key() == 0 || geo->slot(1).key() == 0);
  geo->release_tree(&again);
}

TEST_F(road_geo_on_map, ground_without_collidable_items_caches_nothing) {
  // Far from every edge.
  void* cookie = &cookie;
  EXPECT_EQ(geo->get_tree_for_box(&cookie, {50000, 0, 50000}, {50100, 100, 50100}), nullptr);
  EXPECT_EQ(cookie, nullptr);
  // Over the terrain-only edge 5 (its middle, more than 1,000 from every other edge) only the
  // map's ground under it collides: the edge builds nothing.
  ASSERT_NE(geo->get_tree_for_box(&cookie, {4500, 0, -11000}, {4600, 0, -10900}), nullptr);
  EXPECT_EQ(geo->volume_count(), 1);
  ASSERT_FALSE(held_keys().empty());
  for (const auto& [tile, uses] : held_keys()) {
    ASSERT_GE(tile, 0);
    ASSERT_LT(tile, ctrl->map.edges.count);
    EXPECT_EQ(ctrl->map.edges[tile].kind, map_edge_prefab) << tile;
    EXPECT_EQ(ctrl->map.edges[tile].model, 3) << tile;
  }
  geo->release_tree(&cookie);
  host::tmr_advance_usec(road_geo_expiry + 1);
  geo->expire_volumes();
  EXPECT_TRUE(held_keys().empty());
  // No whole-map tree; rotations are not taken.
  cookie = &cookie;
  EXPECT_EQ(geo->get_tree(&cookie), nullptr);
  EXPECT_EQ(cookie, nullptr);
  geo->apply_rotation(quat_t::identity());
  EXPECT_TRUE(host::log_contains("WARNING: road_geo_t collision data rotation not supported"));
  // The bounds are empty on purpose: x minimum above x maximum.
  EXPECT_GT(geo->get_bounds()->lo(0), geo->get_bounds()->hi(0));
}

TEST_F(road_geo_on_map, a_slot_is_found_by_its_key_before_a_free_slot_is_taken) {
  // Edge 2 into slot 0, edge 0 into slot 1; the same key finds its slot again.
  road_subseg_t* a = geo->take_edge_slot(2, 2);
  road_subseg_t* b = geo->take_edge_slot(0, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->slot_number(), 0);
  EXPECT_EQ(b->slot_number(), 1);
  EXPECT_EQ(geo->take_edge_slot(0, 0), b);
  EXPECT_EQ(b->ref_count, 2);
  // Slot 0 falls out of use (its key stays): edge 0 still finds slot 1 and is not built again
  // into the unused slot before it.
  a->ref_count = 0;
  EXPECT_EQ(geo->take_edge_slot(0, 0), b);
  EXPECT_EQ(b->ref_count, 3);
  EXPECT_EQ(a->key(), 2);
  EXPECT_EQ(held_keys(), (std::map<int32_t, int32_t>{{0, 3}, {2, 0}}));
  // The unused slot still holding edge 2 is used again as it is.
  EXPECT_EQ(geo->take_edge_slot(2, 2), a);
  EXPECT_EQ(a->ref_count, 1);
  EXPECT_EQ(geo->get_owner_key(road_feature_id(1, 0, 0)), 0);
  EXPECT_EQ(geo->get_owner_key(road_feature_id(0, 0, 0)), 2);
  EXPECT_EQ(geo->get_owner_key(road_feature_id(7, 0, 0)), -1);
  // Owner keys of free items carry the free item range.
  ASSERT_GT(ctrl->map.free_items.count, 0);
  road_subseg_t* item = geo->take_free_item_slot(0, road_subseg_free_item_key + 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->slot_number(), 2);
  if (item->key() != -1) {
    EXPECT_EQ(geo->get_owner_key(road_feature_id(2, 0, 0)), road_subseg_free_item_key);
  }
  // The destructor releases what the slots still hold.
}

TEST_F(road_geo_on_map, a_box_dropped_on_the_road_through_the_physics_comes_to_rest_on_it) {
  physproc_t world;
  ASSERT_TRUE(world.insert_geom(geo.get()));
  physproc_test::falling_t listener;
  physproc_test::mover_t box({40, 40, 40}, {30.0f, 150.0f, -5000.0f});
  box.body.step_length = 10.0f;
  listener.body = &box.body;
  box.geo.owner_item = &listener.item;
  ASSERT_TRUE(world.insert_geom(&box.geo));
  box.geo.state.linear_velocity = {20, 0, -30};
  float lowest = 1e9f, settled_min = 1e9f, settled_max = -1e9f;
  for (int i = 0; i < 150; ++i) {
    world.step(0.02f);
    geo->expire_volumes();
    host::tmr_advance_usec(20000);
    const float y = box.geo.position().y;
    lowest = std::min(lowest, y);
    if (i >= 100) settled_min = std::min(settled_min, y), settled_max = std::max(settled_max, y);
  }
  EXPECT_GE(lowest, 19.5f);
  EXPECT_GE(settled_min, 19.5f);
  EXPECT_LE(settled_max, 22.0f);
  const vec_t& v = box.geo.state.linear_velocity;
  EXPECT_LT(v.x * v.x + v.z * v.z, 1.0f);
  // The queries went through a few cached volumes over edge 0.
  EXPECT_GE(geo->volume_count(), 1);
  EXPECT_LE(geo->volume_count(), 3);
  EXPECT_EQ(held_keys().count(0), 1u);
  world.remove_geom(&box.geo);
  world.remove_geom(geo.get());
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace

namespace {

// Free items on a grid in plain arrays, with a spatial index over them: more collidable items
// than the geometry has slots.
struct grid_source_t : road_geo_source_t {
  grid_source_t(int count, float spacing) {
    mesh.set_pars(65536, 4);
    small.set_pars(4096, 16);
    EXPECT_TRUE(road_map_init_arrays(map));
    for (int i = 0; i < count; ++i) {
      map_free_item_t& item = map.free_items[map.free_items.append(map_item_step)];
      item.model = 0;
      item.position = {spacing * static_cast<float>(i % 20), 0.0f,
                       spacing * static_cast<float>(i / 20)};
      item.flags = map_free_item_collision;
      item.bounds =
          box_bounds(item.position - vec_t{60, 10, 60}, item.position + vec_t{60, 10, 60});
    }
    EXPECT_TRUE(index.build(map));
  }
  const float* terrain_profile(int32_t) const override { return nullptr; }
  const map_node_t* node(int32_t) const override { return nullptr; }
  const map_edge_t* edge(int32_t) const override { return nullptr; }
  int32_t junction_node_count(const map_edge_t&) const override { return 0; }
  const float* junction_profile(const map_edge_t&, int32_t, int32_t) const override {
    return nullptr;
  }
  const map_free_item_t* free_item(int32_t i) const override {
    return i >= 0 && i < map.free_items.count ? &map.free_items.data[i] : nullptr;
  }
  bool free_item_model(int32_t model, const char** name, road_coll_copy_t* copy) const override {
    if (model != 0) return false;
    *name = "stone";
    *copy = {3, 3, corners, triangle};
    return true;
  }
  bmem_manager* mesh_pool() override { return &mesh; }
  bmem_manager* small_pool() override { return &small; }
  const aabb_node_t* index_root() const override { return index.root(); }

  vec_t corners[3] = {{-50, 0, -50}, {50, 0, -50}, {0, 0, 50}};
  uint16_t triangle[3] = {0, 1, 2};
  bmem_manager mesh, small;
  road_map_t map;
  spatial_index_t index;
};

TEST(road_geo_slots, more_items_than_slots_fill_every_slot_and_say_so_until_volumes_expire) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  host::log_clear();
  // 140 items 100 apart in rows of 20; one more far away.
  grid_source_t src(141, 100.0f);
  src.map.free_items.data[140].position = {50000, 0, 50000};
  src.map.free_items.data[140].bounds = box_bounds({49940, -10, 49940}, {50060, 10, 50060});
  ASSERT_TRUE(src.index.build(src.map));
  {
    road_geo_t geo(src);
    void* all = nullptr;
    const aabb_node_t* root = geo.get_tree_for_box(&all, {0, 0, 0}, {1900, 0, 600});
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(host::log_contains("No free segment found !"));
    EXPECT_TRUE(host::log_contains("Seg #127 -> "));
    // Every slot holds a distinct item, and the volume's tree reaches one triangle per slot.
    std::set<int32_t> keys, slots;
    for (int32_t i = 0; i < road_geo_slots; ++i) keys.insert(geo.slot(i).key());
    EXPECT_EQ(keys.size(), 128u);
    EXPECT_FALSE(keys.count(-1));
    std::vector<uint32_t> ids;
    collect_ids(root, ids);
    for (uint32_t id : ids) slots.insert(road_feature_slot(id));
    EXPECT_EQ(slots.size(), 128u);
    EXPECT_EQ(geo.volume_at(0)->ref_count, 128);

    // With every slot held, another place gets no tree and caches nothing.
    host::log_clear();
    void* far = &far;
    EXPECT_EQ(geo.get_tree_for_box(&far, {50000, 0, 50000}, {50001, 0, 50001}), nullptr);
    EXPECT_EQ(far, nullptr);
    EXPECT_EQ(geo.volume_count(), 1);
    EXPECT_TRUE(host::log_contains("No free segment found !"));

    // Once the first volume expires, its slots serve the far item.
    geo.release_tree(&all);
    host::tmr_advance_usec(road_geo_expiry + 1);
    geo.expire_volumes();
    EXPECT_EQ(geo.volume_count(), 0);
    EXPECT_EQ(src.small.blocks_out(), 0);
    ASSERT_NE(geo.get_tree_for_box(&far, {50000, 0, 50000}, {50001, 0, 50001}), nullptr);
    EXPECT_EQ(geo.slot(0).key(), road_subseg_free_item_key + 140);
    EXPECT_EQ(geo.get_owner_key(road_feature_id(0, 0, 0)), road_subseg_free_item_key + 140);
    EXPECT_EQ(geo.get_owner_key(road_feature_id(200, 0, 0)), -1);
    geo.release_tree(&far);
  }
  EXPECT_EQ(src.small.blocks_out(), 0);
}

// Over a volume holding the whole map (the queries find it themselves), 10,000 segments and 1,000
// boxes answer what a brute force over the volume's primitives answers, in the same order.
TEST_F(road_geo_on_map, queries_answer_like_a_brute_force_scan_of_the_volume) {
  void* cookie = nullptr;
  aabb_node_t* root =
      geo->get_tree_for_box(&cookie, {-20000, -10000, -40000}, {20000, 10000, 20000});
  ASSERT_NE(root, nullptr);
  bv_check::brute_force_t brute(*geo, root);
  ASSERT_TRUE(brute.nested());
  ASSERT_TRUE(brute.unique_ids());
  ASSERT_GT(brute.primitive_count(), 300u);

  // The map's roads and junctions lie within x -1,700..6,100 and z -22,400..100, at height 0.
  const bv_check::region_t region{.x0 = -1700.0f,
                                  .x1 = 6100.0f,
                                  .z0 = -22400.0f,
                                  .z1 = 100.0f,
                                  .below = 300.0f,
                                  .above = 600.0f,
                                  .lattice = 100.0f,
                                  .ground = [](float, float) { return 0.0f; }};
  // Segments also start at primitives' corners: those within the region (the ground tiles reach
  // beyond the volume, where a query builds a volume of its own).
  std::vector<uint32_t> ids;
  collect_ids(root, ids);
  std::vector<vec_t> points;
  for (size_t i = 0; i < ids.size(); i += 3) {
    cd_primitive_t pri{};
    pri.id = ids[i];
    pri.flags = cd_pri_vertices;
    geo->get_primitive(&pri, false);
    const vec_t& p = *pri.vertices[i % pri.vertex_count];
    if (p.x >= region.x0 && p.x <= region.x1 && p.z >= region.z0 && p.z <= region.z1)
      points.push_back(p);
  }
  const auto segments = bv_check::random_segments(10000, 21, region, points);
  std::vector<bv_check::box_t> boxes = bv_check::random_boxes(1000, 22, region);
  std::vector<bv_check::box_t> lone;
  for (const bv_check::box_t& b : brute.lone_leaf_boxes(brute.primitive_count()))
    if (lone.size() < 50 && b.min.x >= region.x0 && b.max.x <= region.x1 && b.min.z >= region.z0 &&
        b.max.z <= region.z1)
      lone.push_back(b);
  ASSERT_GE(lone.size(), 10u);
  boxes.insert(boxes.end(), lone.begin(), lone.end());

  const bv_check::outcome_t o = bv_check::compare(brute, *geo, nullptr, segments, boxes);
  EXPECT_EQ(o.mismatches, 0);
  EXPECT_GT(o.segments_hit, 2500);
  EXPECT_GT(o.boxes_found, 350);
  EXPECT_EQ(geo->volume_count(), 1);  // every query found the same volume
  geo->release_tree(&cookie);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace
