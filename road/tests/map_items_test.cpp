// Items that the game controller makes at load from the junction templates: service points placed
// by the edge's orientation, dealer numbers and fuel prices, no-weather areas, and the road hazards
// with their variants shown in place and re-rolled only while their edge is not built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/math.h"
#include "frame/bridge.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/lanes.h"
#include "road/segserver/seg_server.h"
#include "road/tests/tavenor_session.h"

namespace {

// The committed prefab list with a second template (the depot again) and hazard rows: edges of
// prefab 0 show prefab 0, 1 or 0 again; row 1 is missing and means nothing; edges of prefab 1
// show prefab 1 in two variants.
const char* prefabs_def = R"(prefabs {
  fork_count = 1
  cross_count = 1
  prefab_count = 2
  prefab_shader_count = 1
  prefab_look_count = 1
  tr_lights_count = 1
  fork0 = /prefabs/fork.pfb
  cross0 = /prefabs/cross.pfb
  prefab0 = /prefabs/depot.pfb
  prefab1 = /prefabs/depot.pfb
  prefab_look0 = plain|terrain0:0|cross0:0|road0:0|railing0:0
  prefab_shader0 = /shaders/prefabs/concrete.shd
  tr_lights0 = standard; /models/prefabs/tr_light.qsm; /shaders/prefabs/tr_light.shd
  tr_lights_red = /shaders/prefabs/light_red.shd
  tr_lights_yellow = /shaders/prefabs/light_yellow.shd
  tr_lights_green = /shaders/prefabs/light_green.shd
  road_hazard_count = 3
  hazard0 = 0;1;;0;
  hazard2 = 1;1
}
)";

class map_items : public ::testing::Test {
 protected:
  void SetUp() override {
    h.write_data("/defs/seg_server/prefabs.def", prefabs_def);
    ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
    ASSERT_EQ(ctrl->server->prefab_count, 2);
    depot = &ctrl->server->prefabs[0];
    // Tavenor's own prefab edges (its fuel station and dealer) name no template of this list, and
    // the hazard the load gave one of them goes.
    for (map_edge_t& e : ctrl->map.edges)
      if (e.kind == map_edge_prefab) e.model = -1;
    ctrl->map_items().hazards().clear();
  }
  void TearDown() override { h.stop(); }

  // A prefab edge of the model at map node 1 (0, 0, -10000), turned by the orientation.
  int32_t add_prefab_edge(int32_t model, int orientation) {
    const int32_t e = ctrl->new_edge();
    EXPECT_GE(e, 0);
    map_edge_t& edge = ctrl->map.edges[e];
    edge.kind = map_edge_prefab;
    edge.model = model;
    edge.node[0] = 1;
    edge.fields[map_field_flags] = orientation;
    edge.fields[map_field_origin] = 0;
    return e;
  }
  std::vector<const map_misc_item_t*> items_of(int32_t type, int32_t from) const {
    std::vector<const map_misc_item_t*> out;
    for (int32_t i = from; i < ctrl->map.misc_items.count; ++i)
      if (ctrl->map.misc_items[i].type == type) out.push_back(&ctrl->map.misc_items[i]);
    return out;
  }
  // p placed as the edge's orientation turns it about the template's origin node, at node 1.
  vec_t placed(const vec_t& p, int o) const {
    const vec_t r = depot->nodes[0].position;
    const float dx = p.x - r.x, dz = p.z - r.z;
    const float turned[4][2] = {{dx, dz}, {dz, -dx}, {-dx, -dz}, {-dz, dx}};
    return {turned[o][0], p.y - r.y, turned[o][1] - 10000.0f};
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  seg_prefab_def_t* depot = nullptr;
};

TEST_F(map_items, service_slots_become_misc_items_at_their_placed_points) {
  struct case_t {
    int32_t kind;
    int32_t type;
    int count;
    float margin;
  };
  const case_t cases[] = {{1, map_misc_gas_station, 1, 300}, {3, map_misc_truck_stop, 1, 300},
                          {4, map_misc_station, 1, 1000},    {5, map_misc_gas_station, 2, 300},
                          {6, map_misc_service, 2, 300},     {7, map_misc_scales, 2, 300}};
  const vec_t first{1200, 0, 1200}, second{1200, 50, 1600};
  for (const case_t& c : cases) {
    for (int o = 0; o < 4; ++o) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " orientation " + std::to_string(o));
      depot->services[0] = {c.kind, first, second};
      depot->services[1] = {0, {}, {}};
      const int32_t before = ctrl->map.misc_items.count;
      const int32_t e = add_prefab_edge(0, o);
      ctrl->map_items().create_service_points();
      ASSERT_EQ(ctrl->map.misc_items.count, before + c.count);
      const map_misc_item_t& item = ctrl->map.misc_items[before];
      EXPECT_EQ(item.type, c.type);
      EXPECT_VEC_NEAR(item.point[0], placed(first, o), 0.01f);
      EXPECT_EQ(item.value[1], c.type == map_misc_station ? e : 0);
      EXPECT_NEAR(item.bounds.max[map_axis_x] - item.bounds.min[map_axis_x], 2 * c.margin, 0.01f);
      EXPECT_NEAR(item.bounds.min[map_axis_xmz],
                  (item.point[0].x - item.point[0].z) * 0.5f - c.margin, 0.01f);
      if (c.count == 2) {
        EXPECT_EQ(ctrl->map.misc_items[before + 1].type, c.type);
        EXPECT_VEC_NEAR(ctrl->map.misc_items[before + 1].point[0], placed(second, o), 0.01f);
      }
      ctrl->map.edges[e].kind = map_edge_road;  // out of the next round's way
    }
  }
  // Crosses get none.
  depot->services[0].kind = 1;
  const int32_t before = ctrl->map.misc_items.count;
  ctrl->map.edges[add_prefab_edge(0, 0)].kind = map_edge_cross;
  ctrl->map_items().create_service_points();
  EXPECT_EQ(ctrl->map.misc_items.count, before);
}

