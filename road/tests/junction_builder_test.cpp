// Collision triangles of fork, cross and prefab edges: placement by orientation and origin node,
// parts sharing mesh blocks, the traffic-light part of a lit cross, refused definitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"
#include "road/tests/coll_source_fake.h"
#include "road/tests/subseg_build_fixture.h"

namespace {

struct coll_mesh_t {
  std::vector<vec_t> positions;
  std::vector<uint16_t> indices;
  int32_t kind = 1;
};

// A collision part of `vertices` vertices and `indices` indices (triangles 0, 1, 2).
coll_mesh_t sized_mesh(int32_t vertices, int32_t indices, int32_t kind) {
  coll_mesh_t m;
  m.positions.assign(static_cast<size_t>(vertices), vec_t{1, 2, 3});
  for (int32_t i = 0; i < indices; ++i) m.indices.push_back(static_cast<uint16_t>(i % 3));
  m.kind = kind;
  return m;
}

struct source_t : road_test::fake_coll_source_t {
  source_t() : fake_coll_source_t(8, 4) {
    def_nodes.resize(4);
    def_nodes[0].position = {0, 0, -300};
    def_nodes[1].position = {100, 0, 0};
    def_nodes[2].position = {0, 0, 300};
    def_nodes[3].position = {-100, 0, 0};
    coll_mesh_t part;
    part.positions = {{0, 0, 100}, {10, 0, 0}, {0, 5, 0}};
    part.indices = {0, 2, 1};
    part.kind = 2;
    colls = {part};
    light_mesh.positions = {{0, 0, -10}, {0, 300, 0}, {5, 0, 0}};
    light_mesh.indices = {0, 1, 2};
    light_small.positions = {{0, 0, 0}, {0, 100, 0}, {1, 0, 0}, {0, 0, 1}};
    light_small.indices = {0, 1, 2, 0, 2, 3};
    map_node_t n;
    n.position = {5000, 0, 5000};
    nodes = {n};
    map_edge_t e;
    e.kind = map_edge_cross;
    e.model = 0;
    e.node[0] = 0;
    for (int k = 0; k < 4; ++k) e.fields[k] = -1;
    e.fields[map_field_origin] = 1;
    edge_record = e;
  }
  // Points the definition and the lights at the current arrays.
  void refresh() {
    coll_records.clear();
    for (coll_mesh_t& m : colls) {
      seg_prefab_coll_t c{};
      c.vertex_count = static_cast<int32_t>(m.positions.size());
      c.index_count = static_cast<int32_t>(m.indices.size());
      c.positions = m.positions.data();
      c.indices = m.indices.data();
      c.estimate = c.index_count / 3 * 4 + 12 * c.vertex_count + 2 * c.index_count;
      c.kind = m.kind;
      coll_records.push_back(c);
    }
    def = seg_prefab_def_t{};
    std::snprintf(def.path, sizeof def.path, "%s", "/prefab/test.pdd");
    def.coll_count = static_cast<int32_t>(coll_records.size());
    def.colls = coll_records.data();
    def.node_count = static_cast<int32_t>(def_nodes.size());
    def.nodes = def_nodes.data();
    def.light_count = static_cast<int32_t>(locators.size());
    def.lights = locators.empty() ? nullptr : locators.data();
    lights[0] = seg_traffic_light_t{};
    lights[0].coll = {static_cast<int32_t>(light_mesh.positions.size()),
                      static_cast<int32_t>(light_mesh.indices.size()), light_mesh.positions.data(),
                      light_mesh.indices.data()};
    lights[1] = seg_traffic_light_t{};
    lights[1].coll = {static_cast<int32_t>(light_small.positions.size()),
                      static_cast<int32_t>(light_small.indices.size()),
                      light_small.positions.data(), light_small.indices.data()};
    lights[2] = seg_traffic_light_t{};  // a light without collision triangles
    edges = {edge_record};
  }
  int32_t junction_node_count(const map_edge_t&) const override { return def.node_count; }
  const seg_prefab_def_t* junction_def(const map_edge_t& e) const override {
    return e.model == 0 ? &def : nullptr;
  }
  const seg_traffic_light_t* traffic_light(int32_t m) const override {
    return m >= 0 && m < 3 ? &lights[m] : nullptr;
  }
  std::vector<coll_mesh_t> colls;
  std::vector<seg_prefab_coll_t> coll_records;
  std::vector<seg_prefab_node_t> def_nodes;
  std::vector<seg_prefab_locator_t> locators;
  coll_mesh_t light_mesh, light_small;
  seg_prefab_def_t def{};
  seg_traffic_light_t lights[3]{};
  map_edge_t edge_record;
};

class junction_build : public subseg_test::build_test<source_t> {
 protected:
  bool build() {
    src.refresh();
    return seg.build_edge(src, 0);
  }
};

TEST_F(junction_build, the_origin_node_lands_on_the_map_node_in_each_orientation) {
  // Definition origin node (100, 0, 0), map node (5000, 0, 5000), definition vertex (0, 0, 100).
  struct case_t {
    int orientation;
    vec_t vertex;
  };
  const case_t cases[] = {
      {0, {4900, 0, 5100}},  // T = (4900, 0, 5000)
      {1,
       {5100, 0,
        5100}},  // turned origin (0, 0, -100): T = (5000, 0, 5100); vertex turned (100, 0, 0)
      {2, {5100, 0, 4900}},  // turned origin (-100, 0, 0): T = (5100, 0, 5000)
      {3,
       {4900, 0,
        4900}},  // turned origin (0, 0, 100): T = (5000, 0, 4900); vertex turned (-100, 0, 0)
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.orientation);
    src.edge_record.fields[map_field_flags] =
        c.orientation | 1 << 8;  // other flag bits are not orientation
    ASSERT_TRUE(build());
    ASSERT_EQ(seg.part_count(), 1);
    const road_subseg_part_t& p = *seg.part(0);
    ASSERT_EQ(p.vertex_count, 3);
    EXPECT_VEC_NEAR(p.vertices[0], c.vertex, 0.01f);
    EXPECT_EQ(p.vertices[2].y, 5.0f);
    EXPECT_EQ(p.indices[1], 2);
    EXPECT_EQ(p.materials[0], 2);  // the part's kind
    EXPECT_NE(p.block, nullptr);
    float axes[cd_axes];
    cd_point_axes(p.vertices[0], axes);
    for (int a = 0; a < cd_axes; ++a)
      EXPECT_TRUE(axes[a] >= p.bounds.min[a] && axes[a] <= p.bounds.max[a]);
    seg.release(src);
  }
  EXPECT_FALSE(host::log_contains("ERROR"));
}

