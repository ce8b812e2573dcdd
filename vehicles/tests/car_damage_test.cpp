// Damage and collision shape of car_phys_e: dents, broken wheels, the damage value, the two-box
// compound of trucks and trailers, and the shadow and headlight decals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/services/decal_pool.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_record.h"
#include "host/testkit/test_support.h"
#include "vehicles/tests/truck_world.h"

namespace vehicle_test {
namespace {

// A contact whose point on the vehicle lies at `distance` along `direction` (vehicle frame).
vclip_contact_t contact_at(const vec_t& direction, float distance = 300.0f) {
  vclip_contact_t c{};
  c.point_a = vec_normalise(direction) * distance;
  return c;
}

// A truck out of the floor's reach with a cabin model (record 2) carrying two dent records: one
// on the model's first bone (0), one without a bone; both facing forward.
class truck_dents : public truck_drawing {
 protected:
  car_truck_e* dented_truck() {
    car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
    t->models[2] = new car_model_record_t;
    t->models[2]->model = load_model();
    t->model_count = 3;
    t->cabin_record = 2;
    t->deform[0] = {0, {0.0f, 0.0f, -1.0f}, 0.0f};
    t->deform[1] = {-1, {0.0f, 0.0f, -1.0f}, 0.0f};
    t->deform_count = 2;
    t->time_since_impact = 1.0f;
    return t;
  }
  // The bone's translation in the cabin model.
  static vec_t bone_position(car_truck_e& t, int bone) {
    mat_sq_t m{};
    EXPECT_TRUE(eng::qsm_bone_get_matrix(t.cabin_model(), bone, &m));
    return mult_zero_matrix(m);
  }
  // An obstacle's box to be hit (its primitives have no material).
  cd_geo_t& wall() {
    if (!wall_) wall_ = add_obstacle({100.0f, 100.0f, 100.0f}, 0.0f, {9000.0f, 0.0f, 0.0f}, -1).geo;
    return *wall_;
  }

