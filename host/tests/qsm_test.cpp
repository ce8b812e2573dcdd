// The model library: loading .qsm/.qsa text files through the file system, part records as the
// module reads them, bones, animation clocks, draws, and refusal of broken files.
#include <cmath>
#include <cstring>
#include <random>

#include "engine/qsm.h"
#include "host/qsm/qsm_host.h"
#include "host/tests/files_fixture.h"

extern "C" {
#define QFN(ret, name, args) ret name args;
#include "engine/qsm_functions.inc"
#include "host/testkit/test_support.h"
#undef QFN
}

namespace {

std::string fixture_text(const std::string& name) {
  return files_fixture::real(std::string(VK_SOURCE_DIR) + "/host/tests/data/qsm/" + name);
}

struct qsm_fixture : files_fixture {
  qsm_t* model = nullptr;
  qsm_info_t* info = nullptr;

  void SetUp() override {
    files_fixture::SetUp();
    host::qsm_reset();
    for (const char* f : {"rig.qsm", "rig.qsa", "still.qsa", "stray_bone.qsa"})
      put(data, std::string("models/rig/") + f, fixture_text(f));
    model = qsm_alloc("/models/rig/rig.qsm", 0, 0, 16);
    ASSERT_NE(model, nullptr);
    info = qsm_get_info(model);
    ASSERT_NE(info, nullptr);
  }

  void TearDown() override {
    qsm_free(model);
    EXPECT_EQ(host::qsm_live_instances(), 0);
    EXPECT_EQ(host::qsm_live_infos(), 0);
    host::qsm_reset();
    files_fixture::TearDown();
  }