TEST_F(map_items, dealer_points_are_numbered_alike_on_every_roll_and_prices_stay_in_range) {
  // Four dealer points, then one gas station.
  depot->services[0] = {4, {0, 0, 0}, {}};
  depot->services[1] = {0, {}, {}};
  const int32_t first = ctrl->map.misc_items.count;
  std::vector<int32_t> edges;
  for (int k = 0; k < 4; ++k) edges.push_back(add_prefab_edge(0, 0));
  ctrl->map_items().create_service_points();
  for (int32_t e : edges) ctrl->map.edges[e].kind = map_edge_road;
  depot->services[0] = {1, {0, 0, 0}, {}};
  add_prefab_edge(0, 0);
  ctrl->map_items().create_service_points();
  for (int32_t e : edges) ctrl->map.edges[e].kind = map_edge_prefab;
  const auto dealers = items_of(map_misc_station, first);
  const auto gas = items_of(map_misc_gas_station, first);
  ASSERT_EQ(dealers.size(), 4u);
  ASSERT_EQ(gas.size(), 1u);

  // Without dealers the roll does not run at all.
  const_cast<map_misc_item_t*>(gas[0])->value[0] = 7;
  ctrl->map_items().set_dealer_count(0);
  ctrl->map_items().reroll_misc_values();
  EXPECT_EQ(gas[0]->value[0], 7);

  ctrl->map_items().set_dealer_count(3);
  ctrl->map_items().set_next_dealer(2);
  for (int roll = 0; roll < 3; ++roll) {
    ctrl->map_items().reroll_misc_values();
    const int32_t expected[] = {2, 0, 1, 2};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(dealers[k]->value[0], expected[k]);
      EXPECT_EQ(ctrl->map.edges[edges[k]].fields[7], expected[k]);
    }
    EXPECT_GE(gas[0]->value[0], 125);
    EXPECT_LE(gas[0]->value[0], 244);
  }
  EXPECT_EQ(ctrl->map_items().next_dealer(), 2);

  // A first number from a damaged save that is no dealer's starts the numbering over.
  for (const int32_t stored : {3, -1, INT32_MAX}) {
    ctrl->map_items().set_next_dealer(stored);
    ctrl->map_items().reroll_misc_values();
    const int32_t expected[] = {0, 1, 2, 0};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(dealers[k]->value[0], expected[k]) << stored;
    EXPECT_EQ(ctrl->map_items().next_dealer(), 0) << stored;
  }
}

