// The game controller's save section in a tavenor session: its byte layout, the profile it
// carries through the game-start context, refusal of a foreign tag and of a cut section, and a
// whole saved game read back through the bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/tests/tavenor_session.h"

namespace {

using bytes_t = std::vector<uint8_t>;

class game_ctrl_save : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
    context = context_def();
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { h.stop(); }

  // Writes the controller's section alone (or the given section's) into a file of the home and
  // answers its bytes.
  bytes_t save(int* answered, save_section_ctrl_t* section = nullptr) {
    const int file = eng::vfs_open(path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    EXPECT_GE(file, 0);
    *answered = section ? section->write(file) : ctrl->save_section(file);
    eng::vfs_close(file);
    return read_file();
  }
  bytes_t read_file() {
    bytes_t bytes(1024);
    const int file = eng::vfs_open(path, vfs_o_rdonly, 438);
    EXPECT_GE(file, 0);
    const int n = eng::vfs_read(file, bytes.data(), static_cast<int>(bytes.size()));
    eng::vfs_close(file);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  void write_file(const bytes_t& bytes, const char* at = nullptr) {
    const int file = eng::vfs_open(at ? at : path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    ASSERT_GE(file, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(eng::vfs_write(file, bytes.data(), static_cast<int>(bytes.size())),
                static_cast<int>(bytes.size()));
    }
    eng::vfs_close(file);
  }
  int load(save_section_ctrl_t* section = nullptr) {
    const int file = eng::vfs_open(path, vfs_o_rdonly, 438);
    EXPECT_GE(file, 0);
    const int read = section ? section->read(file) : ctrl->load_section(file);
    eng::vfs_close(file);
    return read;
  }
  static int32_t i32_at(const bytes_t& b, size_t at) {
    int32_t v;
    std::memcpy(&v, &b.at(at + 3) - 3, 4);  // the host is little-endian, as the file
    return v;
  }
  static float f32_at(const bytes_t& b, size_t at) {
    float v;
    std::memcpy(&v, &b.at(at + 3) - 3, 4);
    return v;
  }
  static std::string text_at(const bytes_t& b, size_t at) {
    return reinterpret_cast<const char*>(&b.at(at));
  }

  // Distinct values in every field the section keeps.
  void fill_state() {
    ASSERT_GE(ctrl->map_items().dealer_count(), 2) << "a dealer number other than the cleared 0";
    ctrl->clock().set(604799.5f);
    ctrl->hotkeys().set_timer(0.25f);
    game_map_state_t& m = ctrl->view_range().state();
    m.map_shown = 1, m.in_city = 1, m.city_zoom = 1, m.map_zoom = 2.5f, m.city = 7,
    m.sky_swap_item = 3;
    m.swap_entry[0] = 10, m.swap_entry[1] = 11, m.swap_exit[0] = 12, m.swap_exit[1] = 13;
    m.swap_direction[0] = 0.6f, m.swap_direction[1] = 0.8f, m.swap_length = 900, m.sky_exit = 2,
    m.sky_entry = 4;
    m.sky_applied = 5;
    game_station_state_t& s = ctrl->stations().state();
    s.fuel_shown = 1, s.service_shown = 0, s.fuel_price = 1.75f, s.refuel_steps = 9,
    s.fuel_paid = 321;
    s.refuel_timer = 0.5f, s.repair_cost = 4000, s.damage = 0.125f, s.repair_timer = 1.5f,
    s.scales_shown = 1;
    s.scales_point[0] = -100, s.scales_point[1] = 200, s.scales_zone = 1, s.weighed = 1;
    ctrl->map_items().set_hazard_timer(123.0f);
    ctrl->music().set_ambience(2);
    ctrl->map_items().set_next_dealer(stored_dealer());
    context->set_value("player_name", std::string(200, 'p').c_str());
    context->set_value("face_img_name", "/faces/f3.tga");
    context->set_value("headq_name", "Tavenor");
    context->set_value("scenario_def", "/defs/scenario/free.def");
    context->set_int("comp_color", 5);
    context->set_int("level", 2);
  }
  // The last of the session's dealers: a number that a load keeps.
  int32_t stored_dealer() const { return ctrl->map_items().dealer_count() - 1; }
  void clear_state() {
    ctrl->clock().set(0.0f);
    ctrl->hotkeys().set_timer(0);
    ctrl->view_range().state() = {};
    ctrl->stations().state() = {};
    ctrl->map_items().set_hazard_timer(0);
    ctrl->music().set_ambience(-1);
    ctrl->map_items().set_next_dealer(0);
    for (const char* key : {"player_name", "face_img_name", "headq_name", "scenario_def"})
      context->set_value(key, "");
    context->set_int("comp_color", 0);
    context->set_int("level", 0);
  }
  void expect_filled_state() {
    EXPECT_EQ(ctrl->clock().get(), 604799.5f);
    EXPECT_EQ(ctrl->hotkeys().timer(), 0.25f);
    const game_map_state_t& m = ctrl->view_range().state();
    EXPECT_EQ(m.map_shown + m.in_city + m.city_zoom, 3);
    EXPECT_EQ(m.map_zoom, 2.5f);
    EXPECT_EQ(m.city, 7);
    EXPECT_EQ(m.sky_swap_item, 3);
    EXPECT_EQ(m.swap_entry[1], 11.0f);
    EXPECT_EQ(m.swap_exit[0], 12.0f);
    EXPECT_EQ(m.swap_direction[1], 0.8f);
    EXPECT_EQ(m.swap_length, 900.0f);
    EXPECT_EQ(m.sky_exit * 100 + m.sky_entry * 10 + m.sky_applied, 245);
    const game_station_state_t& s = ctrl->stations().state();
    EXPECT_EQ(s.fuel_shown, 1);
    EXPECT_EQ(s.service_shown, 0);
    EXPECT_EQ(s.fuel_price, 1.75f);
    EXPECT_EQ(s.refuel_steps, 9);
    EXPECT_EQ(s.fuel_paid, 321);
    EXPECT_EQ(s.refuel_timer, 0.5f);
    EXPECT_EQ(s.repair_cost, 4000);
    EXPECT_EQ(s.damage, 0.125f);
    EXPECT_EQ(s.repair_timer, 1.5f);
    EXPECT_EQ(s.scales_shown + s.scales_zone + s.weighed, 3);
    EXPECT_EQ(s.scales_point[0], -100.0f);
    EXPECT_EQ(s.scales_point[1], 200.0f);
    EXPECT_EQ(ctrl->map_items().hazard_timer(), 123.0f);
    EXPECT_EQ(ctrl->music().ambience(), 2);
    EXPECT_EQ(ctrl->map_items().next_dealer(), stored_dealer());
    EXPECT_EQ(std::string(context->get_value("player_name")), std::string(127, 'p'));
    EXPECT_STREQ(context->get_value("face_img_name"), "/faces/f3.tga");
    EXPECT_STREQ(context->get_value("headq_name"), "Tavenor");
    EXPECT_STREQ(context->get_value("scenario_def"), "/defs/scenario/free.def");
    EXPECT_EQ(context->get_int("comp_color"), 5);
    EXPECT_EQ(context->get_int("level"), 2);
  }

  const char* path = "/saves/gcsection.bin";
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  def_obj_t* context = nullptr;
};

TEST_F(game_ctrl_save, the_section_lays_out_its_fields_and_reads_them_back) {
  fill_state();
  int written = 0;
  const bytes_t bytes = save(&written);
  EXPECT_EQ(written, game_ctrl_section_size);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(game_ctrl_section_size));
  EXPECT_EQ(std::memcmp(bytes.data(), "g4m3ctrlh34d3r", 15), 0);
  EXPECT_EQ(f32_at(bytes, 15), 604799.5f);
  EXPECT_EQ(bytes[23], 1);
  EXPECT_EQ(f32_at(bytes, 26), 2.5f);
  EXPECT_EQ(i32_at(bytes, 30), 7);
  EXPECT_EQ(f32_at(bytes, 50), 13.0f);  // exit z
  EXPECT_EQ(i32_at(bytes, 74), 5);
  EXPECT_EQ(bytes[78], 1);
  EXPECT_EQ(f32_at(bytes, 80), 1.75f);
  EXPECT_EQ(i32_at(bytes, 96), 4000);
  EXPECT_EQ(bytes[108], 1);
  EXPECT_EQ(f32_at(bytes, 113), 200.0f);
  EXPECT_EQ(bytes[118], 1);
  EXPECT_EQ(f32_at(bytes, 119), 123.0f);
  EXPECT_EQ(i32_at(bytes, 123), 2);
  EXPECT_EQ(i32_at(bytes, 127), stored_dealer());
  // A name of 200 characters keeps its first 127.
  EXPECT_EQ(text_at(bytes, 131), std::string(127, 'p'));
  EXPECT_EQ(text_at(bytes, 259), "/faces/f3.tga");
  EXPECT_EQ(text_at(bytes, 387), "Tavenor");
  EXPECT_EQ(text_at(bytes, 515), "/defs/scenario/free.def");
  EXPECT_EQ(i32_at(bytes, 643), 5);
  EXPECT_EQ(i32_at(bytes, 647), 2);

  clear_state();
  EXPECT_EQ(load(), game_ctrl_section_size);
  expect_filled_state();
  // Written again, the section is the same byte for byte.
  int again = 0;
  EXPECT_EQ(save(&again), bytes);
}

TEST_F(game_ctrl_save, a_foreign_tag_or_a_cut_section_leaves_controller_and_context_alone) {
  fill_state();
  int written = 0;
  const bytes_t good = save(&written);
  ASSERT_EQ(written, game_ctrl_section_size);
  clear_state();

  struct case_t {
    const char* what;
    size_t keep;    // bytes of the good section kept
    size_t poison;  // byte turned to 'X', or npos
  };
  const case_t cases[] = {
      {"foreign tag", good.size(), 3},
      {"tag without its zero byte", good.size(), 14},
      {"cut inside the fields", 100, std::string::npos},
      {"cut inside a profile text", 300, std::string::npos},
      {"last number missing", good.size() - 4, std::string::npos},
      {"empty", 0, std::string::npos},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    bytes_t bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(c.keep));
    if (c.poison != std::string::npos) bytes[c.poison] = 'X';
    write_file(bytes);
    EXPECT_EQ(load(), -1);
    EXPECT_EQ(ctrl->clock().get(), 0.0f);
    EXPECT_EQ(ctrl->view_range().state().city, -1);
    EXPECT_EQ(ctrl->stations().state().fuel_paid, 0);
    EXPECT_EQ(ctrl->map_items().next_dealer(), 0);
    EXPECT_STREQ(context->get_value("player_name"), "");
    EXPECT_EQ(context->get_int("level"), 0);
  }
  EXPECT_TRUE(host::log_contains("save section"));
}

TEST_F(game_ctrl_save, a_saved_game_restores_the_section_and_post_load_shows_the_map_again) {
  fill_state();
  ctrl->light_cycle().restore(3, 1.0f);
  ASSERT_TRUE(current_bridge()->save_game("/saves/gcsave.sav"));
  clear_state();
  ctrl->view_range().last_check() = vec_t{5.0f, 6.0f, 7.0f};
  ctrl->lanes().phase_mask = 0;
  ASSERT_NE(ctrl->map_window(), nullptr);
  ui_whide(ctrl->map_window());
  ctrl->stations().run().repair_step_cost = 0;  // not saved
  ASSERT_TRUE(current_bridge()->load_game("/saves/gcsave.sav"));
  current_bridge()->post_load();
  expect_filled_state();
  // The repair step cost follows the restored cost and damage: 4000 / (0.125 x 10).
  EXPECT_EQ(ctrl->stations().run().repair_step_cost, 3200);
  EXPECT_EQ(ctrl->view_range().last_check().x, 0.0f);
  EXPECT_EQ(ctrl->view_range().last_check().y, 0.0f);
  EXPECT_EQ(ctrl->view_range().last_check().z, 0.0f);
  EXPECT_TRUE(ui_wvisible(ctrl->map_window()));
  // The light cycle is not part of the section: it runs on as it was, and the lights follow it.
  EXPECT_EQ(ctrl->light_cycle().phase(), 3);
  EXPECT_EQ(ctrl->lanes().phase_mask, ctrl->light_cycle().mask());
  // The next frame closes the week.
  h.frame_time(0.05f);
  h.run_frames(1);
  EXPECT_LT(ctrl->clock().get(), 10.0f);
}

// The section component alone: what its services gather goes out, what it reads comes back
// through them; without a profile the texts are "Unknown" and the numbers 0, and none is read.
struct section_services_fake final : save_section_services_t {
  void gather(game_ctrl_saved_t& out) override { out = values; }
  void restore(const game_ctrl_saved_t& in) override {
    values = in;
    ++restores;
  }
  def_obj_t* profile() override { return nullptr; }
  game_ctrl_saved_t values;
  int restores = 0;
};

TEST_F(game_ctrl_save, the_section_component_moves_its_services_values_and_no_profile) {
  fill_state();
  section_services_fake services;
  services.values.clock = 1234.5f;
  services.values.map.city = 4;
  services.values.stations.fuel_paid = 77;
  services.values.ambience = 3;
  services.values.next_dealer = 9;
  save_section_ctrl_t section(services);
  int written = 0;
  const bytes_t bytes = save(&written, &section);
  ASSERT_EQ(written, game_ctrl_section_size);
  EXPECT_EQ(f32_at(bytes, 15), 1234.5f);
  EXPECT_EQ(i32_at(bytes, 30), 4);
  EXPECT_EQ(i32_at(bytes, 123), 3);
  for (size_t at : {131u, 259u, 387u, 515u}) EXPECT_EQ(text_at(bytes, at), "Unknown") << at;
  EXPECT_EQ(i32_at(bytes, 643), 0);
  EXPECT_EQ(i32_at(bytes, 647), 0);

  services.values = {};
  EXPECT_EQ(load(&section), game_ctrl_section_size);
  EXPECT_EQ(services.restores, 1);
  EXPECT_EQ(services.values.clock, 1234.5f);
  EXPECT_EQ(services.values.map.city, 4);
  EXPECT_EQ(services.values.stations.fuel_paid, 77);
  EXPECT_EQ(services.values.next_dealer, 9);
  // The context keeps the profile the controller's own section would have written.
  EXPECT_STREQ(context->get_value("headq_name"), "Tavenor");

  write_file(bytes_t(bytes.begin(), bytes.begin() + 200));
  EXPECT_EQ(load(&section), -1);
  EXPECT_EQ(services.restores, 1);
}

TEST_F(game_ctrl_save, a_saved_ambience_outside_the_loops_is_read_as_none) {
  fill_state();
  int written = 0;
  bytes_t bytes = save(&written);
  ASSERT_EQ(written, game_ctrl_section_size);
  struct case_t {
    int32_t saved;
    int32_t restored;
  };
  const case_t cases[] = {{-1, -1}, {0, 0},       {4, 4},          {5, -1},
                          {-2, -1}, {-65536, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.saved);
    std::memcpy(&bytes[123], &c.saved, 4);
    write_file(bytes);
    host::log_clear();
    ASSERT_EQ(load(), game_ctrl_section_size);
    EXPECT_EQ(ctrl->music().ambience(), c.restored);
    EXPECT_EQ(host::log_contains("saved city ambience"), c.restored != c.saved);
    // Outside a city the next frame stops the loop that was restored.
    ctrl->post_load();
    ctrl->view_range().state().city = -1;
    h.run_frames(1);
    EXPECT_EQ(ctrl->music().ambience(), -1);
  }
}

// Inputs that once made a reader fault, kept under road/tests/inputs: controller sections are
// read into the controller, saved games through the bridge with the path in the game-start
// context; whatever was read, the post-load and a frame follow.
TEST_F(game_ctrl_save, inputs_that_once_faulted_are_read_safely) {
  const std::string inputs = VK_SOURCE_DIR "/road/tests/inputs/";
  auto bytes_of = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const auto& entry : std::filesystem::directory_iterator(inputs + "ctrl_section")) {
    SCOPED_TRACE(entry.path().filename().string());
    write_file(bytes_of(entry.path()));
    if (load() >= 0) ctrl->post_load();
    h.run_frames(1);
  }
  for (const auto& entry : std::filesystem::directory_iterator(inputs + "save")) {
    SCOPED_TRACE(entry.path().filename().string());
    write_file(bytes_of(entry.path()), "/saves/input.sav");
    context->clear();
    context->set_value("load_game_name", "/saves/input.sav");
    if (current_bridge()->load_game(context->get_value("load_game_name", -1)))
      current_bridge()->post_load();
    h.run_frames(1);
  }
}

// The "map" command hands the bridge the path that the game-start context holds; reading the
// controller's section stores the profile in that context, so the path must not be used from
// there after the sections were read.
TEST_F(game_ctrl_save, a_saved_game_named_by_a_fresh_context_is_read_whole) {
  ASSERT_TRUE(current_bridge()->save_game("/saves/fz.sav"));
  context->clear();
  context->set_value("load_game_name", "/saves/fz.sav");
  host::log_clear();
  EXPECT_TRUE(current_bridge()->load_game(context->get_value("load_game_name", -1)));
  EXPECT_FALSE(host::log_contains("corrupted"));
  EXPECT_STREQ(context->get_value("load_game_name", -1), "/saves/fz.sav");
}

}  // namespace