  vec_t bone_origin(int bone) {
    mat_sq_t m;
    EXPECT_TRUE(qsm_bone_get_matrix(model, bone, &m));
    return mult_zero_matrix(m);
  }
};

TEST_F(qsm_fixture, part_records_read_as_the_module_reads_them) {
  ASSERT_EQ(qsm_get_num_parts(info), 2);
  EXPECT_EQ(qsm_get_num_parts_item(model), 2);
  EXPECT_STREQ(qsm_get_model_file(info), "/models/rig/rig.qsm");
  EXPECT_EQ(qsm_part_find(info, "camera"), 1);
  EXPECT_EQ(qsm_part_find(info, "body"), 0);
  EXPECT_EQ(qsm_part_find(info, "wheel"), -1);
  EXPECT_EQ(qsm_part_find(info, nullptr), -1);

  const qsm_part_t& body = info->parts[0];
  EXPECT_STREQ(body.name, "body");
  EXPECT_EQ(body.flags, 0);
  ASSERT_EQ(body.vertex_count, 4);
  ASSERT_EQ(body.index_count, 6);
  EXPECT_VEC_NEAR(body.positions[3], {100, 50, -200}, 1e-3f);
  EXPECT_VEC_NEAR(body.normals[1], {0, 1, 0}, 1e-3f);
  EXPECT_FLOAT_EQ(body.uvs[6], 1.0f);
  EXPECT_FLOAT_EQ(body.uvs[7], 1.0f);
  const uint16_t indices[] = {0, 1, 2, 1, 3, 2};
  EXPECT_EQ(std::memcmp(body.indices, indices, sizeof indices), 0);
}

TEST_F(qsm_fixture, a_pending_part_has_no_geometry_until_it_is_brought_up_to_date) {
  const qsm_part_t& camera = info->parts[1];
  EXPECT_EQ(camera.flags, qsm_part_gdata_pending);
  EXPECT_EQ(camera.vertex_count, 0);
  EXPECT_EQ(camera.positions, nullptr);
  ASSERT_TRUE(qsm_update_gdata(model, 1));
  EXPECT_EQ(camera.flags & qsm_part_gdata_pending, 0);
  ASSERT_EQ(camera.vertex_count, 3);
  ASSERT_EQ(camera.index_count, 3);
  EXPECT_VEC_NEAR(camera.positions[2], {10, 110, 0}, 1e-3f);
  EXPECT_FLOAT_EQ(camera.uvs[3], 0.0f);
  EXPECT_TRUE(qsm_update_gdata(model, 1));  // already up to date
  EXPECT_FALSE(qsm_update_gdata(model, 2));
  EXPECT_TRUE(host::log_contains("has no part 2"));
}

TEST_F(qsm_fixture, instances_share_one_info_and_free_it_with_the_last) {
  qsm_t* second = qsm_alloc("models/rig/./rig.qsm", 0, 0, 16);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(qsm_get_info(second), info);
  qsm_info_t* held = qsm_alloc_info("/models/rig/rig.qsm");
  EXPECT_EQ(held, info);
  qsm_free(second);
  qsm_free(model);
  model = nullptr;
  EXPECT_EQ(host::qsm_live_infos(), 1);  // the held info stays
  EXPECT_EQ(qsm_get_num_parts(held), 2);
  qsm_info_release(held);
  EXPECT_EQ(host::qsm_live_infos(), 0);
  host::log_clear();
  qsm_info_release(held);  // a second release is refused, not a double free
  EXPECT_TRUE(host::log_contains("not a live model info"));
  qsm_free(second);
  EXPECT_TRUE(host::log_contains("qsm_free: not a live model"));
}

// A model loaded again after its last release comes from the file parsed the first time while the
// file holds the same text (not parsed again), as a new info: its records start as the file gives
// them, pending parts pending. A file that changed, or that failed to load, is read anew.
TEST_F(qsm_fixture, a_model_is_parsed_once_and_each_new_info_starts_from_the_file) {
  const vec_t* kept = info->parts[0].positions;
  ASSERT_TRUE(qsm_update_gdata(model, 1));
  qsm_free(model);
  model = nullptr;
  ASSERT_EQ(host::qsm_live_infos(), 0);
  host::log_clear();
  model = qsm_alloc("/models/rig/rig.qsm", 0, 0, 16);
  ASSERT_NE(model, nullptr);
  const qsm_info_t* again = qsm_get_info(model);
  ASSERT_EQ(again->part_count, 2);
  EXPECT_EQ(again->parts[0].positions, kept);  // the geometry parsed the first time
  EXPECT_EQ(again->parts[0].vertex_count, 4);
  EXPECT_EQ(again->parts[1].flags, qsm_part_gdata_pending);
  EXPECT_EQ(again->parts[1].positions, nullptr);
  ASSERT_TRUE(qsm_update_gdata(model, 1));
  EXPECT_VEC_NEAR(again->parts[1].positions[2], {10, 110, 0}, 1e-3f);
  EXPECT_EQ(again->bone_count, 3);
  EXPECT_FALSE(host::log_contains("qsm"));

  qsm_free(model);
  put(data, "models/rig/rig.qsm", "qsm 1\npart other\n");
  model = qsm_alloc("/models/rig/rig.qsm", 0, 0, 16);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(qsm_get_info(model)->part_count, 1);
  EXPECT_STREQ(qsm_get_info(model)->parts[0].name, "other");

  put(data, "models/late.qsm", "qsm 1\npart a\nv 1 2\n");
  EXPECT_EQ(qsm_alloc("/models/late.qsm", 0, 0, 16), nullptr);
  put(data, "models/late.qsm", "qsm 1\npart a\nv 0 0 0 0 1 0 0 0\n");
  qsm_t* late = qsm_alloc("/models/late.qsm", 0, 0, 16);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(qsm_get_info(late)->parts[0].vertex_count, 1);
  qsm_free(late);
}

// The preload parses the model files of the folders it is given (sub-folders too, other files
// and broken models left out) on its own thread; a load then takes the kept parse while the file
// holds the same text, and a file written after the preload is parsed again with its new text.
TEST_F(qsm_fixture, the_preload_keeps_the_folders_models_and_a_later_load_sees_the_files_text) {
  const std::string one_vertex = "qsm 1\npart a\nv 0 0 0 0 1 0 0 0\n";
  put(data, "makes/truck/hauler/cabin.qsm", one_vertex);
  put(data, "makes/truck/hauler/wheels/wheel.qsm", "qsm 1\npart wheel\n");
  put(data, "makes/truck/hauler/engine.def", "engine { power 100 }\n");
  put(data, "makes/truck/broken.qsm", "qsm 1\npart a\nv 1 2\n");
  put(home, "models/home_only.qsm", "qsm 1\npart h\n");
  const int before = host::qsm_kept_files();  // the fixture's rig
  host::qsm_preload({"/makes", "models"});
  host::qsm_preload_wait();
  EXPECT_EQ(host::qsm_kept_files(), before + 3);  // cabin, wheel, home_only; rig kept already
  EXPECT_FALSE(host::log_contains("broken"));     // left to the load, which logs it

  qsm_t* cabin = qsm_alloc("/makes/truck/hauler/cabin.qsm", 0, 0, 16);
  ASSERT_NE(cabin, nullptr);
  EXPECT_EQ(qsm_get_info(cabin)->parts[0].vertex_count, 1);
  qsm_free(cabin);
  put(data, "makes/truck/hauler/cabin.qsm", "qsm 1\npart changed\n");
  cabin = qsm_alloc("/makes/truck/hauler/cabin.qsm", 0, 0, 16);
  ASSERT_NE(cabin, nullptr);
  EXPECT_STREQ(qsm_get_info(cabin)->parts[0].name, "changed");
  EXPECT_EQ(qsm_get_info(cabin)->parts[0].vertex_count, 0);
  qsm_free(cabin);

  EXPECT_EQ(qsm_alloc("/makes/truck/broken.qsm", 0, 0, 16), nullptr);
  EXPECT_TRUE(host::log_contains("bad model file /makes/truck/broken.qsm"));
  host::qsm_preload_wait();  // none running: at once
}

// A reset while the preload runs stops it before the kept files go; nothing it parsed stays.
TEST_F(qsm_fixture, a_reset_stops_a_running_preload) {
  std::string big = "qsm 1\npart a\n";
  for (int i = 0; i < 2000; ++i) big += "v 1 2 3 0 1 0 0 0\n";
  for (int i = 0; i < 200; ++i) put(data, "models/many/m" + std::to_string(i) + ".qsm", big);
  qsm_free(model);
  model = nullptr;
  host::qsm_preload({"/models/many"});
  host::qsm_reset();
  EXPECT_EQ(host::qsm_kept_files(), 0);
  host::qsm_preload({"/models/many"});  // and it starts again after the reset
  host::qsm_preload_wait();
  EXPECT_EQ(host::qsm_kept_files(), 200);
  model = qsm_alloc("/models/rig/rig.qsm", 0, 0, 16);
}

TEST_F(qsm_fixture, bounding_sphere_of_a_part) {
  vec_t centre;
  float radius = 0;
  ASSERT_TRUE(qsm_get_part_bsphere(model, 0, &centre, &radius));
  EXPECT_VEC_NEAR(centre, {50, 25, -100}, 1e-3f);
  EXPECT_NEAR(radius, std::sqrt(50.0f * 50 + 25 * 25 + 100 * 100), 1e-3);
  ASSERT_TRUE(qsm_get_part_bsphere(model, 1, &centre, &radius));  // known before the update too
  EXPECT_VEC_NEAR(centre, {5, 105, 0}, 1e-3f);
  EXPECT_FALSE(qsm_get_part_bsphere(model, -1, &centre, &radius));
  EXPECT_FALSE(qsm_get_part_bsphere(model, 0, nullptr, &radius));
}

TEST_F(qsm_fixture, bone_matrices_compose_through_the_hierarchy) {
  EXPECT_EQ(qsm_bone_find_global(info, "root"), 0);
  int arm = qsm_bone_find_global(info, "arm");
  int hand = qsm_bone_find_global(info, "hand");
  EXPECT_EQ(arm, 1);
  EXPECT_EQ(hand, 2);
  EXPECT_EQ(qsm_bone_find_global(info, "finger"), -1);

  EXPECT_VEC_NEAR(bone_origin(arm), {0, 100, 0}, 1e-3f);
  // The arm turns 90 degrees about y: the hand's local forward (0, 0, -50) points along -x.
  EXPECT_VEC_NEAR(bone_origin(hand), {-50, 100, 0}, 1e-3f);
  mat_sq_t m, inverse;
  ASSERT_TRUE(qsm_bone_get_matrix(model, hand, &m));
  ASSERT_TRUE(qsm_bone_comp_inv_matrix(model, hand, &inverse));
  EXPECT_VEC_NEAR(mult_point_matrix(inverse, {-50, 100, 0}), {0, 0, 0}, 1e-3f);
  EXPECT_VEC_NEAR(mult_normal_matrix(m, {0, 0, -1}), {-1, 0, 0}, 1e-3f);

  // An outside offset moves the bone and its children in the parent's space; a turn turns them.
  vec_t dent{0, 0, 10};
  ASSERT_TRUE(qsm_bone_set_ext_pos(model, &dent, arm));
  EXPECT_VEC_NEAR(bone_origin(hand), {-50, 100, 10}, 1e-3f);
  quat_t back;
  back.set({0, 1, 0}, -90.0f);
  ASSERT_TRUE(qsm_bone_set_ext_rot(model, &back, arm));
  EXPECT_VEC_NEAR(bone_origin(hand), {0, 100, -40}, 1e-3f);

  EXPECT_FALSE(qsm_bone_get_matrix(model, 3, &m));
  EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);  // identity on failure
  EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
  vec_t bad{NAN, 0, 0};
  EXPECT_FALSE(qsm_bone_set_ext_pos(model, &bad, arm));
  quat_t zero{0, 0, 0, 0};
  EXPECT_FALSE(qsm_bone_set_ext_rot(model, &zero, arm));
  EXPECT_FALSE(qsm_bone_set_ext_pos(model, &dent, -1));
}