TEST_F(map_items, hazards_show_their_variant_in_place_and_change_only_out_of_sight) {
  const int32_t own = add_prefab_edge(0, 0);
  const int32_t other = add_prefab_edge(1, 0);
  ctrl->map_items().load_road_hazards();
  // The row 0;1;;0; applies to edges of prefab 0 and gives three variants; the last row gives
  // prefab 1's edge its own.
  ASSERT_EQ(ctrl->map_items().hazards().size(), 2u);
  EXPECT_EQ(ctrl->map_items().hazards()[1].edge, other);
  EXPECT_EQ(ctrl->map_items().hazards()[1].variant_count, 2);
  road_hazard_t& hazard = ctrl->map_items().hazards()[0];
  EXPECT_EQ(hazard.edge, own);
  EXPECT_EQ(hazard.variant_count, 3);
  EXPECT_EQ(hazard.models[1], 1);
  EXPECT_EQ(hazard.first_signs[1], -1);  // the depot has no signs
  EXPECT_EQ(hazard.current, 0);

  uint8_t flag = 9;
  EXPECT_EQ(ctrl->map_items().edge_def(ctrl->map.edges[own], &flag), &ctrl->server->prefabs[0]);
  EXPECT_EQ(flag, 0);
  hazard.current = 1;
  EXPECT_EQ(ctrl->map_items().edge_def(ctrl->map.edges[own], &flag), &ctrl->server->prefabs[1]);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ctrl->map.edges[own].model, 1);
  EXPECT_EQ(ctrl->junction_def(own), &ctrl->server->prefabs[1]);
  EXPECT_EQ(ctrl->junction_def(other), &ctrl->server->prefabs[1]);
  // A copy of the edge is no edge of the map: its own model answers and nothing is put in place.
  map_edge_t copy = ctrl->map.edges[own];
  copy.model = 0;
  EXPECT_EQ(ctrl->map_items().edge_def(copy, &flag), &ctrl->server->prefabs[0]);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(copy.model, 0);

  // Re-rolls every 600 s; a built edge keeps its variant, one out of sight draws again.
  hazard.current = 7;  // no variant has this number: any draw shows
  ctrl->map_items().set_hazard_timer(0);
  ctrl->map_items().reroll_hazards(599.0f);
  EXPECT_EQ(hazard.current, 7);
  int32_t slot = -1;
  for (int32_t s = 0; s < ctrl->visual_slot_count && slot < 0; ++s)
    if (!ctrl->visual_slots[s].in_use) slot = s;
  ASSERT_GE(slot, 0);
  ctrl->visual_slots[slot].in_use = true;
  ctrl->map.edges[own].visual_slot = slot;
  ctrl->map_items().reroll_hazards(2.0f);
  EXPECT_EQ(hazard.current, 7);
  EXPECT_NEAR(ctrl->map_items().hazard_timer(), 1.0f, 1e-3f);
  ctrl->visual_slots[slot].in_use = false;
  ctrl->map.edges[own].visual_slot = -1;
  ctrl->map_items().reroll_hazards(600.0f);
  EXPECT_GE(hazard.current, 0);
  EXPECT_LE(hazard.current, 2);
  hazard.current = 0;
  ctrl->map_items().edge_def(ctrl->map.edges[own], nullptr);
}

// The data tree's own hazard: tavenor's fuel station (prefab 1) shows itself or the station under
// works (prefab 7), whose board the load makes among the map's signs; putting a variant in place
// gives the edge that template and its board, and going back takes the board away again.
TEST(map_items_data, the_data_trees_fuel_station_changes_into_its_works_and_back) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
  ASSERT_EQ(ctrl->map_items().hazards().size(), 1u);
  road_hazard_t& hazard = ctrl->map_items().hazards()[0];
  ASSERT_EQ(hazard.variant_count, 2);
  const int32_t station = hazard.edge;
  constexpr int32_t works = 7;  // prefabs.def's fuel_works
  EXPECT_EQ(ctrl->map.edges[station].kind, map_edge_prefab);
  EXPECT_EQ(hazard.models[0], 1);
  EXPECT_EQ(hazard.models[1], works);
  EXPECT_EQ(hazard.first_signs[0], -1);
  const int32_t board = hazard.first_signs[1];
  ASSERT_GE(board, 0);
  uint8_t flag = 9;
  EXPECT_EQ(ctrl->map_items().edge_def(ctrl->map.edges[station], &flag), &ctrl->server->prefabs[1]);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ctrl->map.signs[board].edge, -1);
  hazard.current = 1;
  EXPECT_EQ(ctrl->junction_def(station), &ctrl->server->prefabs[works]);
  EXPECT_EQ(ctrl->map.edges[station].model, works);
  EXPECT_EQ(ctrl->map.edges[station].first_sign, board);
  EXPECT_EQ(ctrl->map.signs[board].edge, station);
  // The works keep the station's services: they were made from the station at the load.
  EXPECT_EQ(ctrl->server->prefabs[works].sign_count, 1);
  hazard.current = 0;
  EXPECT_EQ(ctrl->junction_def(station), &ctrl->server->prefabs[1]);
  EXPECT_EQ(ctrl->map.edges[station].first_sign, -1);
  EXPECT_EQ(ctrl->map.signs[board].edge, -1);
  h.run_frames(2);
  for (const host::log_line& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;
}