TEST_F(junction_build, parts_share_a_block_while_the_estimates_stay_below_65500) {
  // 1,250 vertices and 1,500 indices: 15,000 + 3,000 + 2,000 = 20,000 bytes each.
  src.colls.clear();
  for (int k = 1; k <= 4; ++k) src.colls.push_back(sized_mesh(1250, 1500, k));
  src.colls.push_back(sized_mesh(3, 3, 1));
  ASSERT_TRUE(build());
  ASSERT_EQ(seg.part_count(), 5);
  const char* first = static_cast<const char*>(seg.part(0)->block);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(seg.part(1)->block, nullptr);
  EXPECT_EQ(seg.part(2)->block, nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(seg.part(1)->vertices), first + 20000);
  EXPECT_EQ(reinterpret_cast<const char*>(seg.part(2)->vertices), first + 40000);
  // 60,000 + 20,000 does not fit: the fourth starts the second block; the small fifth follows it.
  ASSERT_NE(seg.part(3)->block, nullptr);
  EXPECT_NE(seg.part(3)->block, seg.part(0)->block);
  EXPECT_EQ(seg.part(4)->block, nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(seg.part(4)->vertices),
            static_cast<const char*>(seg.part(3)->block) + 20000);
  EXPECT_EQ(src.mesh.blocks_out(), 2);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(seg.part(i)->materials[499], i + 1);
  // Each part's data stays intact after the next one is written.
  EXPECT_EQ(seg.part(0)->indices[1499], 2);
  EXPECT_EQ(seg.part(1)->vertices[0].x, 4900.0f + 1.0f);
}