void* light_answer(void* user, qsm_t*) {
  ++*static_cast<int*>(user);
  return user;
}

TEST_F(qsm_fixture, draws_record_visible_parts_with_their_shaders_and_lights) {
  int light_calls = 0;
  qsm_set_light_callback(model, light_answer, &light_calls);
  EXPECT_TRUE(qsm_part_get_visible(model, 1));
  qsm_part_set_visible(model, 1, false);
  EXPECT_FALSE(qsm_part_get_visible(model, 1));
  EXPECT_TRUE(qsm_set_shader(model, 0, "/shaders/body.shd"));
  EXPECT_FALSE(qsm_set_shader(model, 5, "/shaders/none.shd"));
  qsm_set_static(model, -1);

  host::qsm_draws_clear();
  qsm_draw(model, 1, 0xff112233u);
  auto draws = host::qsm_draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].part_name, "body");
  EXPECT_EQ(draws[0].shader, "/shaders/body.shd");
  EXPECT_EQ(draws[0].colour, 0xff112233u);
  EXPECT_EQ(draws[0].lit, 1);
  EXPECT_TRUE(draws[0].is_static);
  EXPECT_EQ(draws[0].vertex_count, 4);
  EXPECT_EQ(draws[0].lights, &light_calls);
  EXPECT_EQ(draws[0].fogs, nullptr);
  EXPECT_EQ(light_calls, 1);

  // One part, hidden or not, with a shader item standing in for the part's own.
  c_item_t shader{};
  char name[] = "/shaders/arrow.shd";
  shader.name = name;
  qsm_draw_part(model, 1, &shader, 0, 0xffffffffu);
  qsm_draw_part(model, 0, nullptr, 0, 0xffffffffu);
  qsm_draw_part(model, 7, nullptr, 0, 0xffffffffu);
  draws = host::qsm_draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[1].part_name, "camera");
  EXPECT_EQ(draws[1].shader, "/shaders/arrow.shd");
  EXPECT_EQ(draws[2].shader, "/shaders/body.shd");
  EXPECT_EQ(light_calls, 3);
}

