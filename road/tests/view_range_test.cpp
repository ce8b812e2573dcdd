/*
 * Checks the far distance, the cut planes, the sky swaps and the city check with its area map,
 * mostly through free step functions where one call stands for one frame. The fixtures keep the
 * map, the active list and the state between calls, so the order of the steps in a test matters.
 * Recorders take the place of the sky and the map view and note what was set. One test runs the
 * same steps through the component, fed by a fake that supplies the camera, the truck and the
 * lists. For the area map a key press changes the state, and the next city check hands the zoom to
 * the view.
 */
#include <gtest/gtest.h>

#include <vector>

#include "road/game_ctrl/view_range.h"

namespace {

TEST(view_range, shrinks_in_cities_and_grows_outside_by_the_truck_speed) {
  const float v = view_range_distance(0.5f);  // 35000
  ASSERT_FLOAT_EQ(v, 35000.0f);
  const float floor = 0.7f * v;       // 24500
  const float step = 2000.0f * 0.5f;  // speed x dt

  float f = 34000.0f;
  // The step returns true while it still changes f; the cap of 100 keeps a step that never settles
  // from hanging the test.
  int frames = 0;
  while (view_range_step(f, v, true, 2000.0f, 0.5f) && frames < 100) ++frames;
  // The last step may overshoot by less than its own 1,000, so f ends above 23,500 and at most at
  // 24,500.
  EXPECT_LE(f, floor);
  EXPECT_GT(f, floor - step);

  // Growth starts from where the shrinking stopped and may likewise overshoot: f ends from 35,000
  // up to just below 36,000.
  frames = 0;
  while (view_range_step(f, v, false, 2000.0f, 0.5f) && frames < 100) ++frames;
  EXPECT_GE(f, v);
  EXPECT_LT(f, v + step);
}

TEST(view_range, leaves_the_far_distance_alone) {
  // The rows hold the speed before in_city, while view_range_step takes in_city first; float and
  // bool convert silently, so a mix-up would compile.
  struct case_t {
    float far, view, speed;
    bool in_city;
  };
  const case_t cases[] = {
      {50000.0f, 35000.0f, 3000.0f, true},  // at or above 45000: never changed
      {45000.0f, 80000.0f, 3000.0f, false},
      {30000.0f, 35000.0f, 50.0f, false},  // speed not above 50
      {30000.0f, 35000.0f, -3000.0f, true},
      {20000.0f, 20000.0f, 3000.0f, true},   // at the floor of 20000 (0.7 V is lower)
      {35000.0f, 35000.0f, 3000.0f, false},  // already at V
  };
  for (const case_t& c : cases) {
    float f = c.far;
    EXPECT_FALSE(view_range_step(f, c.view, c.in_city, c.speed, 0.1f)) << c.far << " " << c.in_city;
    EXPECT_EQ(f, c.far);
  }
}

// A map with misc items and an active list of their indices.
struct misc_fixture : ::testing::Test {
  road_map_t map;
  vptrlist_t active;

  // Returns the index of the new item, which is what the active lists hold; the item stays
  // inactive until activate is called.
  int32_t add(int type) {
    const int32_t i = map.misc_items.append(4);
    map.misc_items[i].type = type;
    return i;
  }
  void activate(int32_t i) { active.insert(reinterpret_cast<void*>(static_cast<intptr_t>(i))); }
};

TEST_F(misc_fixture, cut_planes_take_the_camera_side_and_skip_stale_entries) {
  const int32_t plane = add(map_misc_cut_plane);
  // Side line x >= 0; band lines z >= -100 and z <= 100.
  map.misc_items[plane].vector[0] = {1.0f, 0.0f, 0.0f};
  // A line {a, b, c} holds where a x + b z + c >= 0. For the camera at z = 150 the third line
  // gives -150 + 100 = -50, so it is outside the band and the side is -1.
  map.misc_items[plane].vector[1] = {0.0f, 1.0f, 100.0f};
  map.misc_items[plane].vector[2] = {0.0f, -1.0f, 100.0f};
  // An active item of another type, whose value[0] must survive the updates.
  const int32_t other = add(map_misc_sky_swap);
  map.misc_items[other].value[0] = 7;
  activate(plane);
  activate(other);
  activate(99);  // no such item

  struct case_t {
    vec_t camera;
    int side;
  };
  const case_t cases[] = {
      {{5, 0, 0}, 1}, {{0, 0, 0}, 1}, {{-5, 0, 50}, 0}, {{5, 0, 150}, -1}, {{-5, 0, -150}, -1}};
  for (const case_t& c : cases) {
    cut_planes_update(map, active, c.camera);
    EXPECT_EQ(map.misc_items[plane].value[0], c.side) << c.camera.x << " " << c.camera.z;
  }
  EXPECT_EQ(map.misc_items[other].value[0], 7);
}

// The sky starts at 4, which no swap here uses, and the blend at -1, so a first change shows.
// set_sky also changes what current_sky returns next, as a real environment would.
struct env_recorder : sky_swap_env_t {
  int32_t sky = 4;
  float blend = -1.0f;
  std::vector<int32_t> set_calls;
  int domes = 0;
  int32_t current_sky() override { return sky; }
  void set_sky(int32_t s) override {
    sky = s;
    set_calls.push_back(s);
  }
  void set_blend(float b) override { blend = b; }
  void update_sky_dome() override { ++domes; }
};

struct sky_swap_fixture : misc_fixture {
  game_map_state_t state;
  env_recorder env;

