// The traffic in a session: car type files, registration in the bridge, the save section and the
// status line, and tavenor's roads filling with cars around the player's truck.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "frame/save_game.h"
#include "frame/tests/session_util.h"
#include "vehicles/tests/traffic_map.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/car_types.h"
#include "vehicles/traffic/traffic.h"

namespace traffic_test {
namespace {

// --- type files ------------------------------------------------------------------------------

// A model text with one triangle and the named bones at (index, 1, 2) (bb0 and bb1 at the box's
// corners).
std::string model_text(const std::vector<std::string>& bones) {
  std::ostringstream out;
  out << "qsm 1\npart body\nv 0 0 0 0 1 0 0 0\nv 1 0 0 0 1 0 1 0\nv 0 0 1 0 1 0 0 1\nt 0 1 2\n";
  int i = 0;
  for (const std::string& b : bones) {
    if (b == "bb0")
      out << "bone bb0 -1 -90 0 -200\n";
    else if (b == "bb1")
      out << "bone bb1 -1 90 150 250\n";
    else
      out << "bone " << b << " -1 " << ++i << " 1 2\n";
  }
  return out.str();
}

std::vector<std::string> full_bones() {
  std::vector<std::string> b = {"wheel0", "wheel1", "wheel2", "wheel3", "dl0", "dl1", "dr0",
                                "dr1",    "fl0",    "fl1",    "bl0",    "bb0", "bb1", "root_deform"};
  for (int i = 0; i < 15; ++i) b.push_back("deform" + std::to_string(i));
  return b;
}

class car_type_files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(h.start(), 0); }
  void TearDown() override {
    free_car_types(types, count);
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0);
  }
  void write_type(const std::string& name, const std::vector<std::string>& bones,
                  int speed = 25) {
    h.write_data("/models/ai/" + name + "/car.def",
                 "car {\n model = car.qsm\n speed = " + std::to_string(speed) +
                     "\n snd = 1\n day_prob = 0.5\n night_prob = 0.25\n city_prob = 1\n"
                     " outback_prob = 0.75\n happy_hour = 17\n}\n");
    h.write_data("/models/ai/" + name + "/car.qsm", model_text(bones));
  }

  host::test_host h;
  ai_car_type_t* types = nullptr;
  int32_t count = 0;
};

TEST_F(car_type_files, the_list_ends_at_its_count_or_its_first_empty_name) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) write_type(name, full_bones());
  const struct {
    const char* list;
    int32_t types;
  } cases[] = {
      {"cars {\n car_count = 3\n car0 = a\n car1 = b\n car2 = c\n car3 = d\n car4 = e\n"
       " car5 = f\n}\n",
       3},
      {"cars {\n car_count = 4\n car0 = a\n car1 = \n car2 = c\n}\n", 1},
      {"cars {\n car_count = 4\n car0 = a\n car1 = missing\n car2 = c\n}\n", 2},
      {"nothing {\n}\n", 0},
  };
  for (const auto& c : cases) {
    h.write_data("/defs/ai/cars.def", c.list);
    free_car_types(types, count);
    h.sweep_unreferenced();  // the list read before
    count = load_car_types(nullptr, types);
    EXPECT_EQ(count, c.types) << c.list;
  }
  ASSERT_EQ(count, 0);
  h.write_data("/defs/ai/cars.def", "cars {\n car_count = 2\n car0 = a\n car1 = c\n}\n");
  h.sweep_unreferenced();
  count = load_car_types(nullptr, types);
  ASSERT_EQ(count, 2);
  const ai_car_type_t& t = types[0];
  EXPECT_NE(t.model, nullptr);
  EXPECT_EQ(t.speed, 25);
  EXPECT_EQ(t.motor_kind, 1);
  EXPECT_FLOAT_EQ(t.night_prob, 0.25f);
  EXPECT_FLOAT_EQ(t.outback_prob, 0.75f);
  EXPECT_EQ(t.happy_hour, 17);
  EXPECT_EQ(t.wheel_count, 4);
  EXPECT_FALSE(t.two_wheeler);
  EXPECT_EQ(t.front_light_count, 2);
  EXPECT_EQ(t.back_light_count, 1);
  EXPECT_EQ(t.beacon_count, 0);
  EXPECT_FLOAT_EQ(t.length, 450.0f);
  EXPECT_FLOAT_EQ(t.width, 180.0f);
  EXPECT_FLOAT_EQ(t.half_height, 75.0f);
  EXPECT_FLOAT_EQ(t.body_centre_height, 65.0f);
  EXPECT_EQ(t.deform_count, 15);
  EXPECT_NEAR(vec_len(t.deform_directions[3]), 1.0f, 1e-5f);
}