TEST_F(map_items, noweather_boxes_of_junctions_become_areas_with_sorted_corners) {
  for (auto& box : depot->noweather) box[0] = box[1] = vec_t{};
  depot->noweather[1][0] = {300, 400, 100};
  depot->noweather[1][1] = {100, 0, 500};
  depot->noweather[2][1] = {0.5f, 0.5f, 0};  // too small
  const int32_t before = ctrl->map.misc_items.count;
  add_prefab_edge(0, 1);
  std::vector<int32_t> junctions;
  for (int32_t e = 0; e + 1 < ctrl->map.edges.count; ++e)
    if (map_edge_is_junction(ctrl->map.edges[e].kind))
      junctions.push_back(e), ctrl->map.edges[e].kind += 10;
  const int32_t free_items = ctrl->map.free_items.count;
  ctrl->map.free_items.count = 0;
  ctrl->map_items().create_noweather_areas();
  ctrl->map.free_items.count = free_items;
  for (int32_t e : junctions) ctrl->map.edges[e].kind -= 10;
  const auto areas = items_of(map_misc_no_weather, before);
  ASSERT_EQ(areas.size(), 1u);
  const vec_t a = placed({300, 400, 100}, 1), b = placed({100, 0, 500}, 1);
  const map_misc_item_t& area = *areas[0];
  EXPECT_VEC_NEAR(area.point[1], {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)},
                  0.01f);
  EXPECT_VEC_NEAR(area.point[2], {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)},
                  0.01f);
  EXPECT_VEC_NEAR(area.point[3], {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, 0.01f);
  EXPECT_NEAR(area.bounds.min[map_axis_y], 0.0f, 0.01f);
  EXPECT_NEAR(area.bounds.max[map_axis_y], 400.0f, 0.01f);
}

TEST_F(map_items, free_items_with_a_noweather_box_give_an_area_turned_and_moved_with_them) {
  ASSERT_GE(ctrl->map.free_items.count, 1);
  ASSERT_GE(ctrl->server->free_item_model_count, 1);
  seg_free_item_model_t& model = ctrl->server->free_item_models[ctrl->map.free_items[0].model];
  const vec_t kept[2] = {model.noweather[0], model.noweather[1]};
  for (int32_t e = 0; e < ctrl->map.edges.count; ++e)
    if (map_edge_is_junction(ctrl->map.edges[e].kind)) ctrl->map.edges[e].kind += 10;
  struct case_t {
    vec_t a, b;
    int areas;
  };
  const case_t cases[] = {
      {{-100, 0, -200}, {100, 300, 200}, 1}, {{0, 0, 0}, {0, 0, 0}, 0}, {{0, 0, 0}, {1, 0, 0}, 0}};
  for (const case_t& c : cases) {
    model.noweather[0] = c.a;
    model.noweather[1] = c.b;
    const int32_t before = ctrl->map.misc_items.count;
    ctrl->map_items().create_noweather_areas();
    const auto areas = items_of(map_misc_no_weather, before);
    int same_model = 0;  // the items that share the first item's model (and its box)
    for (const map_free_item_t& f : ctrl->map.free_items)
      same_model += f.model == ctrl->map.free_items[0].model;
    ASSERT_EQ(static_cast<int>(areas.size()), c.areas * same_model);
    if (areas.empty()) continue;
    const map_free_item_t& item = ctrl->map.free_items[0];
    const vec_t a = point_rotate(c.a, item.rotation) + item.position;
    const vec_t b = point_rotate(c.b, item.rotation) + item.position;
    EXPECT_VEC_NEAR(areas[0]->point[1],
                    {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}, 0.01f);
    EXPECT_VEC_NEAR(areas[0]->point[2],
                    {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}, 0.01f);
  }
  for (int32_t e = 0; e < ctrl->map.edges.count; ++e)
    if (ctrl->map.edges[e].kind >= 10) ctrl->map.edges[e].kind -= 10;
  model.noweather[0] = kept[0];
  model.noweather[1] = kept[1];
}