  // Both ends lie at z = 0, as does the truck in step, so distances are plain differences in x.
  int32_t add_swap(float ax, float bx, int32_t sky_a, int32_t sky_b) {
    const int32_t i = add(map_misc_sky_swap);
    map.misc_items[i].point[0] = {ax, 0, 0};
    map.misc_items[i].point[1] = {bx, 0, 0};
    map.misc_items[i].value[0] = sky_a;
    map.misc_items[i].value[1] = sky_b;
    activate(i);
    return i;
  }
  void step(float x) { sky_swap_step(state, map, active, x, 0.0f, &env); }
  // Index 0 is a real item, so -1 has to mark that no swap is current.
  void SetUp() override { state.sky_swap_item = -1; }
};

TEST_F(sky_swap_fixture, drives_through_blending_and_switching_at_the_middle) {
  const int32_t swap = add_swap(0.0f, 20000.0f, 1, 2);
  step(-5000.0f);
  EXPECT_EQ(state.sky_swap_item, -1);
  step(-2000.0f);  // entry at A; nothing else this frame
  ASSERT_EQ(state.sky_swap_item, swap);
  EXPECT_EQ(state.sky_entry, 1);
  EXPECT_EQ(state.sky_exit, 2);
  EXPECT_EQ(state.sky_applied, 4);
  EXPECT_FLOAT_EQ(state.swap_length, 20000.0f);
  EXPECT_EQ(env.domes, 0);

  step(-1000.0f);  // before the entry, within reach: unchanged
  EXPECT_EQ(env.domes, 0);

  // F is the part of the way left to the exit: (20000 - 5000) / 20000. Above a half the entry sky
  // applies, below it the exit sky.
  step(5000.0f);  // F = 0.75
  EXPECT_EQ(env.set_calls, std::vector<int32_t>{1});
  EXPECT_FLOAT_EQ(env.blend, 0.5f);
  step(6000.0f);  // same sky: not set again
  EXPECT_EQ(env.set_calls.size(), 1u);
  step(15000.0f);  // F = 0.25: the exit sky
  EXPECT_EQ(env.set_calls, (std::vector<int32_t>{1, 2}));
  EXPECT_FLOAT_EQ(env.blend, 0.5f);
  // One dome update for each of the steps at 5000, 6000 and 15000, even where the sky stayed the
  // same.
  EXPECT_EQ(env.domes, 3);

  step(22000.0f);  // beyond the exit within reach: kept
  EXPECT_EQ(state.sky_swap_item, swap);
  step(23500.0f);  // more than 3000 beyond the exit: left, sky kept
  EXPECT_EQ(state.sky_swap_item, -1);
  EXPECT_EQ(env.sky, 2);
}

TEST_F(sky_swap_fixture, entering_at_the_far_end_swaps_the_skies_and_reversing_out_leaves) {
  add_swap(0.0f, 20000.0f, 1, 2);
  // 1,000 from B and 21,000 from A, so B becomes the entry and its sky the entry sky.
  step(21000.0f);
  EXPECT_EQ(state.sky_entry, 2);
  EXPECT_EQ(state.sky_exit, 1);
  EXPECT_FLOAT_EQ(state.swap_entry[0], 20000.0f);
  // Counted from B, 18000 of 20000 are left, F = 0.9, so the entry sky 2 applies.
  step(18000.0f);
  EXPECT_EQ(env.sky, 2);
  step(22000.0f);
  EXPECT_NE(state.sky_swap_item, -1);
  // 3,100 behind the entry is out of reach, so backing out ends the swap as driving through does.
  step(23100.0f);
  EXPECT_EQ(state.sky_swap_item, -1);
  EXPECT_EQ(env.sky, 2);
}

TEST_F(sky_swap_fixture, the_first_of_two_overlapping_swaps_wins_until_it_is_left) {
  const int32_t first = add_swap(0.0f, 10000.0f, 1, 2);
  const int32_t second = add_swap(12000.0f, 30000.0f, 3, 5);
  step(11000.0f);  // within reach of both the first's exit and the second's entry
  EXPECT_EQ(state.sky_swap_item, first);
  // 3,500 past the first's exit. Leaving takes up this step, so the second is picked up by the
  // next one, though it is already in reach.
  step(13500.0f);  // the second is not considered while the first is current
  EXPECT_EQ(state.sky_swap_item, -1);
  step(13500.0f);
  EXPECT_EQ(state.sky_swap_item, second);
}

TEST_F(sky_swap_fixture, a_swap_with_both_ends_together_never_divides_by_zero) {
  add_swap(100.0f, 100.0f, 1, 2);
  step(0.0f);
  EXPECT_EQ(state.sky_swap_item, 0);
  // The length is 0, so there is no part of the way to compute and no sky may be set.
  step(50.0f);
  EXPECT_TRUE(env.set_calls.empty());
  sky_swap_step(state, map, active, 90.0f, 0.0f, nullptr);  // no environment: nothing applied
  EXPECT_EQ(env.domes, 0);
}

// The component: the camera decides the cut planes, the truck the sky swaps, each from its list.
struct view_services_fake final : view_range_services_t {
  // Keeps references, so the map and both lists must outlive the fake, and later changes to them
  // are seen.
  view_services_fake(road_map_t& m, vptrlist_t& planes, vptrlist_t& swaps)
      : map(m), cut_planes(planes), sky_swaps(swaps) {}
  road_map_t& road_map() override { return map; }
  const vptrlist_t& active_cut_planes() override { return cut_planes; }
  const vptrlist_t& active_sky_swaps() override { return sky_swaps; }
  vec_t camera_position() override { return camera; }
  vec_t truck_position() override { return truck; }
  // City 0 is a valid index; in_city must therefore come from a comparison with -1, not from the
  // city being nonzero.
  int32_t find_city(const vec_t& p) override { return p.x < 0.0f ? 0 : -1; }