 private:
  cd_geo_t* wall_ = nullptr;
};

TEST_F(truck_dents, an_impact_dents_the_records_it_faces_by_its_strength_once_per_half_second) {
  struct case_t {
    const char* what;
    vec_t towards;  // of the contact
    float speed;    // cm/s, along -z
    float since;    // s since the last handled impact
    float amount;   // of the facing dent afterwards
    bool handled;   // the impact restarted the half-second gate
  } cases[] = {
      {"head-on at 1000 cm/s", {0.0f, 0.0f, -1.0f}, 1000.0f, 1.0f, 0.09999f, true},
      {"at 10 cm/s", {0.0f, 0.0f, -1.0f}, 10.0f, 1.0f, 0.0f, true},
      {"0.3 s after the last", {0.0f, 0.0f, -1.0f}, 1000.0f, 0.3f, 0.0f, false},
      {"cosine 0.8 off the record", {0.6f, 0.0f, -0.8f}, 1000.0f, 1.0f, 0.0f, true},
      {"cosine 0.81 off the record", {0.5865f, 0.0f, -0.81f}, 1000.0f, 1.0f, 0.0656f, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    car_truck_e* t = dented_truck();
    t->motion()->linear_velocity = {0.0f, 0.0f, -c.speed};
    t->time_since_impact = c.since;
    t->take_impact(contact_at(c.towards), &wall(), 0);
    EXPECT_NEAR(t->deform[0].amount, c.amount, 0.001f);
    EXPECT_EQ(t->time_since_impact == 0.0f, c.handled);
    remove_truck(t);
  }
}

TEST_F(truck_dents, a_dent_moves_its_bone_and_bone_0_dents_like_any_other) {
  car_truck_e* t = dented_truck();
  const vec_t rest = bone_position(*t, 0);
  host::log_clear();
  t->motion()->linear_velocity = {0.0f, 0.0f, -1000.0f};
  t->take_impact(contact_at({0.0f, 0.0f, -1.0f}), &wall(), 0);
  ASSERT_NEAR(t->deform[0].amount, 0.1f, 0.001f);
  EXPECT_NEAR(t->deform[1].amount, 0.1f, 0.001f) << "a record without a bone keeps its amount";
  // Pushed in by amount x 50 against its direction: 5 cm backwards (+z).
  const vec_t moved = bone_position(*t, 0) - rest;
  EXPECT_NEAR(moved.z, 5.0f, 0.05f);
  EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
  EXPECT_EQ(session_util::error_count(""), 0) << "no bone -1 reached the model";
  // Repeated dents stop at 1.
  for (int i = 0; i < 20; ++i) {
    t->time_since_impact = 1.0f;
    t->take_impact(contact_at({0.0f, 0.0f, -1.0f}), &wall(), 0);
  }
  EXPECT_FLOAT_EQ(t->deform[0].amount, 1.0f);
  EXPECT_NEAR((bone_position(*t, 0) - rest).z, 50.0f, 0.05f);
}

TEST_F(truck_dents, a_contact_at_the_origin_or_on_material_1_changes_nothing) {
  car_truck_e* t = dented_truck();
  t->motion()->linear_velocity = {0.0f, 0.0f, -1000.0f};
  // A contact point at the vehicle's origin has no direction.
  t->take_impact(contact_at({0.0f, 0.0f, -1.0f}, 0.0f), &wall(), 0);
  EXPECT_FLOAT_EQ(t->deform[0].amount, 0.0f);
  EXPECT_FLOAT_EQ(t->damage, 0.0f);
  EXPECT_TRUE(std::isfinite(t->deform[0].amount));
  // Ground of material 1 (the floor's third column) does not hurt.
  t->time_since_impact = 1.0f;
  const uint32_t id = floor_triangle_below({250.0f, 0.0f, 0.0f});
  t->take_impact(contact_at({0.0f, 0.0f, -1.0f}), &floor, id);
  EXPECT_FLOAT_EQ(t->deform[0].amount, 0.0f);
  EXPECT_FLOAT_EQ(t->time_since_impact, 1.0f) << "not even counted as an impact";
  // Without a hit geometry (the contact callback's empty call) nothing happens either.
  t->take_impact(vclip_contact_t{}, nullptr, 0);
  EXPECT_FLOAT_EQ(t->time_since_impact, 1.0f);
}

TEST_F(truck_dents, a_players_wheel_breaks_off_at_once_to_damage_1_other_vehicles_only_wear) {
  recording_economy_e& economy = add_economy();
  const vec_t towards = vec_normalise({-1.0f, 0.0f, -0.5f});  // front left wheel's direction
  struct case_t {
    bool player;
    float heading;  // degrees about y
  };
  for (const case_t c : {case_t{true, 0.0f}, case_t{true, 90.0f}, case_t{false, 0.0f}}) {
    const bool player = c.player;
    SCOPED_TRACE(testing::Message()
                 << (player ? "player's truck" : "another truck") << " turned by " << c.heading);
    economy.damage_shown.clear();
    car_truck_e* t = dented_truck();
    const quat_t turn = about({0.0f, 1.0f, 0.0f}, c.heading);
    t->set_pose(t->geometry->position(), turn);
    t->player = player;
    t->motion()->linear_velocity = towards * 5000.0f;
    t->take_impact(contact_at(towards), &wall(), 0);
    if (player) {
      EXPECT_FLOAT_EQ(t->wheel_damage[0].damage, 1.0f);
      EXPECT_FLOAT_EQ(t->damage, 1.0f);
      EXPECT_EQ(economy.damage_shown, std::vector<float>{1.0f});
      // Record 0 lies at wheel point 1, turned with the truck, 100 below it.
      const vec_t expected = t->geometry->position() + quat_rotate(turn, t->wheel_points[1]) -
                             vec_t{0.0f, 100.0f, 0.0f};
      EXPECT_VEC_NEAR(t->wheel_damage[0].detached, expected, 1e-2f);
      EXPECT_FLOAT_EQ(t->wheel_damage[1].damage, 0.0f) << "the right wheel does not face it";
      t->add_forces();
      EXPECT_TRUE(t->wheels_locked);
    } else {
      EXPECT_FLOAT_EQ(t->wheel_damage[0].damage, 0.0f);
      // m = 5000^2 - 100, damage m x 2e-9; not shown for a truck that is not the player's.
      EXPECT_NEAR(t->damage, (25e6f - 100.0f) * 2e-9f, 1e-5f);
      EXPECT_TRUE(economy.damage_shown.empty());
    }
    remove_truck(t);
  }
}

TEST_F(truck_world, add_damage_never_raises_the_damage_above_1) {
  recording_economy_e& economy = add_economy();
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
  t->player = true;
  for (const float amount : {0.5f, 0.4f, 0.5f, 3.0f}) t->add_damage(amount);
  EXPECT_FLOAT_EQ(t->damage, 1.0f);
  EXPECT_EQ(economy.damage_shown, (std::vector<float>{0.5f, 0.9f, 1.0f, 1.0f}));
}

// --- the collision shape ------------------------------------------------------------------

// The extent of a box's corners along z (world-aligned, unrotated body): lowest and highest.
std::pair<float, float> z_range(const cd_geo_box_t& box) {
  float lo = 1e30f, hi = -1e30f;
  for (int i = 0; i < 8; ++i) {
    lo = std::min(lo, box.corners()[i].z);
    hi = std::max(hi, box.corners()[i].z);
  }
  return {lo, hi};
}

TEST_F(truck_world, a_rebuild_keeps_the_body_its_inertia_and_its_pose) {
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f}, about({0.0f, 1.0f, 0.0f}, 30.0f));
  rigid_body_t* body = t->body;
  const mat_sq_t inertia = body->inertia;
  t->motion()->linear_velocity = {100.0f, 0.0f, 0.0f};
  t->set_mass(5000.0f);  // a heavier load: the box's inertia at the new mass
  const mat_sq_t loaded = body->inertia;
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_FLOAT_EQ(loaded.m[axis][axis], inertia.m[axis][axis] * 5000.0f / truck_mass) << axis;
  t->build_collision_geometry(0);
  EXPECT_EQ(t->body, body);
  EXPECT_EQ(std::memcmp(&t->body->inertia, &loaded, sizeof loaded), 0);
  EXPECT_EQ(t->geometry->position(), (vec_t{5000.0f, 1000.0f, 0.0f}));
  EXPECT_EQ(t->motion()->linear_velocity, (vec_t{0.0f, 0.0f, 0.0f})) << "attached anew";
  EXPECT_EQ(t->owner.code, owner_code_vehicle);
  for (cd_geo_box_t* box : t->boxes) EXPECT_EQ(box->owner, &t->owner);
  EXPECT_TRUE(t->geometry_filed());
  EXPECT_EQ(world.physics.bodies().size(), 1u) << "filed once";
  // The solid box of mass 3000 and size (W, H, 2 L - 2 Z): W 300, H 100, |1000 - 1400|.
  EXPECT_NEAR(inertia.m[0][0], truck_mass / 12.0f * (100.0f * 100.0f + 400.0f * 400.0f), 1.0f);
  EXPECT_EQ(body->stair_height, 1);
  EXPECT_FLOAT_EQ(body->step_length, 10.0f);
}

TEST_F(truck_world, the_trucks_boxes_are_the_chassis_and_the_cabin_flush_with_its_front) {
  struct case_t {
    const char* what;
    float cabin_height, cabin_length;
    vec_t cabin_size;
  } cases[] = {
      {"a cabin 200 high and 250 long", 200.0f, 250.0f, {240.0f, 100.0f, 250.0f}},
      {"a cabin without bb0 and bb1", 10.0f, 0.0f, {240.0f, 5.0f, 0.0f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
    t->cabin_height = c.cabin_height;
    t->cabin_length = c.cabin_length;
    t->build_collision_geometry(0);
    EXPECT_EQ(t->boxes[0]->size(), (vec_t{240.0f, 50.0f, 630.0f}));  // Wb, H/2, Lb
    EXPECT_EQ(t->boxes[1]->size(), c.cabin_size);
    // Both front ends at the chassis box's front (-150).
    EXPECT_NEAR(z_range(*t->boxes[0]).first, -150.0f, 1e-3f);
    EXPECT_NEAR(z_range(*t->boxes[1]).first, -150.0f, 1e-3f);
    remove_truck(t);
  }
}

TEST_F(truck_world, a_coupled_trailer_keeps_only_the_rear_half_of_its_upper_box) {
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
  t->is_trailer = true;
  // Lb - 50 = 580 around the chassis centre z 165: the upper box spans -125..455.
  struct case_t {
    int32_t coupled;
    float upper_from, upper_to;
  } cases[] = {{1, 165.0f, 455.0f}, {0, -125.0f, 455.0f}, {1, 165.0f, 455.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "coupled " << c.coupled);
    t->build_collision_geometry(c.coupled);
    const auto upper = z_range(*t->boxes[0]);
    EXPECT_NEAR(upper.first, c.upper_from, 1e-3f);
    EXPECT_NEAR(upper.second, c.upper_to, 1e-3f);
    const auto lower = z_range(*t->boxes[1]);
    EXPECT_NEAR(lower.first, 165.0f, 1e-3f) << "the lower box is the rear half in both forms";
    EXPECT_NEAR(lower.second, 455.0f, 1e-3f);
    EXPECT_EQ(t->body->stair_height, 0);
    EXPECT_EQ(t->body->priority, 2);
  }
}

// --- decals -------------------------------------------------------------------------------

class recording_decal_pool_t final : public decal_pool_services_t {
 public:
  recording_decal_pool_t() { world_decal_pool_replace(this); }
  ~recording_decal_pool_t() { world_decal_pool_replace(nullptr); }
  void init(int32_t) override {}
  void release() override {}
  void set_limit(uint8_t, uint32_t) override {}
  c_item_t* spawn(world_proc_t*, const vec_t& from, const vec_t& to, const phys_collide_cb_t*,
                  const char* script, const decal_spawn_t* params, uint8_t, float) override {
    spawned.push_back({script ? script : "", from, to, params ? *params : decal_spawn_t{}});
    return nullptr;
  }
  bool fade(c_item_t*) override { return false; }

  struct spawn_t {
    std::string name;
    vec_t from, to;
    decal_spawn_t placement;
  };
  std::vector<spawn_t> spawned;
};

class truck_decals : public truck_world {
 protected:
  void SetUp() override {
    truck_world::SetUp();
    host::set_sphere_test([](const vec_t&, float) { return true; });
    details_ = details_level();
    g_details_changed(nullptr, "2");
  }
  void TearDown() override {
    g_details_changed(nullptr, std::to_string(details_).c_str());
    host::set_sphere_test(nullptr);
    truck_world::TearDown();
  }
  recording_decal_pool_t pool;

 private:
  int details_ = 0;
};

TEST_F(truck_decals, the_shadow_follows_the_truck_unless_the_camera_or_the_details_hide_it) {
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f}, about({0.0f, 1.0f, 0.0f}, 90.0f));
  struct case_t {
    uint8_t camera_mode;
    const char* details;
    bool shadow;
  } cases[] = {{0, "2", true}, {4, "2", false}, {9, "2", false}, {6, "1", true}, {6, "0", false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "camera " << int{c.camera_mode} << " details " << c.details);
    pool.spawned.clear();
    t->camera_mode = c.camera_mode;
    g_details_changed(nullptr, c.details);
    t->pre_draw();
    ASSERT_EQ(pool.spawned.size(), c.shadow ? 1u : 0u);
    if (!c.shadow) continue;
    const auto& s = pool.spawned[0];
    EXPECT_EQ(s.name, "/scripts/decals/shadow.esc");
    // Shadow width and length from the wheels: the track + 110, front left to the last rear
    // wheel (7) + 170.
    EXPECT_FLOAT_EQ(s.placement.width, 200.0f + 110.0f);
    EXPECT_FLOAT_EQ(s.placement.height, vec_dist(t->wheel_points[0], t->wheel_points[7]) + 170.0f);
    EXPECT_NEAR(s.placement.rotation, 90.0f, 1e-3f) << "the truck's yaw";
    EXPECT_FLOAT_EQ(s.placement.max_angle, 60.0f);
    EXPECT_EQ(s.placement.colour, 0x02020202u) << "paint alpha x 0.01 in every channel";
    // Around the chassis box centre, from 500 above to 500 below.
    const vec_t centre = t->to_world(t->chassis_centre);
    EXPECT_NEAR(s.from.x, centre.x, 1e-2f);
    EXPECT_NEAR(s.from.y, centre.y + 500.0f, 1e-2f);
    EXPECT_NEAR(s.to.y, centre.y - 500.0f, 1e-2f);
  }
}

TEST_F(truck_decals, headlights_light_the_road_ahead_far_with_the_cabin_view_near_otherwise) {
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
  t->camera_mode = 9;  // no shadow in the way
  t->light_side = 60.0f;
  struct case_t {
    const char* what;
    uint8_t lights;
    float reach, damage;
    bool trailer;
    bool placed;
    float width, length, x, z;
  } cases[] = {
      {"near", car_light_head, 0.0f, 0.0f, false, true, 1000.0f, 2000.0f, 0.0f, -150.0f},
      {"far", car_light_head, 400.0f, 0.0f, false, true, 2400.0f, 4800.0f, 60.0f, -550.0f},
      {"lights off", car_light_brake, 0.0f, 0.0f, false, false, 0.0f, 0.0f, 0.0f, 0.0f},
      {"a wreck", car_light_head, 0.0f, 0.81f, false, false, 0.0f, 0.0f, 0.0f, 0.0f},
      {"a trailer", car_light_head, 0.0f, 0.0f, true, false, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    pool.spawned.clear();
    t->light_flags = c.lights;
    t->light_reach = c.reach;
    t->damage = c.damage;
    t->is_trailer = c.trailer;
    t->pre_draw();
    ASSERT_EQ(pool.spawned.size(), c.placed ? 1u : 0u);
    if (!c.placed) continue;
    const auto& s = pool.spawned[0];
    EXPECT_EQ(s.name, "scripts/decals/lights.esc");
    EXPECT_FLOAT_EQ(s.placement.width, c.width);
    EXPECT_FLOAT_EQ(s.placement.height, c.length);
    EXPECT_NEAR(s.from.x, 5000.0f + c.x, 1e-2f);
    EXPECT_NEAR(s.from.z, c.z, 1e-2f) << "|bb0 z| + reach ahead";
  }
}

TEST_F(truck_decals, nothing_is_placed_during_the_mirror_pass_or_out_of_sight) {
  car_truck_e* t = add_truck({5000.0f, 1000.0f, 0.0f});
  t->light_flags = car_light_head;
  mirror_pass_active = true;
  t->pre_draw();
  mirror_pass_active = false;
  host::set_sphere_test([](const vec_t&, float) { return false; });
  t->pre_draw();
  EXPECT_TRUE(pool.spawned.empty());
}

}  // namespace
}  // namespace vehicle_test