TEST_F(map_items, each_hazard_variant_has_its_own_signs_and_only_the_shown_one_is_owned) {
  seg_prefab_sign_t signs[2] = {};
  signs[0].model_id = 3;
  signs[1].model_id = 4;
  seg_prefab_def_t& variant = ctrl->server->prefabs[1];
  const int32_t kept_count = variant.sign_count;
  seg_prefab_sign_t* kept = variant.signs;
  variant.sign_count = 2, variant.signs = signs;
  const int32_t own = add_prefab_edge(0, 0);
  const int32_t first_new = ctrl->map.signs.count;
  ctrl->map_items().load_road_hazards();
  variant.sign_count = kept_count, variant.signs = kept;

  ASSERT_EQ(ctrl->map_items().hazards().size(), 1u);
  road_hazard_t& hazard = ctrl->map_items().hazards()[0];
  EXPECT_EQ(hazard.first_signs[0], -1);
  EXPECT_EQ(hazard.first_signs[1], first_new);
  ASSERT_EQ(ctrl->map.signs.count, first_new + 2);
  EXPECT_EQ(ctrl->map.signs[first_new].model, 3);
  EXPECT_EQ(ctrl->map.signs[first_new + 1].model, 4);
  EXPECT_EQ(ctrl->map.signs[first_new].edge, own);
  EXPECT_EQ(ctrl->map.signs[first_new].first_text[0], -1);

  hazard.current = 1;
  ctrl->map_items().edge_def(ctrl->map.edges[own], nullptr);
  EXPECT_EQ(ctrl->map.edges[own].first_sign, first_new);
  EXPECT_EQ(ctrl->map.signs[first_new].edge, own);
  hazard.current = 2;  // prefab 0 again, without signs
  ctrl->map_items().edge_def(ctrl->map.edges[own], nullptr);
  EXPECT_EQ(ctrl->map.edges[own].first_sign, -1);
  EXPECT_EQ(ctrl->map.signs[first_new].edge, -1);
  EXPECT_EQ(ctrl->map.edges[own].model, 0);
}

// A session whose map has a depot prefab edge: the load makes its two gas stations with rolled
// values and reads its hazard from the prefab list.
TEST_F(map_items, a_loaded_map_gets_its_service_points_and_hazards_before_the_index) {
  road_map_t map;
  ASSERT_TRUE(road_map_init_arrays(map));
  ASSERT_GT(road_map_load_file("/maps/tavenor.mbd", nullptr, map), 0);
  const int32_t stored_misc = map.misc_items.count;
  for (map_edge_t& own : map.edges)
    if (own.kind == map_edge_prefab) own.model = -1;
  const int32_t e = map.edges.append(map_edge_step);
  ASSERT_GE(e, 0);
  map.edges[e].kind = map_edge_prefab;
  map.edges[e].model = 0;
  map.edges[e].node[0] = 1;
  map.edges[e].fields[map_field_origin] = 0;
  ASSERT_GT(road_map_save_file("/maps/tavhaz.mbd", map), 0);

  ASSERT_EQ(eng::cmd_execute("map tavhaz nocar"), 1);
  ASSERT_NE(current_bridge(), nullptr);
  ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  ASSERT_EQ(ctrl->map.edges.count, e + 1);
  const auto gas = items_of(map_misc_gas_station, stored_misc);
  ASSERT_EQ(gas.size(), 2u);
  // The economy's two dealers let the roll run: the prices lie in 125..244.
  EXPECT_EQ(ctrl->map_items().dealer_count(), 2);
  for (const map_misc_item_t* item : gas) {
    EXPECT_GE(item->value[0], 125);
    EXPECT_LE(item->value[0], 244);
  }
  EXPECT_VEC_NEAR(gas[0]->point[0], placed({1200, 0, 1200}, 0), 0.01f);
  ASSERT_EQ(ctrl->map_items().hazards().size(), 1u);
  EXPECT_EQ(ctrl->map_items().hazards()[0].edge, e);
  EXPECT_EQ(ctrl->map_items().hazards()[0].variant_count, 3);
}

}  // namespace