  road_map_t& map;
  vptrlist_t& cut_planes;
  vptrlist_t& sky_swaps;
  vec_t camera{}, truck{};
};

TEST_F(sky_swap_fixture, the_component_takes_the_camera_for_cut_planes_and_the_truck_for_swaps) {
  const int32_t swap = add_swap(0.0f, 20000.0f, 1, 2);
  // Side line x >= 0; band lines z >= -100 and z <= 100.
  const int32_t plane = add(map_misc_cut_plane);
  map.misc_items[plane].vector[0] = {1.0f, 0.0f, 0.0f};
  map.misc_items[plane].vector[1] = {0.0f, 1.0f, 100.0f};
  map.misc_items[plane].vector[2] = {0.0f, -1.0f, 100.0f};
  vptrlist_t planes;
  planes.insert(reinterpret_cast<void*>(static_cast<intptr_t>(plane)));
  view_services_fake services(map, planes, active);
  view_range_ctrl_t view(services);
  view.set_sky_env(&env);

  services.camera = {5.0f, 0.0f, 0.0f};
  services.truck = {-2000.0f, 0.0f, 0.0f};
  view.step_cut_planes();
  view.update_sky_swap();
  EXPECT_EQ(map.misc_items[plane].value[0], 1);
  EXPECT_EQ(view.state().sky_swap_item, swap);

  // The two positions now give different answers: the truck's x of 5000 would put the plane on
  // side 1, and the camera's x of -5 would not yet set a sky.
  services.camera = {-5.0f, 0.0f, 50.0f};
  services.truck = {5000.0f, 0.0f, 0.0f};
  view.step_cut_planes();
  view.update_sky_swap();
  EXPECT_EQ(map.misc_items[plane].value[0], 0);
  EXPECT_EQ(env.set_calls, std::vector<int32_t>{1});
  EXPECT_FLOAT_EQ(env.blend, 0.5f);

  // The city check follows the truck through the controller's city lookup.
  services.truck = {-3000.0f, 0.0f, 0.0f};
  view.check_city();
  EXPECT_EQ(view.state().city, 0);
  EXPECT_EQ(view.state().in_city, 1);
  services.truck = {3000.0f, 0.0f, 0.0f};
  view.check_city();
  EXPECT_EQ(view.state().city, -1);
  EXPECT_EQ(view.state().in_city, 0);

  // The parts add up to 6 before the call, so a sum of 0 shows that restored cleared the position.
  view.last_check() = {1.0f, 2.0f, 3.0f};
  view.restored();
  EXPECT_EQ(view.last_check().x + view.last_check().y + view.last_check().z, 0.0f);
}

}  // namespace