TEST_F(junction_build, a_lit_cross_adds_one_part_for_its_lights) {
  struct case_t {
    const char* name;
    int kind;
    int use_lights;
    int32_t slots[4];
    int32_t parts, light_vertices, light_indices;
  };
  const case_t cases[] = {
      {"lights used, none set", map_edge_cross, 1, {-1, -1, -1, -1}, 1, 0, 0},
      {"lights set, not used", map_edge_cross, 0, {0, 0, 1, 1}, 1, 0, 0},
      {"fork", map_edge_fork, 1, {0, 0, 1, 1}, 1, 0, 0},
      {"lights without triangles", map_edge_cross, 1, {2, -1, 2, -1}, 1, 0, 0},
      {"unknown light model", map_edge_cross, 1, {9, -1, -1, -1}, 1, 0, 0},
      {"two lights", map_edge_cross, 1, {0, 2, 1, -1}, 2, 3 + 4, 3 + 6},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    src.edge_record.kind = c.kind;
    src.edge_record.fields[map_field_use_lights] = c.use_lights;
    for (int k = 0; k < 4; ++k) src.edge_record.fields[k] = c.slots[k];
    ASSERT_TRUE(build());
    ASSERT_EQ(seg.part_count(), c.parts);
    if (c.parts == 2) {
      const road_subseg_part_t& p = *seg.part(1);
      EXPECT_EQ(p.vertex_count, c.light_vertices);
      ASSERT_EQ(p.index_count, c.light_indices);
      // The second light's indices follow the first light's vertices.
      const uint16_t expected[] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
      for (int i = 0; i < 9; ++i) EXPECT_EQ(p.indices[i], expected[i]) << i;
      for (int t = 0; t < 3; ++t) EXPECT_EQ(p.materials[t], road_material_item);
      // Small parts share the first block.
      EXPECT_EQ(p.block, nullptr);
    }
    seg.release(src);
  }
  EXPECT_TRUE(host::log_contains("names traffic light 9 in slot 0"));
}