TEST_F(car_type_files, missing_bones_are_logged_and_the_type_stays) {
  std::vector<std::string> bones = {"wheel0", "wheel1", "wheel2", "dl1", "dr0", "dr1",
                                    "bb1",    "root_deform", "deform0", "deform1", "deform3"};
  write_type("trike", bones);
  h.write_data("/defs/ai/cars.def", "cars {\n car_count = 1\n car0 = trike\n}\n");
  count = load_car_types(nullptr, types);
  ASSERT_EQ(count, 1);
  EXPECT_TRUE(types[0].two_wheeler) << "three wheel bones";
  EXPECT_EQ(types[0].wheel_count, 3);
  EXPECT_EQ(types[0].deform_count, 2) << "up to the first missing deform bone";
  EXPECT_EQ(session_util::error_count("No left blinker bone found!!!"), 1);
  EXPECT_EQ(session_util::error_count("No right blinker bone found!!!"), 0);
  EXPECT_EQ(session_util::error_count("trike has no bb0 bone!!"), 1);
  EXPECT_FLOAT_EQ(types[0].length, 250.0f) << "the missing corner counts as the origin";
}

// --- the entity in a session -----------------------------------------------------------------

class traffic_session : public vehicle_test::vehicle_session {
 protected:
  void SetUp() override {
    vehicle_test::vehicle_session::SetUp();
    run(1);
    build_segments();
  }
  traffic_e* traffic() { return slot_as<traffic_e>(bridge->traffic); }
  // What the render slots tell the controller of the segments they build, for every edge whose
  // slot has not built it (the slots build no road meshes yet), terrain-only edges left out as
  // the slots leave them.
  void build_segments() {
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      map_edge_t& e = ctrl->map.edges[i];
      const bool built = e.visual_slot >= 0 && ctrl->visual_slots[e.visual_slot].built;
      if (!built && !(static_cast<uint32_t>(e.fields[map_field_flags]) & map_edge_terrain_only))
        ctrl->segment_built(e, i);
    }
  }
  // Every lane list of the traffic, head to tail.
  std::vector<std::vector<int32_t>> lists() {
    std::vector<std::vector<int32_t>> out;
    traffic_core_t& core = *traffic()->core();
    for (int32_t r = 0; r < core.road_count; ++r)
      for (int d = 0; d < 2; ++d)
        for (int l = 0; l < traffic_lanes; ++l) {
          std::vector<int32_t> list;
          for (int32_t c = core.roads[r].heads[d][l]; c >= 0 && list.size() < 200;
               c = core.cars[c].behind)
            list.push_back(c);
          if (!list.empty()) out.push_back(list);
        }
    return out;
  }
};