namespace {

// city_mode starts at 9, neither of the values tested for, so a match proves that set_state was
// called.
struct view_recorder : area_map_view_t {
  uint8_t active = 0, city_mode = 9;
  float zoom = 0.0f;
  map_bounds_t slab;
  int builds = 0;
  void set_state(uint8_t a, uint8_t c, float z) override {
    active = a;
    city_mode = c;
    zoom = z;
  }
  void build_roads(const map_bounds_t& b) override {
    slab = b;
    ++builds;
  }
};

// Cities are everything with x below 0.
int32_t city_west(void*, const vec_t& p) { return p.x < 0.0f ? 3 : -1; }

// The key step and the city check share `last`; that is how a press can force the next check of a
// truck that has not moved.
struct area_map_fixture : ::testing::Test {
  game_map_state_t state;
  vec_t last{};
  view_recorder view;
  bool check(vec_t p) { return city_check_step(state, last, p, city_west, nullptr, &view); }
  void press() { map_key_step(state, last); }
};

TEST_F(area_map_fixture, map_key_cycles_three_states_in_cities_and_two_outside) {
  const vec_t city = {-5000, 0, 0};
  press();
  EXPECT_TRUE(check(city));  // a press forces a check even without moving
  EXPECT_EQ(state.in_city, 1);
  EXPECT_EQ(state.city, 3);
  EXPECT_EQ(view.zoom, area_map_city_zoom);
  EXPECT_EQ(view.city_mode, 1);
  EXPECT_EQ(map_key_step(state, last), map_key_zoom_out);
  check(city);
  EXPECT_EQ(view.zoom, area_map_wide_zoom);
  EXPECT_EQ(view.city_mode, 0);
  EXPECT_EQ(map_key_step(state, last), map_key_hide);
  EXPECT_EQ(state.map_shown, 0);

  const vec_t open_road = {5000, 0, 0};
  EXPECT_EQ(map_key_step(state, last), map_key_show);
  // This check clears in_city, which the key step reads from the state; without it the next press
  // would zoom out instead of hiding the map.
  check(open_road);
  EXPECT_EQ(view.zoom, area_map_wide_zoom);
  EXPECT_EQ(map_key_step(state, last), map_key_hide);
}

TEST_F(area_map_fixture, a_standing_truck_never_rechecks_and_the_wide_box_is_clamped) {
  press();
  const vec_t far_east = {900000, 100, 500000};
  ASSERT_TRUE(check(far_east));
  EXPECT_FALSE(check(far_east));
  EXPECT_FALSE(check({far_east.x + 1999.0f, 100, far_east.z}));
  EXPECT_EQ(view.builds, 1);
  const map_bounds_t& b = view.slab;
  // The box is centred on the truck only up to a limit: x 900000 is held at 700000 and z 500000 at
  // 320000.
  EXPECT_FLOAT_EQ((b.min[map_axis_x] + b.max[map_axis_x]) * 0.5f, 700000.0f);
  EXPECT_FLOAT_EQ((b.min[map_axis_z] + b.max[map_axis_z]) * 0.5f, 320000.0f);
  EXPECT_FLOAT_EQ(b.max[map_axis_y] - b.min[map_axis_y], 2.0f * area_map_wide_zoom);
  EXPECT_FLOAT_EQ(b.min[map_axis_xpz], (b.min[map_axis_x] + b.min[map_axis_z]) * 0.5f);
  // The smallest x - z takes the largest z, so the min and max of z change places on this axis.
  EXPECT_FLOAT_EQ(b.min[map_axis_xmz], (b.min[map_axis_x] - b.max[map_axis_z]) * 0.5f);
  EXPECT_FLOAT_EQ(b.max[map_axis_xmz], (b.max[map_axis_x] - b.min[map_axis_z]) * 0.5f);
}

// No key was pressed, so the map is hidden; the check still reports true and updates the city, but
// builds no roads.
TEST_F(area_map_fixture, a_hidden_map_still_tracks_the_city_without_touching_the_view) {
  EXPECT_TRUE(check({-3000, 0, 0}));
  EXPECT_EQ(state.city, 3);
  EXPECT_EQ(view.builds, 0);
  EXPECT_TRUE(check({3000, 0, 0}));
  EXPECT_EQ(state.in_city, 0);
  EXPECT_EQ(state.city, -1);
}

}  // namespace