TEST_F(qsm_fixture, animation_files_give_handles_frames_and_length) {
  int32_t handle = 99;
  EXPECT_EQ(qsm_anim_add_file(info, "/models/rig/missing.qsa", &handle), -1);
  EXPECT_EQ(handle, -1);
  EXPECT_TRUE(host::log_contains("cannot read animation /models/rig/missing.qsa"));
  EXPECT_EQ(qsm_anim_add_file(info, "/models/rig/stray_bone.qsa", nullptr), -1);
  EXPECT_TRUE(host::log_contains("has no bone elbow"));
  EXPECT_EQ(qsm_anim_add_file(info, "/models/rig/rig.qsa", &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(qsm_anim_add_file(info, "/models/rig/still.qsa", nullptr), 1);
  EXPECT_EQ(qsm_anim_add_file(info, "/models/rig/rig.qsa", nullptr), 0);  // once per path
  EXPECT_EQ(qsm_get_num_anims(info), 2);
  EXPECT_EQ(qsm_anim_find(info, "/models/rig/still.qsa"), 1);
  EXPECT_EQ(qsm_anim_get_frames(info, 0), 10);
  EXPECT_FLOAT_EQ(qsm_anim_get_length(info, 0), 2.0f);
  EXPECT_EQ(qsm_anim_get_frames(info, 2), 0);
}

struct qsm_anim_fixture : qsm_fixture {
  int desc = -1;
  void SetUp() override {
    qsm_fixture::SetUp();
    ASSERT_EQ(qsm_anim_add_file(info, "/models/rig/rig.qsa", nullptr), 0);  // 10 frames at 5 fps
    desc = qsm_adesc_create(model, 0, 0, 35, 128);
    ASSERT_GE(desc, 0);
  }
};

TEST_F(qsm_anim_fixture, a_descriptor_runs_until_the_end_and_keeps_the_time_left_over) {
  EXPECT_EQ(qsm_adesc_get_flags(model, desc), 35);
  EXPECT_EQ(qsm_adesc_get_priority(model, desc), 128);
  EXPECT_TRUE(qsm_adesc_set_stop_frame(model, desc, -1));
  EXPECT_TRUE(qsm_adesc_add_time(model, desc, 0.9));
  EXPECT_NEAR(qsm_adesc_get_nw_frame(model, desc), 4.5f, 1e-4);
  EXPECT_VEC_NEAR(bone_origin(1), {0, 150, 0}, 1e-3f);  // keys 0 and 9 interpolated
  EXPECT_TRUE(qsm_adesc_add_time(model, desc, 1.0));
  EXPECT_FALSE(qsm_adesc_add_time(model, desc, 0.25));
  EXPECT_NEAR(qsm_adesc_get_rtime(model, desc), 0.15f, 1e-5);
  EXPECT_TRUE(qsm_adesc_stopped(model, desc));
  EXPECT_VEC_NEAR(bone_origin(1), {0, 200, 0}, 1e-3f);  // held on the last key

  // Holding: back on the last frame and running again.
  EXPECT_TRUE(qsm_adesc_reset_anim(model, desc, 9));
  EXPECT_TRUE(qsm_adesc_unstop(model, desc));
  EXPECT_NEAR(qsm_adesc_get_nw_frame(model, desc), 9.0f, 1e-4);
  EXPECT_FALSE(qsm_adesc_stopped(model, desc));

  EXPECT_TRUE(qsm_adesc_remove(model, desc));
  EXPECT_VEC_NEAR(bone_origin(1), {0, 100, 0}, 1e-3f);  // rest pose again
  EXPECT_FALSE(qsm_adesc_add_time(model, desc, 0.1));
  EXPECT_TRUE(host::log_contains("has no animation descriptor"));
  EXPECT_EQ(qsm_adesc_create(model, 0, 0, 0, 0), desc);  // the slot is reused
}

TEST_F(qsm_anim_fixture, a_stop_frame_ends_early_and_a_looping_clock_never_ends) {
  ASSERT_TRUE(qsm_adesc_set_stop_frame(model, desc, 4));  // 0.8 s
  EXPECT_TRUE(qsm_adesc_add_time(model, desc, 0.7));
  EXPECT_FALSE(qsm_adesc_add_time(model, desc, 0.2));
  EXPECT_NEAR(qsm_adesc_get_rtime(model, desc), 0.1f, 1e-5);
  EXPECT_NEAR(qsm_adesc_get_nw_frame(model, desc), 4.0f, 1e-4);

  int loop = qsm_adesc_create(model, 0, 0, 0, -1);
  ASSERT_TRUE(qsm_adesc_set_wspeeds(model, loop, 2.0f, -2.0f));
  ASSERT_TRUE(qsm_adesc_loop_forever(model, loop));
  EXPECT_FLOAT_EQ(qsm_adesc_get_wspeed(model, loop, 1), -2.0f);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(qsm_adesc_add_time(model, loop, 0.25)) << i;
  EXPECT_NEAR(qsm_adesc_get_nw_frame(model, loop), 50.0f, 1e-2);
  EXPECT_NEAR(qsm_adesc_norm_nw_frame(model, loop), 0.0f, 1e-2);
  qsm_add_time(model, 0.3f);  // the whole instance's clock
  EXPECT_NEAR(qsm_adesc_norm_nw_frame(model, loop), 1.5f, 1e-2);
  EXPECT_FALSE(qsm_adesc_stopped(model, loop));
}

TEST_F(qsm_anim_fixture, weight_and_priority_choose_the_pose) {
  ASSERT_TRUE(qsm_adesc_add_time(model, desc, 1.8));  // frame 9: arm at 200
  ASSERT_TRUE(qsm_adesc_set_cur_weight(model, desc, 0.5f));
  EXPECT_VEC_NEAR(bone_origin(1), {0, 150, 0}, 1e-3f);
  int low = qsm_adesc_create(model, 0, 0, 0, 1);  // frame 0, lower priority: no effect
  ASSERT_GE(low, 0);
  EXPECT_VEC_NEAR(bone_origin(1), {0, 150, 0}, 1e-3f);
  ASSERT_TRUE(qsm_adesc_set_priority(model, low, 500));
  EXPECT_VEC_NEAR(bone_origin(1), {0, 100, 0}, 1e-3f);
  EXPECT_FALSE(qsm_adesc_set_cur_weight(model, low, NAN));
  EXPECT_EQ(qsm_adesc_create(model, 5, 0, 0, 0), -1);
  EXPECT_FALSE(qsm_adesc_add_time(model, desc, INFINITY));
}

// What the behaviour runner relies on: a frozen animation, reset to a frame and unstopped, stays
// on that frame while the descriptor's and the instance's clocks run on, until a stop frame lets
// it go; weights and priorities belong to each descriptor.
TEST_F(qsm_anim_fixture, a_reset_descriptor_holds_its_frame) {
  for (int frame : {9, 4}) {
    ASSERT_TRUE(qsm_adesc_reset_anim(model, desc, frame));
    ASSERT_TRUE(qsm_adesc_unstop(model, desc));
    const vec_t held = bone_origin(1);
    qsm_add_time(model, 0.5f);
    EXPECT_FALSE(qsm_adesc_add_time(model, desc, 0.25)) << frame;
    EXPECT_NEAR(qsm_adesc_get_rtime(model, desc), 0.25f, 1e-6) << frame;
    EXPECT_NEAR(qsm_adesc_get_nw_frame(model, desc), float(frame), 1e-4) << frame;
    EXPECT_VEC_NEAR(bone_origin(1), held, 1e-3f);
  }
  ASSERT_TRUE(qsm_adesc_set_stop_frame(model, desc, -1));
  ASSERT_TRUE(qsm_adesc_unstop(model, desc));
  EXPECT_TRUE(qsm_adesc_add_time(model, desc, 0.2));
  EXPECT_NEAR(qsm_adesc_get_nw_frame(model, desc), 5.0f, 1e-4);

  const int other = qsm_adesc_create(model, 0, 0, 35, 3 + 128);
  ASSERT_TRUE(qsm_adesc_set_cur_weight(model, desc, 0.25f));
  ASSERT_TRUE(qsm_adesc_set_cur_weight(model, other, 0.75f));
  EXPECT_FLOAT_EQ(qsm_adesc_get_cur_weight(model, desc), 0.25f);
  EXPECT_FLOAT_EQ(qsm_adesc_get_cur_weight(model, other), 0.75f);
  EXPECT_EQ(qsm_adesc_get_priority(model, desc), 128);
  EXPECT_EQ(qsm_adesc_get_priority(model, other), 131);
}

// Functions without a body here stay loud: the call is logged and counted, the answer is zero.
TEST_F(qsm_fixture, functions_without_a_body_report_the_call) {
  host::unimplemented_reset();
  EXPECT_EQ(qsm_bone_find(), 0);
  EXPECT_EQ(host::unimplemented_calls(), 1);
  EXPECT_TRUE(host::log_contains("unimplemented engine call qsm_bone_find"));
  host::unimplemented_reset();
}

// Files that are broken in one way each: every one is refused with its reason.
TEST(qsm_parse, broken_model_files_are_refused_with_a_reason) {
  struct bad_case {
    const char* text;
    const char* reason;
  };
  const bad_case cases[] = {
      {"", "empty file"},
      {"qsm 2\n", "not a version 1"},
      {"qsa 1\n", "not a version 1"},
      {"qsm 1\nv 0 0 0 0 1 0 0 0\n", "vertex outside a part"},
      {"qsm 1\npart a\nv 0 0 0 0 1 0 0\n", "eight numbers"},
      {"qsm 1\npart a\nv 0 0 nan 0 1 0 0 0\n", "eight numbers"},
      {"qsm 1\npart a\nv 0 0 1e39 0 1 0 0 0\n", "eight numbers"},
      {"qsm 1\npart a\nv 0 0 0 0 1 0 0 0\nt 0 0\n", "three vertex numbers"},
      {"qsm 1\npart a\nv 0 0 0 0 1 0 0 0\nt 0 0 1\n", "missing vertex"},
      {"qsm 1\npart a\nt 0 0 -1\n", "out of range"},
      {"qsm 1\npart a 300\n", "0..255"},
      {"qsm 1\npart abcdefghijklmnopqrstuvwxyz0123456789\n", "name too long"},
      {"qsm 1\nbone a 0 0 0 0\n", "earlier bone"},
      {"qsm 1\nbone a -1 0 0 0\nbone b c 0 0 0\n", "unknown parent"},
      {"qsm 1\nbone a -1 0 0 0 0 0 0 0\n", "not all zero"},
      {"qsm 1\nbone a -1 0 0\n", "needs a name"},
      {"qsm 1\nwheel x\n", "unknown keyword"},
  };
  for (const auto& c : cases) {
    host::qsm_model_data data;
    std::string why;
    EXPECT_FALSE(host::qsm_parse_model(c.text, data, why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << " -> " << why;
  }
  const bad_case anims[] = {
      {"qsa 1 frames 0 fps 5\n", "frame count"},
      {"qsa 1 frames 4 fps 0\n", "fps out of range"},
      {"qsa 1 frames 4 fps -inf\n", "frames <n> fps <r>"},
      {"qsa 1 frames 4\n", "frames <n> fps <r>"},
      {"qsa 1 frames 4 fps 2\nkey a 4 0 0 0\n", "key frame out of range"},
      {"qsa 1 frames 4 fps 2\nkey a 1 0 0\n", "needs a bone"},
  };
  for (const auto& c : anims) {
    host::qsm_anim_data data;
    std::string why;
    EXPECT_FALSE(host::qsm_parse_anim(c.text, data, why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << " -> " << why;
  }
}

TEST_F(qsm_fixture, a_broken_or_missing_model_gives_a_log_line_and_null) {
  put(data, "models/bad.qsm", "qsm 1\npart a\nv 1 2\n");
  host::log_clear();
  EXPECT_EQ(qsm_alloc("/models/bad.qsm", 0, 0, 16), nullptr);
  EXPECT_TRUE(host::log_contains("bad model file /models/bad.qsm: line 3"));
  EXPECT_EQ(qsm_alloc("/models/none.qsm", 0, 0, 16), nullptr);
  EXPECT_TRUE(host::log_contains("cannot read model /models/none.qsm"));
  EXPECT_EQ(qsm_alloc_info(nullptr), nullptr);
  EXPECT_EQ(host::qsm_live_infos(), 1);  // only the fixture's model
  // Calls with a null or dead model answer nothing instead of crashing.
  EXPECT_EQ(qsm_get_info(nullptr), nullptr);
  EXPECT_EQ(qsm_part_find(nullptr, "body"), -1);
  qsm_draw(nullptr, 1, 0);
  EXPECT_EQ(qsm_adesc_create(nullptr, 0, 0, 0, 0), -1);
}

// Truncations, byte flips and inserted junk of good files, loaded through the library: a file the
// parser refuses gives a log line and null (-1 for an animation), one it accepts is consistent.
TEST_F(qsm_fixture, damaged_files_give_a_log_line_and_null_never_a_crash) {
  const std::string model_text = fixture_text("rig.qsm");
  const std::string anim_text = fixture_text("rig.qsa");
  std::mt19937 rng(20261214);
  const char junk[] = " \n#0123456789-.xeinavtbpqsmkfr\t\xff";
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    bool is_model = round % 2;
    std::string text = is_model ? model_text : anim_text;
    switch (round % 3) {
      case 0:
        text.resize(rng() % text.size());
        break;
      case 1:
        for (int k = 0; k < 4; ++k) text[rng() % text.size()] = junk[rng() % (sizeof junk - 1)];
        break;
      default:
        text.insert(rng() % text.size(),
                    std::string(1 + rng() % 8, junk[rng() % (sizeof junk - 1)]));
    }
    std::string path = "/models/fuzz/" + std::to_string(round) + (is_model ? ".qsm" : ".qsa");
    put(data, path.substr(1), text);
    host::log_clear();
    std::string why;
    if (is_model) {
      host::qsm_model_data parsed;
      bool ok = host::qsm_parse_model(text, parsed, why);
      qsm_t* loaded = qsm_alloc(path.c_str(), 0, 0, 16);
      ASSERT_EQ(loaded != nullptr, ok) << text;
      if (!ok) {
        EXPECT_TRUE(host::log_contains("bad model file " + path)) << text;
        continue;
      }
      ++accepted;
      const qsm_info_t* got = qsm_get_info(loaded);
      for (int p = 0; p < got->part_count; ++p) {
        qsm_update_gdata(loaded, p);
        const qsm_part_t& part = got->parts[p];
        EXPECT_EQ(part.index_count % 3, 0);
        for (int i = 0; i < part.index_count; ++i) EXPECT_LT(part.indices[i], part.vertex_count);
      }
      for (int b = 0; b < got->bone_count; ++b) EXPECT_LT(got->bones[b].parent, b);
      qsm_free(loaded);
    } else {
      host::qsm_anim_data parsed;
      bool ok = host::qsm_parse_anim(text, parsed, why);
      int handle = qsm_anim_add_file(info, path.c_str(), nullptr);
      // An accepted file may still name a bone the model lacks (a damaged bone name).
      if (!ok || handle < 0) {
        EXPECT_EQ(handle, -1);
        EXPECT_TRUE(host::log_contains("bad animation file " + path)) << text;
        continue;
      }
      ++accepted;
      EXPECT_GT(qsm_anim_get_frames(info, handle), 0);
      int desc = qsm_adesc_create(model, handle, 0, 0, 0);
      EXPECT_FALSE(qsm_adesc_add_time(model, desc, qsm_anim_get_length(info, handle) + 1.0));
      EXPECT_TRUE(qsm_adesc_stopped(model, desc));
      bone_origin(1);
      qsm_adesc_remove(model, desc);
    }
  }
  EXPECT_GT(accepted, 0);  // some damage (comments, truncation at a line end) leaves a valid file
}

}  // namespace