TEST_F(traffic_session, built_roads_register_under_their_keys) {
  run(10);
  traffic_e* t = traffic();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->core(), nullptr);
  const traffic_core_t& core = *t->core();
  EXPECT_GE(core.type_count(), 4);
  ASSERT_GT(core.road_count, 0);
  EXPECT_GE(core.find_road(100000), 0);
  EXPECT_GE(core.find_road(100001), 0) << "the city road";
  bool junction = false;
  for (int32_t r = 0; r < core.road_count; ++r) {
    const traffic_road_t& road = core.roads[r];
    for (int32_t s = 0; s < road.segment_count; ++s) {
      const map_edge_t& e = ctrl->map.edges[road.segments[s]];
      if (e.kind == map_edge_road || e.kind == map_edge_city_road) {
        EXPECT_EQ(road.key, e.road_number);
        EXPECT_FALSE(road.junction_group);
      } else {
        EXPECT_EQ((road.key - 300000) / 50, road.segments[s]) << road.key;
        EXPECT_TRUE(road.junction_group);
        junction = true;
      }
    }
  }
  EXPECT_TRUE(junction);

  host::log_clear();
  ASSERT_EQ(h.exec("g_traffic_info"), 1);
  const std::string line = "We have " + std::to_string(core.road_count) +
                           " registered roads and " + std::to_string(core.active_count) +
                           " of 128 spawned cars";
  EXPECT_TRUE(host::log_contains(line)) << line;
}

TEST_F(traffic_session, cars_fill_the_lanes_in_order_and_travel_on) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  std::set<int32_t> edges_seen;
  bool on_junction = false;
  for (int frame = 0; frame < 400; ++frame) {
    run(1);
    vec_t camera{};
    ctrl->get_camera_pos(camera);
    for (int32_t a = 0; a < core->active_count; ++a) {
      const traffic_car_t& car = core->cars[core->active[a]];
      edges_seen.insert(car.edge);
      if (car.road_index >= 0 && core->roads[car.road_index].junction_group) on_junction = true;
    }
  }
  EXPECT_GT(core->active_count, 0);
  EXPECT_GE(edges_seen.size(), 3u) << "cars pass from edge to edge";
  EXPECT_TRUE(on_junction) << "and through the junctions";
  size_t listed = 0;
  for (const auto& list : lists()) {
    listed += list.size();
    for (size_t i = 1; i < list.size(); ++i) {
      const traffic_car_t& ahead = core->cars[list[i - 1]];
      const traffic_car_t& behind = core->cars[list[i]];
      EXPECT_EQ(behind.ahead, list[i - 1]);
      if (ahead.edge == behind.edge) {
        EXPECT_GE(ahead.distance, behind.distance);
      }
    }
  }
  EXPECT_LE(listed, static_cast<size_t>(core->active_count));
}

TEST_F(traffic_session, spawned_cars_keep_away_from_the_camera) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 100; ++frame) {
    const int32_t before = core->active_count;
    run(1);
    for (int32_t a = before; a < core->active_count; ++a) {
      const traffic_car_t& car = core->cars[core->active[a]];
      const vec_t d = car.position - core->camera;
      EXPECT_GE(d.x * d.x + d.y * d.y + d.z * d.z, 2.16e7f * 0.98f) << "slot " << core->active[a];
    }
  }
}

TEST_F(traffic_session, a_second_traffic_is_refused_and_the_section_is_its_tag) {
  entity_t* second = entity_create("traffic");
  ASSERT_NE(second, nullptr);
  c_item_t* item = session_util::item_for(second);
  second->process = world;
  host::log_clear();
  EXPECT_EQ(second->init(-2), 0);
  EXPECT_EQ(session_util::error_count("traffic already registered"), 1);
  EXPECT_NE(bridge->traffic, item);
  second->destroy(-1);
  second->destroy(0);
  entity_free(second);
  eng::ci_dec_refs(item);

  ASSERT_NE(h.mount_home(), "");
  const std::string path = "/traffic.sec";
  const int out = eng::vfs_open(path.c_str(), 769, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(traffic()->save_section(out), 14);
  eng::vfs_write(out, "tr4ff1ch34d3x", 14);
  eng::vfs_close(out);
  const int in = eng::vfs_open(path.c_str(), 0, 0);
  ASSERT_GE(in, 0);
  EXPECT_EQ(traffic()->load_section(in), 14);
  EXPECT_EQ(traffic()->load_section(in), -1) << "a wrong tag";
  eng::vfs_close(in);
}

}  // namespace
}  // namespace traffic_test
