// The world process: physics pieces per frame, pause, police, and the menu, game and editor
// sessions on the data tree.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/frame.h"
#include "frame/object.h"
#include "frame/services/decal_pool.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/engine/snd_host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"
#include "physics/physics.h"

namespace fs = std::filesystem;

namespace {

using session_util::error_count;

// A world process whose physics pieces are recorded instead of stepped.
class recording_world_t : public world_proc_t {
 public:
  void step_physics(float dt) override { steps.push_back(dt); }
  std::vector<float> steps;
};

struct piece_case {
  double frame;
  std::vector<float> steps;
};

class physics_pieces : public ::testing::TestWithParam<piece_case> {};

TEST_P(physics_pieces, step_the_whole_frame) {
  host::test_host h;
  recording_world_t world;
  world.frame_time = GetParam().frame;
  world.handler();
  ASSERT_EQ(world.steps.size(), GetParam().steps.size());
  for (size_t i = 0; i < world.steps.size(); ++i)
    EXPECT_NEAR(world.steps[i], GetParam().steps[i], 1e-6) << i;
  EXPECT_EQ(world.physics_accumulator, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(world, physics_pieces,
                         ::testing::Values(piece_case{0.05, {0.02f, 0.02f, 0.01f}},
                                           piece_case{0.02, {0.02f}},
                                           piece_case{0.021, {0.02f, 0.001f}},
                                           piece_case{0.0, {0.0f}},
                                           piece_case{0.1, {0.02f, 0.02f, 0.02f, 0.02f, 0.02f}}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Frame times the float accumulator cannot step (2^19 s and more stay unchanged by taking 0.02,
// infinity never ends) or that are not times at all: a frame steps at most one second of physics
// in at most 51 pieces, each at most 0.02 s, and says once that its time was refused.
TEST(world, refuses_frame_times_it_cannot_step) {
  struct unusable_case {
    double frame;
    double stepped;  // seconds stepped in all
  };
  const unusable_case cases[] = {{std::numeric_limits<double>::infinity(), 0.0},
                                 {std::numeric_limits<double>::quiet_NaN(), 0.0},
                                 {-0.5, 0.0},
                                 {524288.0, world_frame_time_limit},
                                 {1e30, world_frame_time_limit}};
  for (const unusable_case& c : cases) {
    host::test_host h;
    recording_world_t world;
    world.frame_time = c.frame;
    world.handler();
    world.handler();
    ASSERT_LE(world.steps.size(), 2u * 51u) << c.frame;
    double sum = 0.0;
    for (float dt : world.steps) {
      EXPECT_TRUE(std::isfinite(dt) && dt >= 0.0f && dt <= world_physics_piece * 1.0001f)
          << c.frame << ": " << dt;
      sum += dt;
    }
    EXPECT_NEAR(sum, 2.0 * c.stepped, 1e-3) << c.frame;
    EXPECT_EQ(error_count("frame time"), 1) << c.frame;
  }
}

TEST(world, the_real_physics_takes_the_pieces) {
  host::test_host h;
  world_proc_t world;
  world.frame_time = 0.05;
  world.handler();
  EXPECT_EQ(world.physics.step_count(), 3u);
  EXPECT_NEAR(world.physics.last_dt(), 0.01f, 1e-6);
}

TEST(world, pauses_only_while_allowed) {
  host::test_host h;
  recording_world_t world;
  world.frame_time = 0.02;
  world.set_paused(true, true);
  EXPECT_FALSE(world.is_paused());
  EXPECT_EQ(world.draw_enabled, 1);
  EXPECT_FALSE(world.is_sleeping());

  world.pausing_allowed = 1;
  world.set_paused(true, true);
  EXPECT_TRUE(world.is_paused());
  EXPECT_TRUE(world.is_sleeping());
  EXPECT_EQ(world.draw_enabled, 0);
  world.set_paused(true, false);  // still paused, drawn again
  EXPECT_TRUE(world.is_sleeping());
  EXPECT_EQ(world.draw_enabled, 1);
  world.set_paused(false, false);
  EXPECT_FALSE(world.is_paused());
  EXPECT_FALSE(world.is_sleeping());
}

// A sky that counts its draws.
class counting_sky_e : public entity_t {
 public:
  void draw() override { ++draws; }
  int draws = 0;
};

using session_util::item_for;

TEST(world, draws_from_the_avatar_only_and_holds_its_sky) {
  host::test_host h;
  counting_sky_e sky;
  object_e camera;
  c_item_t* sky_item = item_for(&sky);
  c_item_t* camera_item = item_for(&camera);
  {
    world_proc_t world;
    world.bridge =
        new (eng::mem_sys_alloc(sizeof(game_bridge_t))) game_bridge_t(&world, session_editor);
    EXPECT_EQ(world.lock_count(), 1);  // the bridge's
    world.set_sky(sky_item);
    EXPECT_EQ(sky_item->second_count, 2u);
    const int updates = host::snd_state().listener_updates;

    world.draw();  // no avatar: nothing of the world
    EXPECT_EQ(sky.draws, 0);
    ASSERT_TRUE(world.set_avatar(camera_item));
    world.draw();
    EXPECT_EQ(sky.draws, 1);
    EXPECT_EQ(host::snd_state().listener_updates, updates + 1);
    world.draw_secondary();  // the mirror: no listener
    EXPECT_EQ(sky.draws, 2);
    EXPECT_EQ(host::snd_state().listener_updates, updates + 1);
    world.draw_enabled = 0;
    world.draw();
    world.draw_secondary();
    EXPECT_EQ(sky.draws, 2);

    world.clear_sky();
    EXPECT_EQ(sky_item->second_count, 1u);
    world.close_session();
    EXPECT_EQ(world.bridge, nullptr);
    EXPECT_EQ(world.lock_count(), 0);
    EXPECT_EQ(camera_item->second_count, 1u);  // the avatar hold went with the bridge
  }
  eng::ci_dec_refs(sky_item);
  eng::ci_dec_refs(camera_item);
}

// A decal pool that places a decal wherever asked: spawn answers `next` (null: nothing placed)
// and records what it was given; fades are recorded in order.
class fake_decal_pool_t final : public decal_pool_services_t {
 public:
  fake_decal_pool_t() { world_decal_pool_replace(this); }
  ~fake_decal_pool_t() { world_decal_pool_replace(nullptr); }
  void init(int32_t limit) override { limits.emplace_back(-1, limit); }
  void release() override { ++releases; }
  void set_limit(uint8_t decal_class, uint32_t limit) override {
    limits.emplace_back(decal_class, static_cast<int>(limit));
  }
  c_item_t* spawn(world_proc_t* process, const vec_t&, const vec_t&,
                  const phys_collide_cb_t* collide, const char* script, const decal_spawn_t* params,
                  uint8_t keep, float size) override {
    spawned_by = process;
    callback = collide ? collide->fn : nullptr;
    last_name = script ? script : "";
    if (params) {
      last_params = *params;
      last_excluded.assign(params->excluded, params->excluded + params->excluded_count);
    }
    last_keep = keep;
    last_search = size;
    return next;
  }
  bool fade(c_item_t* item) override {
    faded.push_back(item);
    return true;
  }

  std::vector<std::pair<int, int>> limits;
  int releases = 0;
  c_item_t* next = nullptr;
  vprocess_t* spawned_by = nullptr;
  phys_collide_fn callback = nullptr;
  std::string last_name;
  decal_spawn_t last_params{};
  std::vector<int32_t> last_excluded;
  int last_keep = -1;
  float last_search = 0.0f;
  std::vector<c_item_t*> faded;
};

TEST(world, decal_requests_become_spawn_parameters_and_the_pool_reference_goes_with_the_world) {
  host::test_host h;
  fake_decal_pool_t pool;
  c_item_t decal{};
  {
    world_proc_t world;
    pool.next = &decal;
    const decal_request_t request{40.0f, 120.0f, -1.0f, 33.0f, 60.0f, 0x3u, 0x80FF0000u, 0u};
    EXPECT_EQ(
        world.spawn_decal(false, {0, 100, 0}, {0, -100, 0}, "/scripts/decals/track.esc", request),
        &decal);
    const decal_spawn_t& p = pool.last_params;
    EXPECT_FLOAT_EQ(p.width, 40.0f);
    EXPECT_FLOAT_EQ(p.height, 120.0f);
    EXPECT_FLOAT_EQ(p.depth, -1.0f);
    EXPECT_FLOAT_EQ(p.rotation, 33.0f);
    EXPECT_FLOAT_EQ(p.max_angle, 60.0f);
    EXPECT_EQ(p.flags, 0x3u);
    EXPECT_EQ(p.colour, 0x80FF0000u);
    EXPECT_EQ(p.direction, (vec_t{0.0f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(p.scale_x, 1.0f);  // the rest as set_defaults leaves it
    EXPECT_FLOAT_EQ(p.radius_factor, 1.0f);
    EXPECT_EQ(pool.last_excluded, (std::vector<int32_t>{1, 2, 5}));
    EXPECT_EQ(pool.last_keep, 0);
    EXPECT_EQ(pool.releases, 0);
  }
  EXPECT_EQ(pool.releases, 1);
}

TEST(world, kept_decals_take_free_slots_once_each_and_fade_at_the_next_draw) {
  host::test_host h;
  fake_decal_pool_t pool;
  c_item_t decals[7] = {};
  world_proc_t world;
  EXPECT_EQ(pool.limits, (std::vector<std::pair<int, int>>{{-1, 1024}, {1, 512}}));
  const vec_t from{0, 100, 0}, to{0, -100, 0};
  const decal_request_t request{40.0f, 120.0f, 0.0f, 35.0f, 60.0f, 0u, 0x02020202u, 0u};
  auto spawn = [&](bool keep, c_item_t* decal) {
    pool.next = decal;
    return world.spawn_decal(keep, from, to, "/scripts/decals/track.esc", request);
  };

  // Not kept: the decal is answered and no slot is taken.
  EXPECT_EQ(spawn(false, &decals[0]), &decals[0]);
  EXPECT_EQ(pool.spawned_by, &world);
  EXPECT_EQ(pool.callback, &collide_cb_ground_only);
  EXPECT_EQ(pool.last_name, "/scripts/decals/track.esc");
  EXPECT_FLOAT_EQ(pool.last_params.height, 120.0f);
  // The request reaches the pool whole: angle, maximum angle, flags and colour too.
  EXPECT_FLOAT_EQ(pool.last_params.rotation, 35.0f);
  EXPECT_FLOAT_EQ(pool.last_params.max_angle, 60.0f);
  EXPECT_EQ(pool.last_params.colour, 0x02020202u);
  EXPECT_EQ(pool.last_params.flags, 0u);
  EXPECT_FLOAT_EQ(pool.last_search, 60.0f);  // half the larger extent
  EXPECT_EQ(spawn(true, nullptr), nullptr);  // nothing placed, nothing kept

  // Kept: null answered; each decal once, in the first free slot; the sixth is dropped.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(spawn(true, &decals[i]), nullptr);
  EXPECT_EQ(spawn(true, &decals[2]), nullptr);  // already kept
  world.kept_decals[0] = nullptr;               // a hole before the used slots
  EXPECT_EQ(spawn(true, &decals[4]), nullptr);
  EXPECT_EQ(spawn(true, &decals[5]), nullptr);
  EXPECT_EQ(spawn(true, &decals[6]), nullptr);
  EXPECT_EQ(spawn(true, &decals[0]), nullptr);  // all five slots full
  const std::vector<c_item_t*> slots(world.kept_decals, world.kept_decals + world_kept_decals);
  EXPECT_EQ(slots,
            (std::vector<c_item_t*>{&decals[4], &decals[2], &decals[3], &decals[5], &decals[6]}));

  // The mirror leaves them; a hidden world fades nothing; the next draw fades each once.
  world.draw_secondary();
  world.draw_enabled = 0;
  world.draw();
  EXPECT_TRUE(pool.faded.empty());
  world.draw_enabled = 1;
  world.draw();
  EXPECT_EQ(pool.faded, slots);
  for (int i = 0; i < world_kept_decals; ++i) EXPECT_EQ(world.kept_decals[i], nullptr) << i;
  world.draw();
  EXPECT_EQ(pool.faded.size(), slots.size());
  EXPECT_EQ(spawn(true, &decals[0]), nullptr);  // free again after the fade
  EXPECT_EQ(world.kept_decals[0], &decals[0]);
}

// Sessions on the data tree with a started game; test files go into an overlay above it.
class session : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay = h.tmp("overlay");
    h.start();
    ASSERT_GE(eng::vfs_mount_device("/", overlay.c_str(), 10000, vfs_mount_read), 0);
    host::log_clear();
  }
  void TearDown() override {
    close();
    host::broadcast_system(system_teardown);
    h.stop();
    ui_shutdown();
    host::cache_reset();
  }
  void write_data(const std::string& vpath, const std::string& text) {
    session_util::write_overlay(overlay, vpath, text);
  }
  // As the game process opens a session's process: added to the scheduler and locked.
  world_proc_t* open() {
    close();
    world = new world_proc_t;
    eng::process_add(world, 0, -1, 0);
    world->lock();
    return world;
  }
  void close() {
    if (!world) return;
    world->close_session();
    world->unlock();
    world = nullptr;
    h.run_frames(1);  // the scheduler destroys it
  }
  static std::vector<std::string> classes_of(const world_proc_t* w) {
    std::vector<std::string> names;
    for (c_item_t* item : w->entities())
      names.push_back(static_cast<entity_t*>(item->object)->reg->name);
    return names;
  }
  static std::string class_of(c_item_t* item) {
    return item && item->object ? static_cast<entity_t*>(item->object)->reg->name : "";
  }

  host::test_host h;
  std::string overlay;
  world_proc_t* world = nullptr;
};

TEST_F(session, menu_then_game_then_editor) {
  ASSERT_TRUE(open()->spawn_menu());
  ASSERT_NE(world->bridge, nullptr);
  EXPECT_EQ(world->bridge->mode, session_menu);
  EXPECT_STREQ(world->get_name(), "menu");
  c_item_t* main = world->bridge->find_window("menu", "main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(ui_wvisible(main));
  EXPECT_EQ(host::pointer_shown(), 0);

  ASSERT_TRUE(open()->spawn_game("tavenor", session_game));
  EXPECT_EQ(ui_wgroup(main), nullptr);  // the menu's window went with its session
  EXPECT_EQ(world->bridge->mode, session_game);
  EXPECT_STREQ(world->get_name(), "tavenor");
  EXPECT_STREQ(world->bridge->get_map_path(), "/maps/tavenor.mbd");
  // The traffic spawns its crash smoke, the environment the rain and the snow at level 0.
  EXPECT_EQ(classes_of(world),
            (std::vector<std::string>{"game.ctrl", "economy.ctrl", "traffic", "environment",
                                      "particle.car_smoke", "env.rain", "env.snow"}));
  EXPECT_EQ(host::inp_state().mouse_state, 1);
  ASSERT_TRUE(world->spawn_avatar("/scripts/game/car_actor.esc"));
  EXPECT_EQ(class_of(world->bridge->avatar), "actors.car");
  EXPECT_EQ(world->bridge->colour_count, 8);

  // The avatar's place is the camera and the listener's.
  auto* truck = static_cast<object_e*>(world->bridge->avatar->object);
  truck->placement.current_position = {100.0f, 200.0f, 300.0f};
  truck->placement.position = truck->placement.current_position;
  const int updates = host::snd_state().listener_updates;
  world->draw();
  EXPECT_EQ(host::snd_state().listener_updates, updates + 1);
  EXPECT_FLOAT_EQ(host::snd_state().listener_position[0], 100.0f);
  EXPECT_FLOAT_EQ(host::snd_state().listener_position[2], 300.0f);
  h.run_frames(3);
  EXPECT_EQ(world->physics.step_count(), 3u);

  ASSERT_TRUE(open()->spawn_editor(""));
  EXPECT_EQ(world->bridge->mode, session_editor);
  EXPECT_STREQ(world->get_name(), "editor");
  EXPECT_STREQ(world->bridge->get_map_path(), "");
  // The editor controller spawns its two cameras at its level 0.
  EXPECT_EQ(classes_of(world),
            (std::vector<std::string>{"editor.ctrl", "editor.camera.top", "editor.camera.free"}));
  EXPECT_EQ(host::inp_state().mouse_state, 0);
  EXPECT_EQ(error_count(""), 0);
}

TEST_F(session, game_needs_a_map_that_opens_and_fits) {
  EXPECT_FALSE(open()->spawn_game("nowhere", session_game));
  EXPECT_EQ(error_count("/cl] map name : nowhere is not valid!"), 1);
  EXPECT_EQ(world->bridge, nullptr);

  // The file exists, but its path would not fit the bridge's map path.
  const std::string long_name(54, 'm');
  write_data("/maps/" + long_name + ".mbd", "x");
  EXPECT_FALSE(open()->spawn_game(long_name.c_str(), session_game));
  EXPECT_EQ(error_count("map name : " + long_name + " is not valid!"), 1);
  const std::string fitting(53, 'm');
  // The game controller reads the map at its last init level, so this one is a real map.
  std::ifstream tavenor(VK_SOURCE_DIR "/testdata/tavenor_small/maps/tavenor.mbd", std::ios::binary);
  write_data("/maps/" + fitting + ".mbd", std::string(std::istreambuf_iterator<char>(tavenor), {}));
  EXPECT_TRUE(open()->spawn_game(fitting.c_str(), session_preview));
  EXPECT_EQ(world->bridge->mode, session_preview);

  EXPECT_FALSE(world->spawn_avatar("/scripts/game/none.esc"));
  EXPECT_EQ(error_count("avatar /scripts/game/none.esc cannot be spawned"), 1);
  EXPECT_FALSE(world->set_avatar(nullptr));
}

// The editor's save of a map was killed among its renames: the map and its AI data wait aside,
// their new files in the temporaries. Opening the map settles them, and the game starts on it.
TEST_F(session, a_map_left_half_replaced_by_a_killed_save_opens) {
  const int folder = eng::vfs_open("/maps", vfs_o_rdonly, 0);
  ASSERT_GE(folder, 0);
  const fs::path maps = fs::path(eng::vfs_get_device_name(folder)) / "maps";
  eng::vfs_close(folder);
  const fs::path tavenor = VK_SOURCE_DIR "/data/maps/tavenor";
  for (const char* ending : {".mbd", ".aid"}) {
    fs::copy_file(fs::path(tavenor.string() + ending),
                  maps / (std::string("mymap") + ending + ".aside"));
    fs::copy_file(fs::path(tavenor.string() + ending),
                  maps / (std::string("mymap") + ending + ".tmp"));
  }
  fs::copy_file(fs::path(tavenor.string() + ".rte"), maps / "mymap.rte");
  EXPECT_TRUE(open()->spawn_game("mymap", session_game));
  EXPECT_TRUE(fs::exists(maps / "mymap.mbd"));
  EXPECT_TRUE(fs::exists(maps / "mymap.aid"));
  EXPECT_FALSE(fs::exists(maps / "mymap.mbd.aside"));
  EXPECT_FALSE(fs::exists(maps / "mymap.aid.tmp"));
  EXPECT_EQ(error_count(""), 0);
}

TEST_F(session, a_game_script_that_cannot_be_built_fails_the_session) {
  write_data("/scripts/game/game.esc", "block { entity \"no.such.class\" { } }\n");
  EXPECT_FALSE(open()->spawn_game("tavenor", session_game));
  EXPECT_EQ(error_count("[tavenor/cl] map tavenor cannot be spawned"), 1);
  EXPECT_TRUE(world->blocks().empty());
}

TEST_F(session, a_second_police_is_refused_and_destroyed) {
  write_data("/scripts/game/police.esc", "block { entity \"actors.ai\" { } }\n");
  ASSERT_TRUE(open()->spawn_game("tavenor", session_game));
  ASSERT_TRUE(world->spawn_police("/scripts/game/police.esc"));
  c_item_t* first = world->bridge->police;
  ASSERT_NE(first, nullptr);
  const size_t blocks = world->blocks().size();
  const int live = entity_live_count();

  EXPECT_FALSE(world->spawn_police("/scripts/game/police.esc"));
  EXPECT_EQ(error_count("<game_bridge_t> police already registered"), 1);
  EXPECT_EQ(world->bridge->police, first);
  EXPECT_EQ(world->blocks().size(), blocks);
  EXPECT_EQ(entity_live_count(), live);
  EXPECT_FALSE(world->spawn_police("/scripts/game/none.esc"));
  EXPECT_EQ(error_count("police /scripts/game/none.esc cannot be spawned"), 1);
}

// An entity that files a collision box with its session's physics at init and takes it out when
// it is destroyed, as the vehicles do.
class geometry_owner_t : public entity_t {
 public:
  int init(int level) override {
    if (level == 0) {
      world = static_cast<world_proc_t*>(process);
      box = new cd_geo_box_t({100, 100, 100}, nullptr, 0, 0);
      world->physics.insert_geom(box);
    }
    return 0;
  }
  void destroy(int level) override {
    if (level != 0 || !box) return;
    world->physics.remove_geom(box);
    delete box;
    box = nullptr;
  }
  const level_list_t* get_init_list() override { return &level_zero; }
  const level_list_t* get_destroy_list() override { return &level_zero; }
  static inline const level_list_t level_zero{0, nullptr};
  world_proc_t* world = nullptr;
  cd_geo_box_t* box = nullptr;
};

TEST_F(session, blocks_left_at_the_end_go_while_the_physics_is_still_there) {
  static const entity_reg_t reg = {"test.geometry_owner",
                                   0,
                                   0,
                                   nullptr,
                                   nullptr,
                                   sizeof(geometry_owner_t),
                                   [](void* memory) -> entity_t* {
                                     return memory ? new (memory) geometry_owner_t
                                                   : new geometry_owner_t;
                                   },
                                   [](entity_t* object, int in_place) {
                                     if (in_place)
                                       object->~entity_t();
                                     else
                                       delete object;
                                   }};
  ASSERT_TRUE(entity_register(&reg));
  write_data("/scripts/test/owner.esc", "block { entity \"test.geometry_owner\" { } }\n");
  ASSERT_TRUE(open()->spawn_game("tavenor", session_game));
  ASSERT_TRUE(world->spawn_avatar("/scripts/test/owner.esc"));
  close();  // the process and its remaining blocks go; the box leaves the physics first
  EXPECT_EQ(error_count(""), 0);
}

}  // namespace
