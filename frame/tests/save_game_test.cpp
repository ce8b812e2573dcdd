// The save-game frame: byte layout, section order, the time stamp at the end, refused versions,
// corrupted files and failed writes that must leave the previous save alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/file_replace.h"
#include "frame/save_game.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "frame/services/game_ctrl.h"
#include "frame/services/save_section.h"
#include "frame/services/traffic.h"
#include "frame/tests/session_util.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// A section of tag and 32-bit values as a test owner writes and reads it.
struct section_data_t {
  const char* tag;
  int tag_size;
  std::vector<int32_t> values;
  std::vector<int32_t> loaded;

  int save(int file) const {
    int total = save_write_tag(file, tag, tag_size);
    for (int32_t v : values) total = save_add(total, save_write_i32(file, v));
    return total;
  }
  int load(int file) {
    int total = save_read_tag(file, tag, tag_size);
    loaded.assign(values.size(), 0);
    for (int32_t& v : loaded) total = save_add(total, total < 0 ? -1 : save_read_i32(file, &v));
    return total;
  }
};

class test_environment_e : public entity_t, public environment_services_t {
 public:
  int save_section(int file) override { return data.save(file); }
  int load_section(int file) override { return data.load(file); }
  section_data_t data{save_tag_environment, sizeof save_tag_environment, {7, -7}, {}};
};

class test_game_ctrl_e : public entity_t, public game_ctrl_services_t {
 public:
  int save_section(int file) override {
    const int tag = save_write_tag(file, save_tag_game_ctrl);
    return save_add(tag, save_write_f32(file, clock));
  }
  int load_section(int file) override {
    const int tag = save_read_tag(file, save_tag_game_ctrl);
    return save_add(tag, tag < 0 ? -1 : save_read_f32(file, &loaded_clock));
  }
  void post_load() override { ++post_loads; }
  float get_week_time() override { return clock; }
  float clock = 93784.5f;
  float loaded_clock = 0.0f;
  int post_loads = 0;
};

// Like the real traffic: its section is its tag, and it answers 14 whatever the write did.
class test_traffic_e : public entity_t, public traffic_services_t {
 public:
  int save_section(int file) override {
    save_write_tag(file, save_tag_traffic);
    return sizeof save_tag_traffic;
  }
  int load_section(int file) override { return save_read_tag(file, save_tag_traffic); }
  void print_info() override {}
};

class test_economy_e : public entity_t, public economy_services_t {
 public:
  int save_section(int file) override { return data.save(file); }
  int load_section(int file) override { return data.load(file); }
  int save_time_stamp(int file) override {
    int total = save_write_tag(file, save_tag_time_stamp);
    total = save_add(total, save_write_i32(file, week));
    return save_add(total, save_write_f32(file, ctrl ? ctrl->get_week_time() : 0.0f));
  }
  int load_time_stamp(int file) override {
    int32_t w = 0;
    float c = 0.0f;
    int total = save_read_tag(file, save_tag_time_stamp);
    total = save_add(total, save_read_i32(file, &w));
    return save_add(total, save_read_f32(file, &c));
  }
  void schedule_instructions() override { ++instructions; }
  void apply_player_truck(int) override {}
  section_data_t data{save_tag_economy, sizeof save_tag_economy, {250000, 3, 1, 4, 1, 5}, {}};
  test_game_ctrl_e* ctrl = nullptr;
  int32_t week = 6;
  int instructions = 0;
};

using session_util::item_for;

using session_util::error_count;

std::vector<char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int32_t i32_at(const std::vector<char>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// A session's bridge with the four section owners in their slots, over a home of its own.
class save_frame : public ::testing::Test {
 protected:
  void SetUp() override {
    home = h.mount_home();
    ASSERT_FALSE(home.empty());
    eng::vfs_mkdir("/saves", 511);
    bridge = std::make_unique<game_bridge_t>(nullptr, session_game);
    economy.ctrl = &ctrl;
    for (entity_t* e : std::initializer_list<entity_t*>{&environment, &ctrl, &traffic, &economy})
      items.push_back(item_for(e));
    ASSERT_TRUE(bridge->register_controller(bridge_slot_t::environment, items[0]));
    ASSERT_TRUE(bridge->register_controller(bridge_slot_t::base_ctrl, items[1]));
    ASSERT_TRUE(bridge->register_controller(bridge_slot_t::traffic, items[2]));
    ASSERT_TRUE(bridge->register_controller(bridge_slot_t::economy, items[3]));
    host::log_clear();
  }
  void TearDown() override {
    bridge.reset();
    for (c_item_t* item : items) eng::ci_dec_refs(item);
    eng::vfs_reset_fallback_device();
  }
  fs::path real(const char* vpath) const { return fs::path(home) / (vpath + 1); }

  host::test_host h;
  std::string home;
  test_environment_e environment;
  test_game_ctrl_e ctrl;
  test_traffic_e traffic;
  test_economy_e economy;
  std::vector<c_item_t*> items;
  std::unique_ptr<game_bridge_t> bridge;
};

TEST_F(save_frame, writes_version_sections_in_order_and_the_stamp_last) {
  ASSERT_TRUE(bridge->save_game("/saves/one.sav"));
  const std::vector<char> bytes = read_file(real("/saves/one.sav"));
  const size_t env = 4, ctl = env + 18 + 8, trf = ctl + 15 + 4, eco = trf + 14,
               stamp = eco + 18 + 6 * 4;
  ASSERT_EQ(bytes.size(), stamp + 24);
  EXPECT_EQ(i32_at(bytes, 0), 12);
  EXPECT_STREQ(&bytes[env], "3nv1r0nm3nth34d3r");
  EXPECT_STREQ(&bytes[ctl], "g4m3ctrlh34d3r");
  EXPECT_STREQ(&bytes[trf], "tr4ff1ch34d3r");
  EXPECT_STREQ(&bytes[eco], "3c0n0m7ctrlh34d3r");
  EXPECT_STREQ(&bytes[bytes.size() - 24], "t1m3st4mph34d3r");
  EXPECT_EQ(i32_at(bytes, bytes.size() - 8), 6);
  EXPECT_FALSE(fs::exists(real("/saves/one.sav.tmp")));

  int32_t week = -1;
  float clock = -1.0f;
  ASSERT_TRUE(game_bridge_t::read_save_time_stamp("/saves/one.sav", &week, &clock));
  EXPECT_EQ(week, 6);
  EXPECT_FLOAT_EQ(clock, 93784.5f);
  EXPECT_TRUE(game_bridge_t::check_save_version("/saves/one.sav"));

  ASSERT_TRUE(bridge->load_game("/saves/one.sav"));
  EXPECT_EQ(environment.data.loaded, environment.data.values);
  EXPECT_EQ(economy.data.loaded, economy.data.values);
  EXPECT_FLOAT_EQ(ctrl.loaded_clock, 93784.5f);
  EXPECT_EQ(error_count("corrupted"), 0);
  bridge->post_load();
  EXPECT_EQ(ctrl.post_loads, 1);
  EXPECT_EQ(economy.instructions, 1);
}

TEST_F(save_frame, owners_without_sections_leave_a_frame_of_tags) {
  game_bridge_t empty(nullptr, session_game);
  ASSERT_TRUE(empty.save_game("/saves/tags.sav"));
  EXPECT_EQ(read_file(real("/saves/tags.sav")).size(), 4u + 18 + 15 + 14 + 18 + 24);
  EXPECT_TRUE(empty.load_game("/saves/tags.sav"));
  // A full save does not fit a session whose owners keep nothing.
  ASSERT_TRUE(bridge->save_game("/saves/full.sav"));
  EXPECT_FALSE(empty.load_game("/saves/full.sav"));
}

TEST_F(save_frame, another_version_is_refused) {
  ASSERT_TRUE(bridge->save_game("/saves/old.sav"));
  std::vector<char> bytes = read_file(real("/saves/old.sav"));
  bytes[0] = 11;
  write_file(real("/saves/old.sav"), bytes);
  host::log_clear();
  EXPECT_FALSE(game_bridge_t::check_save_version("/saves/old.sav"));
  EXPECT_FALSE(bridge->load_game("/saves/old.sav"));
  EXPECT_EQ(error_count("incorrect version of save file !"), 2);
  EXPECT_TRUE(economy.data.loaded.empty());  // no section was read
  EXPECT_FALSE(game_bridge_t::check_save_version("/saves/missing.sav"));
  EXPECT_FALSE(bridge->load_game("/saves/missing.sav"));
}

struct damage_case {
  const char* what;
  size_t keep;  // bytes kept of the file (0: all)
  size_t flip;  // a byte changed (0: none)
};

class damaged_save : public save_frame, public ::testing::WithParamInterface<damage_case> {};

TEST_P(damaged_save, is_reported_corrupted_and_fails) {
  ASSERT_TRUE(bridge->save_game("/saves/damaged.sav"));
  std::vector<char> bytes = read_file(real("/saves/damaged.sav"));
  if (GetParam().keep) bytes.resize(GetParam().keep);
  if (GetParam().flip) bytes[GetParam().flip] ^= 0x20;
  write_file(real("/saves/damaged.sav"), bytes);
  host::log_clear();
  EXPECT_FALSE(bridge->load_game("/saves/damaged.sav"));
  EXPECT_EQ(error_count("savegame /saves/damaged.sav is corrupted !"), 1);
}

// Offsets: environment at 4, game controller at 30, traffic at 49, economy at 63, stamp at 105.
INSTANTIATE_TEST_SUITE_P(save_frame, damaged_save,
                         ::testing::Values(damage_case{"cut inside the economy section", 80, 0},
                                           damage_case{"cut inside the environment data", 25, 0},
                                           damage_case{"cut inside the time stamp", 110, 0},
                                           damage_case{"traffic tag changed", 0, 50},
                                           damage_case{"time stamp tag changed", 0, 106}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Write number fail_at (counted from 1) fails; every later write works again.
int write_calls = 0;
int fail_at = 0;
decltype(eng::vfs_write) real_write = nullptr;

TEST_F(save_frame, a_failed_write_keeps_the_previous_save) {
  ASSERT_TRUE(bridge->save_game("/saves/keep.sav"));
  const std::vector<char> before = read_file(real("/saves/keep.sav"));
  real_write = eng::vfs_write;
  eng::vfs_write = [](int file, const void* buffer, int size) {
    return ++write_calls == fail_at ? -1 : real_write(file, buffer, size);
  };
  fail_at = 0;
  write_calls = 0;
  ASSERT_TRUE(bridge->save_game("/saves/count.sav"));
  const int writes = write_calls;
  environment.data.values = {1, 2};  // a save that would differ
  for (fail_at = 1; fail_at <= writes; ++fail_at) {
    write_calls = 0;
    EXPECT_FALSE(bridge->save_game("/saves/keep.sav")) << "write " << fail_at;
    EXPECT_EQ(read_file(real("/saves/keep.sav")), before) << "write " << fail_at;
    EXPECT_FALSE(fs::exists(real("/saves/keep.sav.tmp"))) << "write " << fail_at;
  }
  eng::vfs_write = real_write;
  EXPECT_EQ(writes, 17);  // version, 3 + 2 + 1 + 7 in the sections, 3 in the stamp
  EXPECT_TRUE(bridge->save_game("/saves/keep.sav"));
  EXPECT_NE(read_file(real("/saves/keep.sav")), before);
}

// A save killed by the file-size limit's signal leaves its temporary (and, between its renames,
// the old save aside): the next save of any name settles them. Other files stay.
TEST_F(save_frame, the_next_save_settles_what_a_killed_save_left) {
  ASSERT_TRUE(bridge->save_game("/saves/kept.sav"));
  const std::vector<char> kept = read_file(real("/saves/kept.sav"));
  write_file(real("/saves/killed.sav.tmp"), {'h', 'a', 'l', 'f'});
  write_file(real("/saves/kept.sav.aside"), {'o', 'l', 'd'});
  write_file(real("/saves/lost.sav.aside"), kept);
  write_file(real("/saves/notes.txt.tmp"), {'n'});
  ASSERT_TRUE(bridge->save_game("/saves/next.sav"));
  EXPECT_FALSE(fs::exists(real("/saves/killed.sav.tmp")));
  EXPECT_FALSE(fs::exists(real("/saves/kept.sav.aside")));
  EXPECT_EQ(read_file(real("/saves/kept.sav")), kept);
  EXPECT_FALSE(fs::exists(real("/saves/lost.sav.aside")));
  EXPECT_EQ(read_file(real("/saves/lost.sav")), kept) << "the old save put back";
  EXPECT_TRUE(fs::exists(real("/saves/notes.txt.tmp")));
  EXPECT_TRUE(host::log_contains("/saves/killed.sav.tmp was left by a save that did not end"));
}

// A set of files replaced together and cut off (the process killed) at each point of its work:
// while its temporaries were written (no file aside yet: the temporaries may be short and go),
// while old files went aside, while the new ones were placed, while the old ones were dropped.
// Whatever the point, the set ends whole: all old, or all new once every temporary was written.
TEST_F(save_frame, settling_a_map_set_cut_off_anywhere_leaves_one_whole_set) {
  eng::vfs_mkdir("/maps", 511);
  const std::vector<char> old_bytes{'o', 'l', 'd'}, new_bytes{'n', 'e', 'w'};
  struct cut_case {
    const char* stem;
    std::vector<const char*> old_files, aside, temporaries;
    const std::vector<char>* expected;
  };
  const char* set[] = {".mbd.bak", ".mbd", ".aid", ".rte"};
  const cut_case cases[] = {
      {"writing", {".mbd.bak", ".mbd", ".aid", ".rte"}, {}, {".mbd.bak", ".mbd"}, &old_bytes},
      {"aside",
       {".rte"},
       {".mbd.bak", ".mbd", ".aid"},
       {".mbd.bak", ".mbd", ".aid", ".rte"},
       &new_bytes},
      {"placing", {}, {".mbd.bak", ".mbd", ".aid", ".rte"}, {".aid", ".rte"}, &new_bytes},
      {"dropping", {}, {".aid", ".rte"}, {}, &new_bytes},
  };
  for (const cut_case& c : cases) {
    const std::string stem = std::string("/maps/") + c.stem;
    for (const char* ending : set) {
      bool is_old = false, is_aside = false, is_temporary = false;
      for (const char* e : c.old_files) is_old |= std::string(e) == ending;
      for (const char* e : c.aside) is_aside |= std::string(e) == ending;
      for (const char* e : c.temporaries) is_temporary |= std::string(e) == ending;
      const std::string target = stem + ending;
      // A target neither old nor waiting in its temporary was placed new already.
      if (is_old) write_file(real(target.c_str()), old_bytes);
      if (is_aside) write_file(real((target + ".aside").c_str()), old_bytes);
      if (is_temporary) write_file(real((target + ".tmp").c_str()), new_bytes);
      if (!is_old && !is_temporary) write_file(real(target.c_str()), new_bytes);
    }
  }
  write_file(real("/maps/notes.txt.aside"), {'n'});
  frame_settle_maps();
  for (const cut_case& c : cases) {
    for (const char* ending : set) {
      const std::string target = std::string("/maps/") + c.stem + ending;
      EXPECT_EQ(read_file(real(target.c_str())), *c.expected) << target;
      EXPECT_FALSE(fs::exists(real((target + ".tmp").c_str()))) << target;
      EXPECT_FALSE(fs::exists(real((target + ".aside").c_str()))) << target;
    }
  }
  EXPECT_TRUE(fs::exists(real("/maps/notes.txt.aside")));
}

// Loading a saved game settles the folder first: a save killed between its renames left the
// file aside and its complete new bytes in the temporary.
TEST_F(save_frame, a_load_finds_the_save_that_a_killed_save_left_half_replaced) {
  ASSERT_TRUE(bridge->save_game("/saves/career1.sav"));
  const std::vector<char> saved = read_file(real("/saves/career1.sav"));
  fs::rename(real("/saves/career1.sav"), real("/saves/career1.sav.aside"));
  write_file(real("/saves/career1.sav.tmp"), saved);
  EXPECT_TRUE(bridge->load_game("/saves/career1.sav"));
  EXPECT_EQ(read_file(real("/saves/career1.sav")), saved);
  EXPECT_FALSE(fs::exists(real("/saves/career1.sav.aside")));
  EXPECT_FALSE(fs::exists(real("/saves/career1.sav.tmp")));
}

// Moving a file over a target that it cannot replace leaves the target as it was: the move
// neither empties the target to learn where it lies nor removes it.
TEST_F(save_frame, a_move_that_cannot_happen_keeps_its_target) {
  const std::vector<char> caps{'g', 'l', ' ', '{', '}'};
  write_file(real("/hw_caps.def"), caps);
  fs::create_directories(real("/hw_caps.def.tmp/inside"));  // a folder: the rename fails
  EXPECT_FALSE(frame_move_file("/hw_caps.def.tmp", "/hw_caps.def"));
  EXPECT_EQ(read_file(real("/hw_caps.def")), caps);
  EXPECT_FALSE(frame_move_file("/missing.tmp", "/hw_caps.def"));
  EXPECT_EQ(read_file(real("/hw_caps.def")), caps);
  // A file of a lower tree does not move, and the home's target stays.
  const std::string lower = h.tmp("lower");
  std::ofstream(fs::path(lower) / "lower.def") << "x";
  ASSERT_GE(eng::vfs_mount_device("/", lower.c_str(), 10, vfs_mount_read), 0);
  EXPECT_FALSE(frame_move_file("/lower.def", "/hw_caps.def"));
  EXPECT_EQ(read_file(real("/hw_caps.def")), caps);
  EXPECT_TRUE(fs::exists(fs::path(lower) / "lower.def"));
  // A file of the home moves.
  write_file(real("/hw_caps.def.new"), {'n'});
  EXPECT_TRUE(frame_move_file("/hw_caps.def.new", "/hw_caps.def"));
  EXPECT_EQ(read_file(real("/hw_caps.def")), std::vector<char>{'n'});
}

// A save whose final rename fails (its target is a folder) replaces nothing and leaves nothing.
TEST_F(save_frame, a_failed_rename_leaves_no_temporary) {
  fs::create_directories(real("/saves/folder.sav/inside"));
  EXPECT_FALSE(bridge->save_game("/saves/folder.sav"));
  EXPECT_TRUE(fs::is_directory(real("/saves/folder.sav/inside")));
  EXPECT_FALSE(fs::exists(real("/saves/folder.sav.tmp")));
  EXPECT_FALSE(fs::exists(real("/saves/folder.sav.aside")));
}

// The finished save replaces the old one on the home's folder: every spelling of a path that the
// vfs resolves lands on the same file, and a path that leaves the home writes nothing.
TEST_F(save_frame, a_save_path_is_taken_as_the_vfs_resolves_it) {
  struct path_case {
    const char* given;
    const char* file;  // "" refused
  };
  for (const path_case& c :
       {path_case{"saves/relative.sav", "/saves/relative.sav"},
        path_case{"//saves//double.sav", "/saves/double.sav"},
        path_case{"/./saves/./dot.sav", "/saves/dot.sav"},
        path_case{"\\saves\\back.sav", "/saves/back.sav"}, path_case{"/saves/../up.sav", ""},
        path_case{"c:/saves/drive.sav", ""}, path_case{"/", ""}}) {
    SCOPED_TRACE(c.given);
    host::log_clear();
    if (!*c.file) {
      EXPECT_FALSE(bridge->save_game(c.given));
      EXPECT_EQ(error_count("is not a path of the home; nothing is written"), 1);
      continue;
    }
    ASSERT_TRUE(bridge->save_game(c.given));
    EXPECT_EQ(read_file(real(c.file)).size(), 4u + 26 + 19 + 14 + 42 + 24);
    EXPECT_FALSE(fs::exists(real((std::string(c.file) + ".tmp").c_str())));
    EXPECT_EQ(error_count(""), 0);
  }
  EXPECT_FALSE(fs::exists(fs::path(home) / "up.sav"));
}

TEST_F(save_frame, time_stamp_needs_its_tag_in_the_last_24_bytes) {
  write_file(real("/saves/short.sav"), std::vector<char>(10, 't'));
  int32_t week = 42;
  float clock = 1.0f;
  EXPECT_FALSE(game_bridge_t::read_save_time_stamp("/saves/short.sav", &week, &clock));
  ASSERT_TRUE(bridge->save_game("/saves/stamp.sav"));
  std::vector<char> bytes = read_file(real("/saves/stamp.sav"));
  bytes.push_back(0);  // the tag is now 25 bytes before the end
  write_file(real("/saves/stamp.sav"), bytes);
  EXPECT_FALSE(game_bridge_t::read_save_time_stamp("/saves/stamp.sav", &week, &clock));
  EXPECT_EQ(week, 42);
  EXPECT_FALSE(game_bridge_t::read_save_time_stamp("/saves/none.sav", &week, &clock));
}

}  // namespace