TEST_F(junction_build, lights_stand_at_their_places_or_opposite_their_nodes) {
  src.edge_record.fields[map_field_use_lights] = 1;
  src.edge_record.fields[0] = 0;  // slot 0 -> definition node (0 + origin 1) = 1
  struct case_t {
    const char* name;
    bool locators;
    int orientation;
    vec_t foot, top;  // light vertices (0, 0, -10) and (0, 300, 0)
  };
  const case_t cases[] = {
      // Node 1 at (100, 0, 0): the light stands at (-100, 0, 0) + T = (4800, 0, 5000), turned by
      // the fixed +90 degrees of entry 1: (0, 0, -10) -> (-10, 0, 0).
      {"opposite node, orientation 0", false, 0, {4790, 0, 5000}, {4800, 300, 5000}},
      // Orientation 1: T = (5000, 0, 5100); place (-100, 0, 0) turned to (0, 0, 100); the light
      // turned by 90 + 90 degrees: (0, 0, -10) -> (0, 0, 10).
      {"opposite node, orientation 1", false, 1, {5000, 0, 5210}, {5000, 300, 5200}},
      // Locator 1 at (200, 0, 300) without rotation: (5100, 0, 5300), light unturned.
      {"light place, orientation 0", true, 0, {5100, 0, 5290}, {5100, 300, 5300}},
      // Orientation 2: T = (5100, 0, 5000); place turned to (-200, 0, -300); light turned 180
      // degrees.
      {"light place, orientation 2", true, 2, {4900, 0, 4710}, {4900, 300, 4700}},
      // Light places for node 0 only: node 1's light stands opposite the node, as without places.
      {"light place missing", true, 0, {4790, 0, 5000}, {4800, 300, 5000}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    src.locators.clear();
    const bool missing = std::string(c.name) == "light place missing";
    if (c.locators)
      for (int j = 0; j < (missing ? 1 : 4); ++j)
        src.locators.push_back({j == 1 ? vec_t{200, 0, 300} : vec_t{0, 0, 0}, quat_t::identity()});
    host::log_clear();
    src.edge_record.fields[map_field_flags] = c.orientation;
    ASSERT_TRUE(build());
    ASSERT_EQ(seg.part_count(), 2);
    const road_subseg_part_t& p = *seg.part(1);
    ASSERT_EQ(p.vertex_count, 3);
    EXPECT_VEC_NEAR(p.vertices[0], c.foot, 0.01f);
    EXPECT_VEC_NEAR(p.vertices[1], c.top, 0.01f);
    EXPECT_EQ(host::log_contains("has no light place for node 1"), missing);
    seg.release(src);
  }
}

TEST_F(junction_build, a_lit_cross_without_collision_parts_gives_its_lights_a_block_of_their_own) {
  src.colls.clear();
  src.edge_record.fields[map_field_use_lights] = 1;
  src.edge_record.fields[3] = 1;
  ASSERT_TRUE(build());
  ASSERT_EQ(seg.part_count(), 1);
  EXPECT_NE(seg.part(0)->block, nullptr);
  EXPECT_EQ(seg.part(0)->vertex_count, 4);
  // Without any part at all the edge is built empty.
  seg.release(src);
  src.edge_record.fields[3] = -1;
  ASSERT_TRUE(build());
  EXPECT_EQ(seg.part_count(), 0);
  EXPECT_EQ(seg.key(), 0);
}

TEST_F(junction_build, malformed_definitions_are_refused_with_a_log_line) {
  struct case_t {
    const char* name;
    void (*spoil)(source_t&);
    const char* log;
  };
  const case_t cases[] = {
      {"index beyond the vertices", [](source_t& s) { s.colls[0].indices[2] = 3; },
       "collision part 0 of junction"},
      {"partial triangle", [](source_t& s) { s.colls[0].indices.pop_back(); },
       "collision part 0 of junction"},
      {"origin beyond the nodes", [](source_t& s) { s.edge_record.fields[map_field_origin] = 4; },
       "has origin node 4"},
      {"negative origin", [](source_t& s) { s.edge_record.fields[map_field_origin] = -1; },
       "has origin node -1"},
      {"unknown template", [](source_t& s) { s.edge_record.model = 7; }, "names template 7"},
      {"node outside the map", [](source_t& s) { s.edge_record.node[0] = 3; },
       "names node 3 outside the map"},
      {"part beyond a block", [](source_t& s) { s.colls.push_back(sized_mesh(5000, 3000, 1)); },
       "needs"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    source_t fresh;
    c.spoil(fresh);
    fresh.refresh();
    host::log_clear();
    road_subseg_t s;
    EXPECT_FALSE(s.build_edge(fresh, 0));
    EXPECT_TRUE(host::log_contains(c.log));
    EXPECT_EQ(s.key(), -1);
    EXPECT_EQ(s.part_count(), 0);
    EXPECT_EQ(fresh.mesh.blocks_out(), 0);
  }
  // Model -1 is refused before anything else, without a word.
  host::log_clear();
  src.edge_record.model = -1;
  EXPECT_FALSE(build());
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace

// ---- the committed map
// -----------------------------------------------------------------------------

#include <set>

#include "road/collision/road_geo.h"
#include "road/lanes.h"
#include "road/tests/ctrl_fixture.h"

namespace {

class collision_on_map : public ctrl_test::controller {
 protected:
  void SetUp() override {
    controller::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
    source.set_controller(ctrl);
    host::log_clear();
  }
  void TearDown() override {
    if (ctrl) {
      EXPECT_EQ(ctrl->mesh_pool().blocks_out(), 0);
    }
    controller::TearDown();
  }
  road_ctrl_source_t source;
};

// Ids of the road geometry's primitives in the leaves that a box query reaches.
std::vector<uint32_t> leaf_ids_in_box(road_geo_t& geo, void** cookie, const vec_t& lo,
                                      const vec_t& hi) {
  std::vector<uint32_t> ids;
  const aabb_node_t* root = geo.get_tree_for_box(cookie, lo, hi);
  if (!root) return ids;
  std::vector<const aabb_node_t*> stack{root};
  while (!stack.empty()) {
    const aabb_node_t* n = stack.back();
    stack.pop_back();
    if (!n->is_leaf()) {
      stack.push_back(n->left_child()), stack.push_back(n->right_child());
      continue;
    }
    ids.insert(ids.end(), n->leaf_ids(), n->leaf_ids() + n->leaf_count());
  }
  return ids;
}

// Tavenor's cross (edge 3) enters at node (0, 0, -20000) from the south: its definition's origin
// node 0 at (0, 0, -1000), turned a half turn (orientation 2), lands there, so T = (0, 0, -21000)
// and the definition's east node 1 becomes the map's west node. Its four lights stand on the
// definition's light places, turned alike.
TEST_F(collision_on_map, the_cross_gets_its_parts_and_one_part_with_its_four_lights) {
  road_subseg_t s;
  ASSERT_TRUE(s.build_edge(source, 3));
  const seg_prefab_def_t& def = ctrl->server->crosses[0];
  ASSERT_EQ(def.light_count, 4);
  ASSERT_EQ(s.part_count(), def.coll_count + 1);
  for (int32_t i = 0; i < def.coll_count; ++i) {
    const road_subseg_part_t& p = *s.part(i);
    ASSERT_EQ(p.vertex_count, def.colls[i].vertex_count);
    for (int32_t v = 0; v < p.vertex_count; ++v)
      EXPECT_VEC_NEAR(p.vertices[v],
                      junction_rotate(def.colls[i].positions[v], 2) + vec_t{0, 0, -21000}, 0.01f);
    for (int32_t t = 0; t < p.index_count / 3; ++t) EXPECT_EQ(p.materials[t], def.colls[i].kind);
  }
  // The part under the middle of the cross covers (-1000..1000, -22000..-20000).
  EXPECT_EQ(s.part(0)->bounds.min[0], -1000.0f);
  EXPECT_EQ(s.part(0)->bounds.min[2], -22000.0f);
  EXPECT_EQ(s.part(0)->bounds.max[2], -20000.0f);
  const road_subseg_part_t& lights = *s.part(def.coll_count);
  const seg_traffic_light_t& light = ctrl->server->traffic_lights[0];
  ASSERT_GT(light.coll.vertex_count, 0);
  ASSERT_EQ(lights.vertex_count, 4 * light.coll.vertex_count);
  ASSERT_EQ(lights.index_count, 4 * light.coll.index_count);
  for (int32_t t = 0; t < lights.index_count / 3; ++t)
    EXPECT_EQ(lights.materials[t], road_material_item);
  // Light places (-600, -1200), (600, 1200), (1200, -600), (-1200, 600) (right of each arm's
  // arriving lane) turned and moved by T: the centre of each light's vertices, whose own offset
  // turns with it.
  const vec_t places[4] = {
      {600, 0, -19800}, {-600, 0, -22200}, {-1200, 0, -20400}, {1200, 0, -21600}};
  vec_t own_centre{};
  for (int32_t v = 0; v < light.coll.vertex_count; ++v)
    own_centre = own_centre + light.coll.positions[v];
  for (int k = 0; k < 4; ++k) {
    vec_t centre{};
    for (int32_t v = 0; v < light.coll.vertex_count; ++v)
      centre = centre + lights.vertices[k * light.coll.vertex_count + v];
    EXPECT_VEC_NEAR(
        centre * (1.0f / static_cast<float>(light.coll.vertex_count)),
        places[k] +
            junction_rotate(own_centre * (1.0f / static_cast<float>(light.coll.vertex_count)), 2),
        0.01f);
  }
  s.release(source);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

// Tavenor's city road (edge 4) runs 5,000 east from (1000, 0, -21000) with a left lamp: one lamp
// at h = 2,500, standing 1,300 to its left (side vector (0, 0, 1)): (3500, 0, -22300).
TEST_F(collision_on_map, the_city_road_gets_its_surface_and_its_lamp_through_the_road_geometry) {
  road_geo_t geo(source);
  void* cookie = nullptr;
  const std::vector<uint32_t> ids =
      leaf_ids_in_box(geo, &cookie, {1450, -50, -21050}, {1550, 50, -20950});
  ASSERT_FALSE(ids.empty());
  std::set<int32_t> owners, city_materials;
  for (const uint32_t id : ids) {
    owners.insert(geo.get_owner_key(id));
    cd_primitive_t pri{};
    pri.id = id;
    pri.flags = cd_pri_material;
    geo.get_primitive(&pri, false);
    if (geo.get_owner_key(id) == 4) city_materials.insert(pri.material);
  }
  EXPECT_TRUE(owners.count(4));
  EXPECT_TRUE(owners.count(3));  // the cross it starts from lies within the 1,000 margin
  EXPECT_EQ(city_materials, (std::set<int32_t>{road_material_city_road, road_material_item}));
  const seg_city_lamp_t& lamp = ctrl->server->city_lamps[0];
  ASSERT_GT(lamp.coll.vertex_count, 0);
  const road_subseg_t* slot = nullptr;
  for (int32_t i = 0; i < road_geo_slots; ++i)
    if (geo.slot(i).key() == 4) slot = &geo.slot(i);
  ASSERT_NE(slot, nullptr);
  const road_subseg_part_t& p = *slot->part(0);
  const int32_t road_vertices = ctrl->server->city_roads[0].coll.vertex_count;
  ASSERT_EQ(p.vertex_count, road_vertices + lamp.coll.vertex_count);
  for (int32_t v = 0; v < lamp.coll.vertex_count; ++v)
    EXPECT_VEC_NEAR(p.vertices[road_vertices + v], lamp.coll.positions[v] + vec_t{3500, 0, -22300},
                    0.01f);
  geo.release_tree(&cookie);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

// Each node slot k of tavenor's fork (edge 1) and cross (edge 3) is the place where the
// definition's node (k + origin) mod count lands, turned by the edge's orientation: the slots that
// the traffic enters by are the roads' own nodes.
TEST_F(collision_on_map, the_junction_node_slots_are_the_definitions_nodes_placed) {
  for (const int32_t edge : {1, 3}) {
    const map_edge_t& e = ctrl->map.edges.data[edge];
    const seg_prefab_def_t* def = ctrl->get_edge_def(e, 0);
    ASSERT_NE(def, nullptr);
    const int o = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
    const int32_t origin = e.fields[map_field_origin];
    const vec_t shift =
        ctrl->map.nodes.data[e.node[0]].position - junction_rotate(def->nodes[origin].position, o);
    for (int32_t k = 0; k < def->node_count; ++k) {
      SCOPED_TRACE(testing::Message() << "edge " << edge << " slot " << k);
      ASSERT_GE(e.node[k], 0);
      EXPECT_VEC_NEAR(
          ctrl->map.nodes.data[e.node[k]].position,
          junction_rotate(def->nodes[(k + origin) % def->node_count].position, o) + shift, 0.01f);
    }
  }
}

// Every node of tavenor's fork (edge 1) and cross (edge 3) lies on a triangle of that junction's
// collision: the junctions are placed where the map's roads meet them.
TEST_F(collision_on_map, the_fork_and_the_cross_have_triangles_at_each_of_their_nodes) {
  road_geo_t geo(source);
  for (const int32_t edge : {1, 3}) {
    const map_edge_t& e = ctrl->map.edges.data[edge];
    const int32_t node_count = edge == 1 ? 3 : 4;
    for (int32_t k = 0; k < node_count; ++k) {
      const vec_t at = ctrl->map.nodes.data[e.node[k]].position;
      SCOPED_TRACE(testing::Message() << "edge " << edge << " node " << e.node[k]);
      void* cookie = nullptr;
      bool found = false;
      for (const uint32_t id :
           leaf_ids_in_box(geo, &cookie, at - vec_t{50, 50, 50}, at + vec_t{50, 50, 50})) {
        if (geo.get_owner_key(id) != edge) continue;
        cd_primitive_t pri{};
        pri.id = id;
        pri.flags = cd_pri_bounds;
        geo.get_primitive(&pri, false);
        found =
            found || (pri.min[0] <= at.x + 1 && at.x - 1 <= pri.max[0] && pri.min[2] <= at.z + 1 &&
                      at.z - 1 <= pri.max[2] && pri.min[1] <= at.y + 1 && at.y - 1 <= pri.max[1]);
      }
      EXPECT_TRUE(found);
      geo.release_tree(&cookie);
    }
  }
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace
