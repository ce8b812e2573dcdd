// The segment server's run time over the data tree: lamp states, road-marking arrows, vegetation
// colours, cities, board stacks, free items in view with their sounds, lamps with their decals,
// headquarters, and what draw_props and the free-item draws submit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"
#include "host/qsm/qsm_host.h"
#include "host/shared/ui_3d_host.h"
#include "road/map_records.h"
#include "road/segserver/seg_server.h"
#include "road/tests/road_mesh_fixture.h"
#include "road/tests/segserver_fixture.h"

namespace {

// Drives a loaded segment server directly and checks what it answers, what it keeps in its public
// tables and what the host recorders caught. Each test gets a fresh server, loaded from the data
// tree in SetUp and unloaded in TearDown. The log, draw, sprite and window recorders gather
// records until they are cleared, so a test clears them just before the step it measures. Several
// tests change the loaded tables or the light in place, which the next test's load makes harmless.
class seg_runtime : public seg_test::segserver {
 protected:
  void SetUp() override {
    seg_test::segserver::SetUp();
    ASSERT_GT(server.load(), 0);
    host::log_clear();
  }
  void TearDown() override { server.unload(); }

  static bool logged(const std::string& text) { return host::log_contains(text); }

  seg_server_t server;
};

TEST_F(seg_runtime, lamp_states_follow_the_one_bit_phase_mask) {
  // Bits 1 to 8 light a state of pair 1 and bits 16 to 128 one of pair 0. A mask with two bits set
  // matches neither group, so 3 and 9 leave both pairs at 0, though their answers differ. The
  // answer therefore does not tell whether a lamp was lit.
  const struct {
    uint32_t mask;
    int answer;
    int32_t states[2][2];  // [pair][first, second]
  } cases[] = {
      {0, 1, {{0, 0}, {0, 0}}},  {1, 1, {{0, 0}, {0, 1}}},  {2, 1, {{0, 0}, {0, 2}}},
      {4, 1, {{0, 0}, {1, 0}}},  {8, 1, {{0, 0}, {2, 0}}},  {16, 0, {{0, 1}, {0, 0}}},
      {32, 0, {{0, 2}, {0, 0}}}, {64, 0, {{1, 0}, {0, 0}}}, {0x80, 0, {{2, 0}, {0, 0}}},
      {3, 1, {{0, 0}, {0, 0}}},  {9, 0, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    server.set_light_phase(0x80);  // something lit before, so that red is set, not kept
    EXPECT_EQ(server.set_light_phase(c.mask), c.answer) << c.mask;
    for (int pair = 0; pair < 2; ++pair)
      for (int state = 0; state < 2; ++state)
        EXPECT_EQ(server.lamp_states[pair][state], c.states[pair][state])
            << "mask " << c.mask << " pair " << pair << " state " << state;
  }

  // A light shows its pair's first state on triple 0 and the second on the others; with the
  // second-state bit, the second everywhere.
  server.set_light_phase(0x80);  // pair 0: first green
  // The third argument picks the pair and the last one the second-state bit. Mask 0x80 leaves the
  // states {{2, 0}, {0, 0}}, so of these three lights only `plain` can show 2, and only on triple
  // 0.
  seg_light_instance_t* plain = server.add_traffic_light({}, quat_t::identity(), false, 0, false);
  seg_light_instance_t* second = server.add_traffic_light({}, quat_t::identity(), false, 0, true);
  seg_light_instance_t* other = server.add_traffic_light({}, quat_t::identity(), true, 0, false);
  ASSERT_TRUE(plain && second && other);
  EXPECT_EQ(server.light_state(*plain, 0), 2);
  EXPECT_EQ(server.light_state(*plain, 1), 0);
  EXPECT_EQ(server.light_state(*second, 0), 0);
  EXPECT_EQ(server.light_state(*other, 0), 0);
  EXPECT_EQ(server.add_traffic_light({}, quat_t::identity(), false, 7, false), nullptr);
  EXPECT_TRUE(logged("traffic light 7 of 1"));
}

TEST_F(seg_runtime, arrows_fill_their_buffer_and_the_last_moves_into_a_freed_place) {
  const auto arrow = [](float x) {
    std::vector<vec_t> v(6);
    for (int i = 0; i < 6; ++i) v[i] = {x, 0.0f, static_cast<float>(i)};
    return v;
  };
  // A handle is the arrow type times 2^24 plus the index of the arrow's first vertex. With six
  // vertices an arrow, the second arrow of type 2 gets 33554432 + 6.
  const int32_t unit = 16777216;
  const int32_t a = server.add_arrow(arrow(1).data(), 2, 100);
  const int32_t b = server.add_arrow(arrow(2).data(), 2, 101);
  const int32_t c = server.add_arrow(arrow(3).data(), 2, 102);
  EXPECT_EQ(a, 2 * unit + 0);
  EXPECT_EQ(b, 2 * unit + 6);
  EXPECT_EQ(c, 2 * unit + 12);
  EXPECT_EQ(server.arrows[2].uvs[2 * 5], 1.0f);  // the sixth vertex's texture coordinate (1, 1)
  EXPECT_EQ(server.arrows[2].uvs[2 * 5 + 1], 1.0f);

  // Removal keeps the buffer dense by moving the last arrow into the hole, and returns that
  // arrow's owner value so that the caller can correct its handle. The old handle c is stale from
  // here on, and a now names the arrow of owner 102.
  EXPECT_EQ(server.remove_arrow(a), 102);  // the last arrow moved into the freed place
  EXPECT_EQ(server.arrow_count(2), 2);
  EXPECT_EQ(server.arrows[2].vertices[0].x, 3.0f);
  EXPECT_EQ(server.arrows[2].values[0], 102);
  // Two arrows are left, at vertices 0 and 6, so b names the last one and -1 means that no owner
  // needs a new handle.
  EXPECT_EQ(server.remove_arrow(b), -1);  // now the last one: nothing moves
  EXPECT_EQ(server.remove_arrow(a), -1);  // the only one left
  EXPECT_EQ(server.arrow_count(2), 0);

  // A hundred arrows a buffer; the next is refused and the buffer keeps what it had.
  for (int i = 0; i < 100; ++i) ASSERT_NE(server.add_arrow(arrow(i).data(), 0, i), -1) << i;
  // The refusal is recognised by its log text, so earlier messages have to go first.
  host::log_clear();
  EXPECT_EQ(server.add_arrow(arrow(0).data(), 0, 7), -1);
  EXPECT_TRUE(logged("holds 100 arrows"));
  EXPECT_EQ(server.arrow_count(0), 100);

  // In turn: no handle at all, a type past the tables, a start that is no multiple of six, a start
  // past the last possible one (99 x 6 = 594), and another type out of range.
  for (const int32_t bad : {-1, 7 * unit, unit + 3, unit + 600, 5 * unit}) {
    host::log_clear();
    // A good removal that moves nothing also returns -1, so only the log line tells a refusal
    // apart. That is why the log is cleared in each round.
    EXPECT_EQ(server.remove_arrow(bad), -1) << bad;
    EXPECT_TRUE(logged("names no arrow")) << bad;
  }
  // Types 0, 2 and 3 are accepted in these tests; 4 is the first one refused.
  EXPECT_EQ(server.add_arrow(arrow(0).data(), 4, 0), -1);
}

TEST_F(seg_runtime, vegetation_colours_keep_each_component_within_a_byte) {
  // Each component is ambient + diffuse x d, where d is the dot product of normal and direction,
  // not below 0. The sum is held to 0..1 and scaled to 255. Red 0.2 gives 51 = 0x33 in the lowest
  // byte, blue 0.6 gives 153 = 0x99 in the third, and the alpha byte is 0xFF.
  const struct {
    vec_t normal, direction, diffuse, ambient;
    uint32_t colour;
  } cases[] = {
      // The initial light: d = 1 gives 0.45 + 0.65, capped at 255.
      {{0, 1, 0}, {1, 1, 1}, {0.65f, 0.65f, 0.65f}, {0.45f, 0.45f, 0.45f}, 0xFFFFFFFFu},
      // Turned away: the ambient alone; components in order red, green, blue from low to high.
      {{0, -1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.6f}, 0xFF996633u},
      // Half lit: 0.1 + 0.5 x 0.4 = 0.3.
      {{0, 0.5f, 0}, {0, 1, 0}, {0.4f, 0.4f, 0.4f}, {0.1f, 0.1f, 0.1f}, 0xFF4D4D4Du},
      // Negative light stays dark rather than turning bright.
      {{0, 1, 0}, {0, 1, 0}, {-2.0f, 0.0f, 0.0f}, {-0.5f, 0.0f, 3.0f}, 0xFFFF0000u},
  };
  for (const auto& c : cases) {
    server.veg_light_dir = c.direction;
    server.veg_light_diffuse = c.diffuse;
    server.veg_light_ambient = c.ambient;
    EXPECT_EQ(server.vegetation_colour(c.normal), c.colour) << std::hex << c.colour;
  }

  // An instance takes its colour when placed and again when the light changes.
  server.set_vegetation_light({0, 1, 0}, {0, 0, 0}, {0, 0, 0});
  // With no diffuse and no ambient light the tree starts opaque black. The last argument is not
  // kept whole as the rotation: 70 becomes 6.
  seg_veg_instance_t* tree = server.add_vegetation(0, {10, 0, 20}, {0, 1, 0}, 70);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->colour, 0xFF000000u);
  EXPECT_EQ(tree->rotation, 6);
  EXPECT_EQ(tree->visible, 1);
  // The same pointer is read again afterwards: changing the light rewrites the colour of instances
  // already placed, so nobody has to place them anew.
  server.set_vegetation_light({0, 1, 0}, {1, 1, 1}, {0, 0, 0});
  EXPECT_EQ(tree->colour, 0xFFFFFFFFu);
  EXPECT_EQ(server.veg_lists[0].count, 1);
  server.remove_vegetation(tree);
  EXPECT_EQ(server.veg_lists[0].count, 0);
  EXPECT_EQ(server.add_vegetation(5, {}, {0, 1, 0}, 0), nullptr);
  EXPECT_TRUE(logged("vegetation model 5 of 1"));
}

TEST_F(seg_runtime, a_city_holds_the_points_on_its_border) {
  // The data tree's city: x -500 to 500 (width 1001 in integer halves), z -2000 to 2000.
  const struct {
    vec_t p;
    int32_t city;
  } cases[] = {
      {{0, 0, 0}, 0},       {{500, 0, 2000}, 0},    {{-500, 900, -2000}, 0},
      {{500.5f, 0, 0}, -1}, {{0, 0, -2000.5f}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(server.find_city(c.p), c.city) << c.p.x << " " << c.p.z;
}

TEST_F(seg_runtime, signs_take_board_windows_until_a_stack_runs_out) {
  ASSERT_EQ(server.left_board_count, seg_left_boards);
  ASSERT_EQ(server.sign_models[0].board_count, 1);
  // The pointers are kept because the first sign's window is needed again once the stack has run
  // dry.
  std::vector<seg_sign_instance_t*> placed;
  for (int i = 0; i < seg_left_boards; ++i) placed.push_back(server.add_sign_instance(0));
  EXPECT_EQ(server.left_board_count, 0);
  EXPECT_EQ(server.right_board_count, seg_right_boards);  // a one-board model takes no right one
  EXPECT_FALSE(logged("exhausted"));

  // The 61st sign stands all the same, its board without a window.
  seg_sign_instance_t* late = server.add_sign_instance(0);
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(logged("Left board stack exhausted."));
  EXPECT_EQ(late->boards[0], nullptr);
  EXPECT_EQ(server.sign_instances.count, seg_left_boards + 1);
  EXPECT_EQ(late->flags, sign_flag_loose);  // the model's loose-box flag
  EXPECT_FLOAT_EQ(late->box_size[0].x, server.sign_models[0].box_size[0].x);

  // The window is read before the sign is removed, since the instance must not be used after that.
  c_item_t* window = placed[0]->boards[0];
  ASSERT_NE(window, nullptr);
  server.remove_sign_instance(placed[0]);
  // The stack was empty, so the returned window is the only one on it and the next sign is bound
  // to get it.
  EXPECT_EQ(server.left_board_count, 1);
  EXPECT_EQ(server.add_sign_instance(0)->boards[0], window);  // the window is used again

  // Boards 1 and 2 come from the right stack.
  server.sign_models[0].board_count = 3;
  // The left stack is empty again by now, so only boards 1 and 2 of this sign find a window, and
  // the right stack drops by two.
  seg_sign_instance_t* three = server.add_sign_instance(0);
  EXPECT_EQ(server.right_board_count, seg_right_boards - 2);
  EXPECT_NE(three->boards[1], nullptr);

  // Clearing the instances must also return their windows; otherwise both stacks would stay short
  // for the next map.
  server.clear_instances();
  EXPECT_EQ(server.sign_instances.count, 0);
  EXPECT_EQ(server.left_board_count, seg_left_boards);
  EXPECT_EQ(server.right_board_count, seg_right_boards);
  EXPECT_EQ(server.add_sign_instance(9), nullptr);
}

// Free items in view: one model with a looped sound, one without.
class seg_runtime_items : public seg_test::segserver {
 protected:
  void SetUp() override {
    seg_test::segserver::SetUp();
    // The definition has to be written after the base SetUp and before load, which reads it. Both
    // models share one mesh, so the sound is the only thing in which they differ.
    h.write_data("/defs/seg_server/freeitems.def", R"(freeitems {
  model_count = 2
  shader_count = 1
  look_count = 1
  model0 = barrel; /models/free_items/barrel.qsm
  model1 = horn; /models/free_items/barrel.qsm; -; /sounds/ambient/city_trafficloop01.ogg
  shader0 = /shaders/free_items/barrel.shd; /shaders/free_items/barrel_night.shd
  look0 = barrel; 0
}
)");
    ASSERT_GT(server.load(), 0);
    ASSERT_NE(server.free_item_models[1].sound, nullptr);
    items.resize(2);
    // Item i uses model i, so item 0 is silent and item 1 has the horn. They stand 1000 apart with
    // bounds of 100 around each, so a small view can meet one without the other.
    for (int i = 0; i < 2; ++i) {
      items[i].model = i;
      items[i].look = 0;
      items[i].position = {1000.0f * i, 0.0f, 0.0f};
      items[i].bounds = box({1000.0f * i, 0.0f, 0.0f}, 100.0f);
    }
  }
  void TearDown() override { server.unload(); }

  // Bounds have five axes: x, y, z and the two diagonals (x + z) / 2 and (x - z) / 2. Moving by r
  // in both x and z shifts a diagonal by at most r, so one margin serves all five. For centre
  // (1000, 0, 0) and r = 100 the fourth axis runs from 400 to 600.
  static map_bounds_t box(const vec_t& c, float r) {
    map_bounds_t b;
    const float v[5] = {c.x, c.y, c.z, (c.x + c.z) * 0.5f, (c.x - c.z) * 0.5f};
    for (int k = 0; k < 5; ++k) b.min[k] = v[k] - r, b.max[k] = v[k] + r;
    return b;
  }
  // A sound that is not in the host's list counts as not playing.
  bool horn_playing() const {
    for (const host::snd_sound_view& s : host::snd_sounds())
      if (s.path.find("city_trafficloop01") != std::string::npos) return s.playing;
    return false;
  }
  // The visible flag is set here, after the call, as the drawing depends on it. Expiring and
  // hiding clear it again.
  void show(int32_t i) {
    server.show_free_item(items.data(), 2, i);
    items[i].visible = 1;
  }

  seg_server_t server;
  std::vector<map_free_item_t> items;
};

TEST_F(seg_runtime_items, an_item_with_a_sound_stays_listed_until_it_is_out_of_hearing) {
  show(0);
  show(1);
  EXPECT_EQ(server.visible_free_items(), 2);
  EXPECT_TRUE(horn_playing());
  EXPECT_NE(items[1].instance, nullptr);

  // Both leave the view: the silent one leaves the list, the horn stays, undrawn, within 35000.
  const map_bounds_t elsewhere = box({900000.0f, 0.0f, 0.0f}, 10.0f);
  // The listener is 34000 from the horn, within hearing, while the view touches neither item.
  server.expire_free_items(items.data(), 2, elsewhere, {1000.0f, 0.0f, 34000.0f});
  EXPECT_FALSE(server.free_item_listed(0));
  EXPECT_EQ(items[0].instance, nullptr);
  EXPECT_TRUE(server.free_item_listed(1));
  EXPECT_EQ(items[1].visible, 0);
  EXPECT_TRUE(horn_playing());
  host::qsm_draws_clear();
  // Being listed is not enough to be drawn: the horn is still in the list, but its visible flag is
  // 0.
  server.draw_free_items_game(items.data(), 2, false);
  EXPECT_TRUE(host::qsm_draws().empty());

  // At exactly 35000 it is still heard; beyond, it stops and leaves.
  server.expire_free_items(items.data(), 2, elsewhere, {1000.0f, 0.0f, 35000.0f});
  EXPECT_TRUE(server.free_item_listed(1));
  server.expire_free_items(items.data(), 2, elsewhere, {1000.0f, 0.0f, 35001.0f});
  EXPECT_FALSE(server.free_item_listed(1));
  EXPECT_EQ(items[1].instance, nullptr);
  EXPECT_FALSE(horn_playing());

  // Hiding stops the sound at once; an item in view stays listed.
  show(1);
  server.expire_free_items(items.data(), 2, box({1000.0f, 0.0f, 0.0f}, 10.0f), {});
  EXPECT_TRUE(server.free_item_listed(1));
  EXPECT_TRUE(horn_playing());
  // Hiding pays no regard to the hearing distance, unlike expiring.
  server.hide_free_item(items.data(), 2, 1);
  EXPECT_FALSE(horn_playing());
  EXPECT_EQ(server.visible_free_items(), 0);
  EXPECT_EQ(items[1].visible, 0);

  // Index 2 equals the item count, the first value out of range.
  server.show_free_item(items.data(), 2, 2);
  EXPECT_TRUE(host::log_contains("free item 2 of 2 cannot be shown"));
}

TEST_F(seg_runtime_items, free_items_are_drawn_with_the_shaders_of_the_hour) {
  show(0);
  const struct {
    bool night;
    const char* shader;
  } cases[] = {{false, "/shaders/free_items/barrel.shd"},
               {true, "/shaders/free_items/barrel_night.shd"}};
  for (const auto& c : cases) {
    host::qsm_draws_clear();
    server.draw_free_items_game(items.data(), 2, c.night);
    // The look names one shader, so one part is drawn although the barrel has two. Fewer shaders
    // than parts is accepted; more is not.
    ASSERT_EQ(host::qsm_draws().size(), 1u) << c.night;
    EXPECT_EQ(host::qsm_draws()[0].shader, c.shader);
    EXPECT_EQ(host::qsm_draws()[0].part, 0);
  }

  // The editor's drawing checks the look against the model's parts.
  host::qsm_draws_clear();
  server.draw_free_items(items.data(), 2);
  EXPECT_EQ(host::qsm_draws().size(), 1u);
  server.free_item_looks[0].shader_count = 3;  // the barrel has two parts
  host::qsm_draws_clear();
  server.draw_free_items(items.data(), 2);
  EXPECT_TRUE(host::qsm_draws().empty());
  EXPECT_TRUE(host::log_contains("look shaders count and free item part count doesn't match!"));
}

TEST_F(seg_runtime, a_lamp_takes_its_ground_decal_along_when_removed) {
  road_mesh_t road;
  road.grid({0.0f, 0.0f, 0.0f}, 4, 400.0f);
  // A fatal assertion inside build returns only from build, so the macro is needed to end the test
  // here as well.
  ASSERT_NO_FATAL_FAILURE(road.build());
  seg_lamp_instance_t* lamp = server.add_lamp({0, 0, 0}, quat_t::identity(), 0);
  ASSERT_NE(lamp, nullptr);
  // The test attaches the decal itself. The removal finds it through this pointer, so the decal
  // count falls only if the pointer is set.
  lamp->decal = server.lamp_decals.build_at(&road.mesh, {0, 0, 0}, quat_t::identity());
  ASSERT_NE(lamp->decal, nullptr);
  EXPECT_EQ(server.lamp_decals.count(), 1);
  server.remove_lamp(lamp);
  EXPECT_EQ(server.lamp_decals.count(), 0);
  EXPECT_EQ(server.lamp_instances.count, 0);
  EXPECT_EQ(server.add_lamp({}, quat_t::identity(), 3), nullptr);
}

TEST_F(seg_runtime, headquarters_model_and_colour_are_limited_to_their_tables) {
  // Values out of range are moved to the nearest table entry rather than refused: model 7 becomes
  // 2, and -3 becomes 0.
  const struct {
    int32_t model, colour;
    int32_t kept_model;
    uint32_t kept_colour;
  } cases[] = {{1, 2, 1, 0xFF00CCFFu}, {7, 9, 2, 0xFF6699CCu}, {-3, -1, 0, 0xFFFF9966u}};
  for (const auto& c : cases) {
    server.place_headquarters({5, 0, 5}, 1, c.model, c.colour);
    EXPECT_EQ(server.headquarters.model, c.kept_model);
    EXPECT_EQ(server.headquarters.colour, c.kept_colour);
    EXPECT_EQ(server.headquarters.visible, 1);
    EXPECT_EQ(server.headquarters.part_count, 2);
  }
  server.clear_headquarters();
  EXPECT_EQ(server.headquarters.visible, 0);
}

TEST_F(seg_runtime, flares_fade_with_distance_and_directional_ones_face_plus_z) {
  const struct {
    vec_t camera;
    bool directional;
    bool drawn;
    uint32_t colour;
  } cases[] = {
      {{0, 0, 1000}, false, true, 0xFFFFFFFFu},
      {{0, 0, -1000}, false, true, 0xFFFFFFFFu},
      {{0, 0, 1000}, true, true, 0xFFFFFFFFu},
      {{0, 0, -1000}, true, false, 0},
      // Between 15000 and 25000 the colour fades: (25000^2 - 20000^2) x 0.0000000025 x 255.
      {{0, 0, 20000}, false, true, 0xFF000000u + 143u * 0x10101u},
      {{0, 0, 25001}, false, false, 0},
  };
  for (const auto& c : cases) {
    host::render_records_clear();
    server.draw_flare({0, 0, 0}, c.camera, server.light_states[0], c.directional);
    const auto& records = host::render_records();
    // Only sprites are counted, so that records of other kinds cannot pass for a flare.
    const auto sprites = std::count_if(records.begin(), records.end(), [](const auto& r) {
      return r.kind == host::draw_kind::sprite;
    });
    ASSERT_EQ(sprites, c.drawn ? 1 : 0) << c.camera.z << " " << c.directional;
    if (c.drawn) {
      EXPECT_EQ(records.back().colour, c.colour) << c.camera.z;
    }
  }
}

TEST_F(seg_runtime, draw_props_submits_every_visible_instance_and_skips_hidden_ones) {
  seg_veg_instance_t* tree = server.add_vegetation(0, {100, 0, 0}, {0, 1, 0}, 3);
  seg_sign_instance_t* sign = server.add_sign_instance(0);
  ASSERT_TRUE(tree && sign);
  sign->position = {200, 0, 0};
  // The road part and the arrow part are chosen by these two fields, which together with the frame
  // give the draws counted below.
  sign->arrows[0] = 1;      // right
  sign->road_kinds[0] = 0;  // shield
  ASSERT_NE(server.add_traffic_light({300, 0, 0}, quat_t::identity(), false, 0, false), nullptr);
  ASSERT_NE(server.add_lamp({400, 0, 0}, quat_t::identity(), 0), nullptr);
  seg_mover_instance_t* mover = server.add_mover(0, 0);
  ASSERT_NE(mover, nullptr);
  server.place_mover(mover, {500, 0, 0});
  server.place_headquarters({600, 0, 0}, 0, 0, 1);
  const std::vector<vec_t> arrow(6, vec_t{700, 0, 0});
  ASSERT_NE(server.add_arrow(arrow.data(), 3, 0), -1);

  const auto drawn = [](const char* file) {
    int n = 0;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      if (d.file == file) ++n;
    return n;
  };
  // Arrows go out as vertex caches and not as model draws, so they are told from other records by
  // kind and vertex format.
  const auto cache_records = [] {
    int n = 0;
    for (const host::render_record& r : host::render_records())
      if (r.kind == host::draw_kind::cache && r.format == seg_arrow_format) ++n;
    return n;
  };
  // Three separate recorders are read below, and placing the props may already have left records
  // in them.
  host::qsm_draws_clear();
  host::render_records_clear();
  host::window3d_reset();
  server.draw_props(false);
  EXPECT_EQ(drawn("/models/vegetation/tree.qsm"), 1);
  // The sign model's frame in both template shaders, the arrow part and the road part.
  EXPECT_EQ(drawn("/models/signs/board.qsm"), 4);
  EXPECT_GE(drawn("/models/prefabs/tr_light.qsm"), 1);  // every visible part
  EXPECT_GE(drawn("/models/city/lamp.qsm"), 1);
  // No free item has been shown in this test, so the single barrel is the mover's.
  EXPECT_EQ(drawn("/models/free_items/barrel.qsm"), 1);
  EXPECT_EQ(drawn("/models/hq/hq.qsm"), 2);
  EXPECT_EQ(cache_records(), 1);
  ASSERT_EQ(host::window3d_draws().size(), 1u);
  // The sign's board is drawn through its own window, the one it took from the left stack.
  EXPECT_EQ(host::window3d_draws()[0].window, sign->boards[0]);
  for (const host::qsm_draw_record& d : host::qsm_draws()) {
    if (d.file == "/models/vegetation/tree.qsm") {
      EXPECT_EQ(d.colour, tree->colour);
    } else if (d.file == "/models/hq/hq.qsm" && d.part == 0) {
      // This is headquarters colour 1, as passed when placing it. It is checked on part 0 alone.
      EXPECT_EQ(d.colour, 0xFF3300FFu);
    }
  }

  // Hidden instances are left out.
  tree->visible = 0;
  sign->visible = 0;
  host::qsm_draws_clear();
  host::window3d_reset();
  server.draw_props(false);
  EXPECT_EQ(drawn("/models/vegetation/tree.qsm"), 0);
  EXPECT_EQ(drawn("/models/signs/board.qsm"), 0);
  EXPECT_TRUE(host::window3d_draws().empty());
}

}  // namespace
