// The trailer ("actors.trailer") with the player's truck: the offer near the hitch, coupling and
// uncoupling with the delivery check, the towing step and its loss test, fades, resting, the
// damage and the definitions of a make written into the test's data overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/qsm.h"
#include "frame/frame.h"
#include "frame/services/decal_pool.h"
#include "frame/world_proc.h"
#include "host/engine/cvar.h"
#include "host/engine/inp_force_host.h"
#include "host/engine/snd_host.h"
#include "host/testkit/test_support.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {
namespace {

// What the trailer and the truck tell the economy.
class job_economy_e : public recording_economy_e {
 public:
  void set_current_job(int32_t job, const vec_t* target) override {
    current.push_back(target ? job : -100 - job);
  }
  void deliver_player_job(int32_t job, float damage_value) override {
    delivered.push_back(job);
    delivered_damage = damage_value;
  }
  void release_dock_slot(int32_t dock, int32_t slot) override {
    released.push_back(dock * 10 + slot);
  }
  void add_money(int32_t amount, bool) override { money += amount; }
  int32_t get_call911_price() override { return 750; }
  std::vector<int32_t> current, delivered, released;
  float delivered_damage = -1.0f;
  int32_t money = 0;
};

// A trailer chassis: front points 0/1 at z -400, rear wheels at 300 and 450, all 50 below the
// body; the body box from z -600 to 600, the hook 650 before the centre.
car_base_points_t trailer_base() {
  car_base_points_t base;
  const float z[3] = {-400.0f, 300.0f, 450.0f};
  for (int pair = 0; pair < 3; ++pair) {
    base.wheels[2 * pair] = {-100.0f, -50.0f, z[pair]};
    base.wheels[2 * pair + 1] = {100.0f, -50.0f, z[pair]};
  }
  base.has_box_corners = true;
  base.box_corner[0] = {-120.0f, 0.0f, -600.0f};
  base.box_corner[1] = {120.0f, 0.0f, 600.0f};
  return base;
}
constexpr float hook_z = -650.0f;

// A truck whose front wheels stand 300 before its origin (the hitch), so that its heading from
// the hitch is defined.
car_base_points_t towing_base() {
  car_base_points_t base = test_base();
  base.wheels[0].z = base.wheels[1].z = -300.0f;
  return base;
}

class trailer_world : public player_world {
 protected:
  void TearDown() override {
    for (car_trailor_e* t : trailers_) {
      c_item_t* item = t->item;
      t->destroy(0);
      delete t;
      eng::ci_dec_refs(item);
    }
    trailers_.clear();
    player_world::TearDown();
  }
  car_trailor_e* add_trailer(const vec_t& position,
                             const quat_t& orientation = quat_t::identity()) {
    auto* t = new car_trailor_e;
    session_util::item_for(t);
    t->process = &world;
    t->hook_point = {0.0f, 0.0f, hook_z};
    t->apply_base_points(trailer_base(), 6);
    EXPECT_EQ(t->init(0), 0);
    t->build_collision_geometry(0);
    t->set_pose(position, orientation);
    trailers_.push_back(t);
    return t;
  }
  // The player's truck (the bridge's avatar) with the towing chassis, facing -z.
  car_player_e* add_avatar(const vec_t& position) {
    car_player_e* t = add_player(position);
    t->set_base_points(towing_base());
    bridge->set_avatar(t->item);
    return t;
  }
  // A trailer coupled to the truck, in line behind the hitch (its centre 650 behind it) and
  // turned by the yaw given about its centre, or about the hook with swing.
  car_trailor_e* coupled(car_player_e& truck, float yaw, bool swing = false) {
    const vec_t hitch = truck.geometry->position();
    const quat_t q = about({0.0f, 1.0f, 0.0f}, yaw);
    const vec_t centre =
        hitch + (swing ? quat_rotate(q, {0.0f, 0.0f, -hook_z}) : vec_t{0.0f, 0.0f, -hook_z});
    car_trailor_e* t = add_trailer(centre, q);
    truck.set_trailer_candidate(t->item);
    t->set_pose(centre, q);
    // The hook of a turned trailer is off the hitch: its coupling point is taken as the hitch.
    t->coupling_point = hitch;
    truck.try_couple();
    EXPECT_EQ(truck.trailer, t->item);
    return t;
  }
  std::vector<car_trailor_e*> trailers_;
};

TEST_F(trailer_world, the_trailer_offers_itself_only_strictly_within_200_cm) {
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  for (const float gap : {199.9f, 200.0f}) {
    SCOPED_TRACE(gap);
    // The hook lies `gap` behind the truck's position.
    car_trailor_e* t = add_trailer({0.0f, 200.0f, gap - hook_z});
    EXPECT_EQ(t->entity_t::flags & entity_mark_vehicle, entity_mark_vehicle);
    EXPECT_EQ(t->flags2, 0x80u) << "the trailer's second flag word";
    world.frame_time = 0.02;
    t->handler();
    EXPECT_EQ(truck->trailer_candidate == t->item, gap < 200.0f);
    EXPECT_NEAR(vec_dist(t->coupling_point, truck->geometry->position()), gap, 1e-2f);
    // Moved away, it withdraws its offer.
    t->set_pose({0.0f, 200.0f, 5000.0f}, quat_t::identity());
    t->handler();
    EXPECT_EQ(truck->trailer_candidate, nullptr);
  }
}

TEST_F(trailer_world,
       coupling_takes_a_candidate_within_180_cm_and_lets_a_farther_one_go_on_rolling) {
  auto& economy = add_neighbour<job_economy_e>(bridge_slot_t::economy);
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  for (const float gap : {180.0f, 181.0f}) {
    SCOPED_TRACE(gap);
    car_trailor_e* t = add_trailer({0.0f, 200.0f, 3000.0f});
    t->job_index = 7;
    t->load_weight = 0.5f * car_trailor_e::load_factor;
    t->coupling_point = truck->geometry->position() + vec_t{0.0f, 0.0f, gap};
    const uint32_t refs = t->item->second_count;
    const mat_sq_t empty_inertia = truck->body->inertia;
    truck->set_trailer_candidate(t->item);
    EXPECT_EQ(t->item->second_count, refs + 1);
    // Backing gently towards the hook at 4 km/h when the key is pressed.
    const vec_t backing{0.0f, 0.0f, 110.0f};
    truck->motion()->linear_velocity = backing;
    truck->try_couple();
    EXPECT_EQ(truck->trailer_candidate, nullptr);
    if (gap <= 180.0f) {
      EXPECT_EQ(truck->trailer, t->item);
      EXPECT_VEC_NEAR(truck->motion()->linear_velocity, {}, 0.0f) << "stopped by the hook";
      EXPECT_EQ(t->towing_truck, truck->item);
      EXPECT_FLOAT_EQ(truck->mass, 3000.0f + 1500.0f);
      // The body keeps its box: its inertia grows with the mass, in the body and in the state
      // the contacts read.
      for (int axis = 0; axis < 3; ++axis) {
        const float grown = empty_inertia.m[axis][axis] * 1.5f;
        EXPECT_FLOAT_EQ(truck->body->inertia.m[axis][axis], grown) << axis;
        EXPECT_FLOAT_EQ(truck->motion()->inverse_inertia.m[axis][axis], 1.0f / grown) << axis;
      }
      EXPECT_FLOAT_EQ(truck->motion()->inverse_mass, 1.0f / 4500.0f);
      EXPECT_TRUE(t->run_vehicle_handler);
      EXPECT_EQ(truck->get_trailer_job(), 7);
      EXPECT_EQ(economy.current.back(), 7);
      // Every trail point holds the trailer's pose.
      EXPECT_VEC_NEAR(truck->trailer_trail_positions[9], t->geometry->position(), 1e-3f);
      truck->uncouple(true);
      EXPECT_EQ(truck->trailer, nullptr);
      EXPECT_EQ(t->towing_truck, nullptr);
      EXPECT_FLOAT_EQ(truck->mass, 3000.0f);
      EXPECT_FLOAT_EQ(truck->body->inertia.m[1][1], empty_inertia.m[1][1]);
      EXPECT_TRUE(t->remove_when_far);
      EXPECT_EQ(truck->get_trailer_job(), -1);
    } else {
      EXPECT_EQ(truck->trailer, nullptr);
      EXPECT_EQ(t->towing_truck, nullptr);
      // A hook out of reach does not stop the truck, which backs on to it.
      EXPECT_VEC_NEAR(truck->motion()->linear_velocity, backing, 0.0f);
    }
    // The truck holds no reference of the trailer any more.
    EXPECT_EQ(t->item->second_count, refs);
  }
}

// A job's load is its cargo weight in empty trucks (3000 each); a weight from a damaged file
// that is no weight of a load is logged and cut, so that the coupled truck stays movable.
TEST_F(trailer_world, the_load_counts_the_cargo_weight_in_empty_trucks_and_cuts_damaged_weights) {
  struct case_t {
    float weight;
    float load;
    bool logged;
  };
  const case_t cases[] = {{1.5f, 4500.0f, false},
                          {0.0f, 0.0f, false},
                          {car_trailor_e::max_weight, 60000.0f, false},
                          {-2.0f, 0.0f, true},
                          {std::nanf(""), 0.0f, true},
                          {18000.0f, 60000.0f, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.weight);
    host::log_clear();
    car_trailor_e* t = add_trailer({0.0f, 200.0f, 3000.0f});
    t->setup_job("none", 0, 0.0f, c.weight, {0.0f, 200.0f, 3000.0f}, quat_t::identity(), -1, -1, -1,
                 {}, 1);
    EXPECT_FLOAT_EQ(t->get_load(), c.load);
    EXPECT_EQ(host::log_contains("is no weight of a load"), c.logged);
  }
}

TEST_F(trailer_world, a_traffic_trailer_is_not_coupled_and_stays_the_candidate) {
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  car_trailor_e* t = add_trailer({0.0f, 200.0f, 650.0f});
  t->traffic_trailer = true;
  t->coupling_point = truck->geometry->position();
  truck->set_trailer_candidate(t->item);
  for (int attempt = 0; attempt < 2; ++attempt) {
    truck->try_couple();
    EXPECT_EQ(truck->trailer, nullptr);
    EXPECT_EQ(truck->trailer_candidate, t->item);
  }
}

TEST_F(trailer_world, uncoupling_near_the_target_delivers_and_fades_out) {
  auto& economy = add_neighbour<job_economy_e>(bridge_slot_t::economy);
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  for (const float off : {1999.0f, 2001.0f}) {
    SCOPED_TRACE(off);
    car_trailor_e* t = coupled(*truck, 0.0f);
    t->job_index = 3;
    t->damage = 0.25f;
    t->target_position = t->geometry->position() + vec_t{off, 0.0f, 0.0f};
    economy.delivered.clear();
    truck->uncouple(true);
    EXPECT_EQ(!economy.delivered.empty(), off < 2000.0f);
    if (off < 2000.0f) {
      EXPECT_EQ(economy.delivered[0], 3);
      EXPECT_FLOAT_EQ(economy.delivered_damage, 0.25f);
      EXPECT_EQ(t->fade_state, -1);
      // It fades out in 0.5 s and asks for its block to go.
      world.frame_time = 0.1;
      for (int i = 0; i < 6; ++i) t->handler();
      EXPECT_TRUE(t->destroy_requested);
    } else {
      EXPECT_EQ(t->fade_state, 0);
      world.frame_time = 0.1;
      t->handler();
      EXPECT_FALSE(t->destroy_requested);
      // Once the player's truck is 200 m away, the trailer goes.
      t->set_pose(truck->geometry->position() + vec_t{0.0f, 0.0f, 20001.0f - hook_z},
                  quat_t::identity());
      t->handler();
      EXPECT_TRUE(t->destroy_requested);
    }
  }
}

// A dock keeps offering a job whose trailer is on the hook; its trailer going with the dock left
// the player's job given up, and the special job's delivery unpaid.
TEST_F(trailer_world, only_the_trailer_that_was_coupled_gives_up_its_job_when_it_goes) {
  auto& economy = add_neighbour<job_economy_e>(bridge_slot_t::economy);
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  car_trailor_e* hooked = coupled(*truck, 0.0f);
  hooked->job_index = 3;
  car_trailor_e* docked = add_trailer({5000.0f, 200.0f, 0.0f});
  docked->job_index = 3;
  docked->at_dock = true;
  const auto goes = [&](car_trailor_e* t) {
    trailers_.erase(std::find(trailers_.begin(), trailers_.end(), t));
    c_item_t* item = t->item;
    t->destroy(0);
    delete t;
    eng::ci_dec_refs(item);
  };
  economy.current.clear();
  goes(docked);
  EXPECT_TRUE(economy.current.empty()) << "the dock's trailer of the same job";
  truck->uncouple(false);
  goes(hooked);
  EXPECT_EQ(economy.current, std::vector<int32_t>{-103}) << "the trailer that was towed";
}

TEST_F(trailer_world, the_loss_test_starts_after_one_and_a_half_seconds_of_coupling) {
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  struct case_t {
    const char* what;
    float yaw;           // degrees
    bool swing;          // turned about the hook (articulation) rather than its centre (yaw)
    float back;          // cm the trailer stands farther back than its hook allows
    float truck_speed;   // cm/s
    float coupled_time;  // s
    bool lost;
  };
  const case_t cases[] = {
      {"yaw 10.1 after the grace", 10.1f, false, 0.0f, 1000.0f, 2.0f, true},
      {"yaw 10 after the grace", 10.0f, false, 0.0f, 1000.0f, 2.0f, false},
      {"yaw 30 within the grace", 30.0f, false, 0.0f, 1000.0f, 1.0f, false},
      {"jack-knife 100 degrees", 100.0f, true, 0.0f, 1000.0f, 2.0f, true},
      {"articulation 95 degrees", 95.0f, true, 0.0f, 1000.0f, 2.0f, false},
      {"41 cm nearly standing", 0.0f, false, 41.0f, 50.0f, 2.0f, true},
      {"39 cm nearly standing", 0.0f, false, 39.0f, 50.0f, 2.0f, false},
      {"41 cm at speed", 0.0f, false, 41.0f, 1000.0f, 2.0f, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    car_trailor_e* t = coupled(*truck, c.yaw, c.swing);
    if (c.back > 0.0f)
      t->set_pose(t->geometry->position() + vec_t{0.0f, 0.0f, c.back}, quat_t::identity());
    truck->speed = c.truck_speed;
    t->coupled_time = c.coupled_time;
    world.frame_time = 0.02;
    t->follow_truck();
    EXPECT_EQ(truck->trailer == nullptr, c.lost);
    EXPECT_EQ(t->towing_truck == nullptr, c.lost);
    if (!c.lost) {
      EXPECT_NEAR(t->coupled_time, c.coupled_time + 0.02f, 1e-5f);
      truck->uncouple(false);
    } else {
      EXPECT_TRUE(t->remove_when_far);
    }
  }
}

TEST_F(trailer_world, the_alignment_moves_the_hook_onto_the_hitch_and_turns_the_trailer) {
  car_player_e* truck = add_avatar({0.0f, 200.0f, 0.0f});
  car_trailor_e* t = coupled(*truck, 20.0f);
  t->set_pose(t->geometry->position() + vec_t{0.0f, 0.0f, 30.0f}, t->geometry->orientation());
  t->body->move_delta = {};
  t->follow_truck();
  // The centre moves 30 cm towards the hitch; the yaw undoes the 20 degrees.
  EXPECT_VEC_NEAR(t->body->move_delta, (vec_t{0.0f, 0.0f, -30.0f}), 1e-2f);
  EXPECT_NEAR(std::fabs(t->last_yaw), 20.0f, 1e-2f);
  const quat_t after = t->body->rotation_delta * t->geometry->orientation();
  const vec_t front = quat_rotate(after, {0.0f, 0.0f, -1.0f});
  EXPECT_NEAR(front.x, 0.0f, 1e-3f) << "the front points at the hitch again";
  EXPECT_NEAR(front.z, -1.0f, 1e-3f);
}

TEST_F(trailer_world, a_trailer_coupled_at_a_right_angle_swings_in_line_without_loss) {
  car_player_e* truck = add_avatar(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  run_players(50, 0.02);
  // Standing behind the hitch, but turned across the line to it.
  car_trailor_e* t = coupled(*truck, 90.0f);
  for (int i = 0; i < 125; ++i) {
    run_players(1, 0.02);
    t->handler();
    if (i == 74) {
      ASSERT_EQ(truck->trailer, t->item) << "not lost within the first 1.5 s";
      const vec_t hitch = truck->geometry->position();
      const vec_t front = quat_rotate(t->geometry->orientation(), {0.0f, 0.0f, -1.0f});
      const vec_t to_hitch = vec_normalise(hitch - t->geometry->position());
      EXPECT_GT(vec_dot(front, to_hitch), std::cos(5.0f / 57.29578f)) << "in line";
      const vec_t hook = t->to_world(t->hook_point);
      EXPECT_LT(std::hypot(hook.x - hitch.x, hook.z - hitch.z), 20.0f) << "the hook on the hitch";
    }
  }
  EXPECT_EQ(truck->trailer, t->item) << "and towed on once the loss test runs";
  EXPECT_GT(t->coupled_time, 2.4f);
}

TEST_F(trailer_world, an_uncoupled_trailer_stands_still_after_five_seconds) {
  car_trailor_e* t = add_trailer({0.0f, 200.0f, 0.0f});
  world.frame_time = 0.02;
  t->life_timer = 4.99f;
  t->motion()->linear_velocity = {10.0f, 0.0f, 0.0f};
  t->pre_step();
  EXPECT_NEAR(t->life_timer, 5.01f, 1e-5f) << "still simulated";
  t->motion()->linear_velocity = {10.0f, 0.0f, 0.0f};
  t->motion()->angular_velocity = {0.0f, 1.0f, 0.0f};
  t->pre_step();
  EXPECT_VEC_NEAR(t->motion()->linear_velocity, (vec_t{}), 1e-6f);
  EXPECT_VEC_NEAR(t->motion()->angular_velocity, (vec_t{}), 1e-6f);
  EXPECT_NEAR(t->life_timer, 5.01f, 1e-5f);
}

TEST_F(trailer_world, fades_rests_once_and_traffic_trailers_never_rest) {
  add_avatar({0.0f, 200.0f, 0.0f});
  for (const bool traffic : {false, true}) {
    SCOPED_TRACE(traffic);
    car_trailor_e* t = add_trailer({5000.0f, 200.0f, 0.0f});
    t->traffic_trailer = traffic;
    t->fade_state = 1;
    t->paint_alpha = 0.0f;
    world.frame_time = 0.1;
    for (int i = 0; i < 4; ++i) t->handler();
    EXPECT_EQ(t->fade_state, 1);
    EXPECT_NEAR(t->paint_alpha, 204.0f, 1e-3f);
    t->handler();
    EXPECT_EQ(t->fade_state, 0) << "in at 0.5 s";
    EXPECT_FLOAT_EQ(t->paint_alpha, 255.0f);
    for (int i = 0; i < 20; ++i) t->handler();
    EXPECT_TRUE(t->resting);
    EXPECT_EQ((t->body->state_flags & rigid_body_t::state_resting) != 0, !traffic);
  }
}

TEST_F(trailer_world, damage_counts_with_the_fragility_and_dock_slots_are_given_back) {
  auto& economy = add_neighbour<job_economy_e>(bridge_slot_t::economy);
  add_avatar({0.0f, 200.0f, 0.0f});
  car_trailor_e* t = add_trailer({5000.0f, 200.0f, 0.0f});
  t->fragility = 2.0f;
  t->add_damage(0.1f);
  EXPECT_FLOAT_EQ(t->damage, 0.2f);
  // The dock check: 1500 cm from the dock position gives the slot back.
  for (const float off : {1499.0f, 1501.0f}) {
    SCOPED_TRACE(off);
    t->at_dock = true;
    t->dock_index = 2;
    t->dock_slot = 1;
    t->dock_position = t->geometry->position() + vec_t{off, 0.0f, 0.0f};
    t->dock_timer = 9.95f;
    economy.released.clear();
    world.frame_time = 0.1;
    t->handler();
    EXPECT_EQ(economy.released.size(), off > 1500.0f ? 1u : 0u);
    EXPECT_EQ(t->at_dock, off < 1500.0f);
    EXPECT_LE(t->dock_timer, 2.0f);
  }
}

TEST_F(trailer_world, attach_without_geometry_logs_and_release_marks_for_removal) {
  auto* t = new car_trailor_e;
  c_item_t* item = session_util::item_for(t);
  t->process = &world;
  t->attach();
  EXPECT_TRUE(host::log_contains("Trailer geom == NULL ! (car_trailor_e::attach())"));
  EXPECT_FLOAT_EQ(t->paint_alpha, 255.0f);
  t->release_if_uncoupled();
  EXPECT_TRUE(t->removed);
  // A removed trailer's handler returns at once, whether or not its block can go.
  world.frame_time = 0.02;
  t->handler();
  EXPECT_TRUE(t->destroy_requested);
  delete t;
  eng::ci_dec_refs(item);
}

// --- definitions ---------------------------------------------------------------------------

std::string model_text(const std::vector<std::string>& parts,
                       const std::vector<std::pair<std::string, vec_t>>& bones) {
  std::string text = "qsm 1\n";
  for (const std::string& part : parts)
    text +=
        "part " + part + "\nv 0 0 0 0 1 0 0 0\nv 10 0 0 0 1 0 1 0\nv 0 0 10 0 1 0 0 1\nt 0 1 2\n";
  for (const auto& [name, at] : bones)
    text += "bone " + name + " -1 " + std::to_string(at.x) + " " + std::to_string(at.y) + " " +
            std::to_string(at.z) + "\n";
  return text;
}

class trailer_defs : public trailer_world {
 protected:
  void SetUp() override {
    trailer_world::SetUp();
    h.mount_home();
  }
  void write(const std::string& path, const std::string& text) {
    h.write_data("/makes/trailer/" + path, text);
  }
  void accessory(const std::string& make, const std::string& name, const std::string& keys) {
    write(make + "/acc/" + name + "/!desc.def", "accessory {\n" + keys + "}\n");
  }
  car_trailor_e* loaded(const std::string& make, int32_t variant = 0) {
    car_trailor_e* t = add_trailer({0.0f, 1000.0f, 0.0f});
    t->release_accessories();
    t->load(make.c_str(), variant);
    return t;
  }
};

TEST_F(trailer_defs, the_base_gives_points_hook_feet_and_body_box) {
  write("b/description.def", "trailer {\n  access0 = base\n  access1 = wheel\n}\n");
  accessory("b", "base", "type = base\nmodel = base.qsm\nshader0 = red.shd\nshader1 = blue.shd\n");
  accessory("b", "wheel", "type = rear_wheel\nmodel = wheel.qsm\nshader = tyre.shd\n");
  write("b/acc/base/red.shd", "shader {\n}\n");
  write("b/acc/shared/blue.shd", "shader {\n}\n");
  write("b/acc/shared/tyre.shd", "shader {\n}\n");
  std::vector<std::pair<std::string, vec_t>> bones = {
      {"wheel0", {-100.0f, -30.0f, -400.0f}}, {"wheel1", {100.0f, -30.0f, -400.0f}},
      {"wheel2", {-100.0f, -30.0f, 300.0f}},  {"wheel3", {100.0f, -30.0f, 300.0f}},
      {"wheel4", {-100.0f, -30.0f, 450.0f}},  {"wheel5", {100.0f, -30.0f, 450.0f}},
      {"hook", {0.0f, 20.0f, -650.0f}},       {"bb0", {-125.0f, 0.0f, -600.0f}},
      {"bb1", {125.0f, 0.0f, 640.0f}}};
  write("b/acc/base/base.qsm", model_text({"body", "feet"}, bones));
  write("b/acc/wheel/wheel.qsm", model_text({"low", "high0", "high1"}, {}));
  car_trailor_e* t = loaded("b", 1);
  ASSERT_NE(t->models[2], nullptr);
  ASSERT_NE(t->models[2]->model, nullptr);
  ASSERT_NE(t->rear_wheel_model, nullptr);
  EXPECT_EQ(t->model_count, 3);
  EXPECT_VEC_NEAR(t->hook_point, (vec_t{0.0f, 20.0f, -650.0f}), 1e-3f);
  EXPECT_GE(t->feet_part, 0);
  EXPECT_FLOAT_EQ(t->ride_height, -30.0f + 62.0f);
  EXPECT_FLOAT_EQ(t->shadow_width, 200.0f + 110.0f);
  EXPECT_NEAR(t->shadow_length, vec_dist({0.0f, 20.0f, -650.0f}, {100.0f, -30.0f, 450.0f}) + 200.0f,
              1e-2f);
  EXPECT_FLOAT_EQ(t->chassis_length, 1240.0f);
  EXPECT_FLOAT_EQ(t->chassis_width, 250.0f);
  EXPECT_VEC_NEAR(t->chassis_centre, (vec_t{0.0f, 0.0f, 20.0f}), 1e-3f);
  EXPECT_VEC_NEAR(t->wheel_points[6], (vec_t{-100.0f, -50.0f, 300.0f}), 1e-3f);
  EXPECT_EQ(t->rear_wheel_count, 4);
  // Coupling hides the feet, uncoupling shows them again.
  t->attach();
  EXPECT_FALSE(eng::qsm_part_get_visible(t->models[2]->model, t->feet_part));
  t->detach();
  EXPECT_TRUE(eng::qsm_part_get_visible(t->models[2]->model, t->feet_part));
}

TEST_F(trailer_defs, accessories_stop_at_the_first_gap_and_missing_files_are_logged) {
  write("g/description.def",
        "trailer {\n  access0 = lamp\n  access1 = none\n  access2 = box\n  access4 = box\n}\n");
  accessory("g", "lamp",
            "type = lights_rear\nflare_offset = 1 2 3:4 5 6\nflare_direction = 7 7 7:0 0 2\n"
            "subtype = brake\nflare_scale = 2\n");
  accessory("g", "box", "type = crate\nmodel = box.qsm\noffset = 0 100 0\n");
  write("g/acc/box/box.qsm", model_text({"crate"}, {}));
  car_trailor_e* t = loaded("g");
  // The lamp without a model still lights; the missing file is logged and takes no position.
  ASSERT_NE(t->models[3], nullptr);
  EXPECT_EQ(t->models[3]->model, nullptr);
  const car_light_t* light = t->models[3]->light;
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->count, 2);
  EXPECT_EQ(light->subtype, car_light_brake);
  EXPECT_EQ(light->has_direction[0], 0) << "7 7 7 shows from every side";
  EXPECT_EQ(light->has_direction[1], 1);
  EXPECT_VEC_NEAR(light->directions[1], (vec_t{0.0f, 0.0f, 1.0f}), 1e-5f);
  EXPECT_TRUE(host::log_contains("Unable to load def /makes/trailer/g/acc/none/!desc.def"));
  ASSERT_NE(t->models[4], nullptr);
  EXPECT_NE(t->models[4]->model, nullptr);
  EXPECT_VEC_NEAR(t->models[4]->offset, (vec_t{0.0f, 100.0f, 0.0f}), 1e-5f);
  EXPECT_EQ(t->models[5], nullptr) << "access4 follows the gap at access3";
  EXPECT_EQ(t->model_count, 5);

  // access0 and access2 without access1: only the first.
  write("h/description.def", "trailer {\n  access0 = box\n  access2 = box\n}\n");
  accessory("h", "box", "type = crate\nmodel = box.qsm\n");
  write("h/acc/box/box.qsm", model_text({"crate"}, {}));
  car_trailor_e* one = loaded("h");
  EXPECT_NE(one->models[3], nullptr);
  EXPECT_EQ(one->models[4], nullptr);

  // Without a description the trailer has no accessories.
  car_trailor_e* none = loaded("missing");
  EXPECT_EQ(none->models[2], nullptr);
  EXPECT_EQ(none->models[3], nullptr);
}

TEST_F(trailer_defs, a_base_without_bones_keeps_a_zero_box_and_the_hook_alone) {
  write("n/description.def", "trailer {\n  access0 = base\n}\n");
  accessory("n", "base", "type = base\nmodel = base.qsm\n");
  write("n/acc/base/base.qsm", model_text({"body"}, {{"hook", {0.0f, 0.0f, -300.0f}}}));
  car_trailor_e* t = loaded("n");
  EXPECT_FLOAT_EQ(t->shadow_length, 300.0f + 200.0f);
  EXPECT_FLOAT_EQ(t->chassis_length, 0.0f);
  EXPECT_VEC_NEAR(t->chassis_centre, (vec_t{0.0f, 0.0f, 130.0f}), 1e-5f);
  EXPECT_EQ(t->feet_part, -1);
  EXPECT_TRUE(host::log_contains("base bb0 bone not found"));
}

// --- the player's side: lights, trail, emergency call, tracks, force feedback, radar ---------

// The decal pool in the world process's place: every request is kept.
class recording_pool_t : public decal_pool_services_t {
 public:
  struct request_t {
    std::string script;
    vec_t from, to;
    float width, length;
  };
  recording_pool_t() { world_decal_pool_replace(this); }
  ~recording_pool_t() { world_decal_pool_replace(nullptr); }
  recording_pool_t(const recording_pool_t&) = delete;
  recording_pool_t& operator=(const recording_pool_t&) = delete;
  void init(int32_t) override {}
  void release() override {}
  void set_limit(uint8_t, uint32_t) override {}
  c_item_t* spawn(world_proc_t*, const vec_t& from, const vec_t& to, const phys_collide_cb_t*,
                  const char* script, const decal_spawn_t* params, uint8_t, float) override {
    requests.push_back({script, from, to, params->width, params->height});
    return nullptr;
  }
  bool fade(c_item_t*) override { return false; }
  std::vector<request_t> requests;
};

// A traffic that counts its resets.
class resetting_traffic_e : public quiet_traffic_e {
 public:
  void reset() override { ++resets; }
  int resets = 0;
};

bool sound_playing(const std::string& path) {
  for (const auto& s : host::snd_sounds())
    if (s.path == path && s.playing) return true;
  return false;
}

TEST_F(trailer_world, hazard_blinks_both_lamps_for_four_tenths_of_each_period) {
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  world.frame_time = 0.1;
  struct case_t {
    bool hazard, left;
    uint8_t bits;
  };
  for (const case_t& c : {case_t{true, false, car_light_left | car_light_right},
                          case_t{false, true, car_light_left}}) {
    SCOPED_TRACE(c.bits);
    t->hazard = c.hazard;
    t->left_blinker = c.left;
    t->blink_time = 0.0f;
    t->light_flags = 0;
    std::string lit;
    for (int i = 0; i < 10; ++i) {
      t->update_lights();
      lit += (t->light_flags & (car_light_left | car_light_right)) == c.bits ? '1'
             : (t->light_flags & (car_light_left | car_light_right)) == 0    ? '0'
                                                                             : '?';
    }
    EXPECT_EQ(lit, "1111000011");
  }
  // Brake above 0.1 and reverse gear light their lamps.
  t->hazard = t->left_blinker = false;
  t->brake = 0.2f;
  t->gear = 0;
  t->update_lights();
  EXPECT_EQ(t->light_flags & (car_light_brake | car_light_reverse),
            car_light_brake | car_light_reverse);
  t->brake = 0.1f;
  t->gear = 2;
  t->update_lights();
  EXPECT_EQ(t->light_flags & (car_light_brake | car_light_reverse), 0);
}

TEST_F(trailer_world, the_cabin_click_sounds_on_lamp_changes_only_in_the_cabin_view) {
  h.mount_home();
  h.write_data("/sounds/truck/click.ogg", "SNDSTUB 0.5");
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  t->sounds.click = eng::snd_new("/sounds/truck/click.ogg", 0, 10);
  ASSERT_NE(t->sounds.click, nullptr);
  world.frame_time = 0.1;
  for (const uint8_t mode : {camera_chase, camera_cabin}) {
    SCOPED_TRACE(static_cast<int>(mode));
    t->camera_mode = mode;
    t->hazard = false;
    t->light_flags = 0;
    t->update_lights();
    eng::snd_stop(t->sounds.click);
    t->hazard = true;
    t->blink_time = 0.0f;
    t->update_lights();  // the lamps light
    EXPECT_EQ(sound_playing("/sounds/truck/click.ogg"), mode == camera_cabin);
    eng::snd_stop(t->sounds.click);
    t->update_lights();  // nothing changes
    EXPECT_FALSE(sound_playing("/sounds/truck/click.ogg"));
  }
}

TEST_F(trailer_world, the_trail_takes_a_point_beyond_3500_cm_and_wraps_after_fifteen) {
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  t->refill_trails();
  vec_t at{0.0f, 200.0f, 0.0f};
  t->set_pose(at + vec_t{3499.0f, 0.0f, 0.0f}, quat_t::identity());
  t->update_trail();
  EXPECT_EQ(t->get_trail_index(), 0);
  std::vector<int> indices;
  for (int i = 0; i < 15; ++i) {
    at.x += 3501.0f;
    t->set_pose(at, quat_t::identity());
    t->update_trail();
    indices.push_back(t->get_trail_index());
  }
  EXPECT_EQ(indices, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
  vec_t p{};
  quat_t q;
  t->get_trail_point(0, p, q);
  EXPECT_VEC_NEAR(p, at, 1e-2f);
  t->get_trail_point(15, p, q);  // out of range: logged, unchanged
  EXPECT_VEC_NEAR(p, at, 1e-2f);
}

TEST_F(trailer_world, the_emergency_call_refuels_repairs_to_half_and_charges) {
  auto& economy = add_neighbour<job_economy_e>(bridge_slot_t::economy);
  auto& traffic = add_neighbour<resetting_traffic_e>(bridge_slot_t::traffic);
  car_player_e* t = add_avatar(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  struct case_t {
    float fuel, damage, fuel_after, damage_after;
  };
  for (const case_t& c : {case_t{20.0f, 0.9f, 50.0f, 0.5f}, case_t{70.0f, 0.3f, 70.0f, 0.3f}}) {
    SCOPED_TRACE(c.fuel);
    t->refill_trails();
    t->fuel = c.fuel;
    t->damage = c.damage;
    const int32_t money = economy.money;
    const int resets = traffic.resets;
    t->call_911();
    EXPECT_FLOAT_EQ(t->fuel, c.fuel_after);
    EXPECT_NEAR(t->damage, c.damage_after, 1e-5f);
    EXPECT_EQ(economy.money - money, -750);
    EXPECT_EQ(traffic.resets - resets, 1);
  }
}

TEST_F(trailer_world, tyre_tracks_follow_the_brake_on_the_road_and_the_grass_off_it) {
  recording_pool_t pool;
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  vec_t at{0.0f, 200.0f, 0.0f};
  t->drop_to_ground(0);
  at = t->geometry->position();
  t->track_last_position = t->track_left = t->track_right = at;
  // Standing: nothing adds up.
  for (int i = 0; i < 5; ++i) t->update_tyre_tracks(true);
  EXPECT_FLOAT_EQ(t->track_travel, 0.0f);
  auto step = [&](bool road) {
    at.z -= 30.0f;
    t->set_pose(at, quat_t::identity());
    t->update_tyre_tracks(road);
  };
  // Braking for 1 s or less lays nothing, but the reference points move on.
  t->full_brake_time = 1.0f;
  step(true);
  EXPECT_TRUE(pool.requests.empty());
  const vec_t left_before = t->track_left;
  t->full_brake_time = 1.1f;
  step(true);
  ASSERT_EQ(pool.requests.size(), 2u);
  EXPECT_EQ(pool.requests[0].script, "scripts/decals/track.esc");
  EXPECT_NEAR(pool.requests[0].length, 30.0f, 1e-2f) << "from the last reference point";
  EXPECT_FLOAT_EQ(pool.requests[0].width, 100.0f);
  EXPECT_VEC_NEAR(pool.requests[0].from, left_before + (t->track_left - left_before) * 0.5f, 1e-2f);
  // Off the road with ray 2 on the road surface: only the right grass track.
  pool.requests.clear();
  t->ground_material[2] = car_material_road;
  t->ground_material[3] = 0;
  step(false);
  ASSERT_EQ(pool.requests.size(), 1u);
  EXPECT_EQ(pool.requests[0].script, "scripts/decals/track_grass.esc");
  EXPECT_NEAR(pool.requests[0].from.x, t->track_right.x, 1e-2f);
  // Landing somewhere else joins nothing to the old place.
  pool.requests.clear();
  t->ground_material[2] = 0;
  at = {500.0f, 200.0f, 500.0f};
  t->set_pose(at, quat_t::identity());
  t->drop_to_ground(0);
  at = t->geometry->position();
  t->track_travel = 0.0f;
  step(false);
  step(false);
  // The first segments start where the truck landed (its body), far shorter than the jump.
  ASSERT_FALSE(pool.requests.empty());
  for (const auto& r : pool.requests) EXPECT_LT(r.length, 600.0f) << "no joining track";
}

// The feedback gain comes from config.cfg as the player or a script left it: the rough-ground and
// impact magnitudes scale with it held to 0 to 1, and a gain that is no number (nan, inf) counts
// as the default 1 instead of being turned into an int as it stands.
TEST_F(trailer_world, force_feedback_gain_from_the_configuration_is_held_to_what_the_effects_take) {
  struct gain_case {
    const char* text;
    int32_t rough, impact;
  };
  const gain_case cases[] = {
      {"0.5", 2500, 11000}, {"1", 5000, 22000},    {"0", 0, 0},
      {"-3", 0, 0},         {"1e30", 5000, 22000}, {"2147483648", 5000, 22000},
      {"nan", 5000, 22000}, {"inf", 5000, 22000},  {"-inf", 5000, 22000}};
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  t->joystick_device = 1;
  t->force_feedback = true;
  for (const gain_case& c : cases) {
    SCOPED_TRACE(c.text);
    host::inp_force_reset();
    ASSERT_TRUE(host::cvar_set_by_name("g_joy_ff_gain", c.text));
    t->setup_force_feedback();
    const auto& effects = host::inp_force_effects();
    ASSERT_EQ(effects.size(), 4u);
    EXPECT_EQ(effects[1].values[3], c.rough);
    EXPECT_EQ(effects[2].values[3], c.impact);
    t->destroy_force_feedback();
  }
  host::cvar_set_by_name("g_joy_ff_gain", "1");
  host::inp_force_reset();
}

TEST_F(trailer_world, force_feedback_creates_four_effects_and_the_rumble_follows_the_speed) {
  host::inp_force_reset();
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  t->joystick_device = 1;
  t->force_feedback = false;
  t->setup_force_feedback();
  EXPECT_TRUE(host::inp_force_effects().empty()) << "switched off: nothing";
  t->force_feedback = true;
  t->setup_force_feedback();
  const auto& effects = host::inp_force_effects();
  ASSERT_EQ(effects.size(), 4u);
  const int kinds[4] = {73, 65, 67, 70};
  const int plays[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(effects[i].device, 324);
    EXPECT_EQ(effects[i].kind, kinds[i]);
    EXPECT_EQ(effects[i].plays, plays[i]);
    EXPECT_EQ(effects[i].changes, 1);
  }
  EXPECT_EQ(effects[0].values[5], 8000);
  EXPECT_EQ(effects[1].values[2], 200000);
  EXPECT_EQ(effects[2].values[0], 15000);
  EXPECT_EQ(effects[3].values[5], 2000);
  // The rumble: 2500 standing, 250 per mile per hour above 10.
  t->speed_ms = 0.0f;
  t->update_rumble();
  EXPECT_EQ(host::inp_force_effects()[3].values[5], 2500);
  EXPECT_EQ(host::inp_force_effects()[3].values[6], 2500);
  t->speed_ms = 20.0f / 2.2369363f;
  t->update_rumble();
  EXPECT_NEAR(host::inp_force_effects()[3].values[5], 5000, 2);
  // Rough ground: never with both front rays on the road surface.
  t->speed_ms = 10.0f;
  t->ground_material[0] = t->ground_material[1] = car_material_road;
  t->update_force_feedback();
  EXPECT_EQ(host::inp_force_effects()[1].plays, 0);
  t->ground_material[1] = 0;
  t->update_force_feedback();
  EXPECT_EQ(host::inp_force_effects()[1].plays, 1);
  t->destroy_force_feedback();
  for (const auto& e : host::inp_force_effects()) EXPECT_TRUE(e.destroyed);
  host::inp_force_reset();
}

TEST_F(trailer_world, the_radar_beeps_each_period_and_darkens_its_lamp_after_0_3_s) {
  h.mount_home();
  h.write_data("/test/cockpit.qsm", model_text({"main", "d"}, {}));
  car_player_e* t = add_avatar({0.0f, 200.0f, 0.0f});
  t->interior_model = eng::qsm_alloc("/test/cockpit.qsm", 0, 0, 16);
  ASSERT_NE(t->interior_model, nullptr);
  t->interior.radar_lamp_part = eng::qsm_part_find(eng::qsm_get_info(t->interior_model), "d");
  ASSERT_GE(t->interior.radar_lamp_part, 0);
  auto lamp = [&] { return eng::qsm_part_get_visible(t->interior_model, 1); };
  eng::qsm_part_set_visible(t->interior_model, 1, false);
  t->set_radar_level(1.0f);
  std::string seen;
  for (int i = 0; i < 16; ++i) {
    t->update_radar(0.125f);
    seen += lamp() ? '1' : '0';
  }
  // Beeps once more than 1 s passed (the 10th step) and is dark again more than 0.3 s later.
  EXPECT_EQ(seen, "0000000001110000");
  t->set_radar_level(0.0f);
  EXPECT_FALSE(lamp()) << "period 0 hides it at once";
  for (int i = 0; i < 20; ++i) {
    t->update_radar(0.125f);
    EXPECT_FALSE(lamp());
  }
}

}  // namespace
}  // namespace vehicle_test
