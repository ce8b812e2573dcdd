// The vehicle physics base car_phys_e: the per-frame handler (wheel turn, velocity clamps),
// landing, teleports, the trailer links, and the drawing of the body, the wheels and the flares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/engine/gfx_render.h"
#include "vehicles/tests/truck_world.h"

namespace vehicle_test {
namespace {

// vec_len_sq gives the squared length, so the root is taken here to compare with speeds in cm/s.
float length(const vec_t& v) { return std::sqrt(vec_len_sq(v)); }

// Counts lines, not occurrences: a line that contains the text twice still adds 1, because the
// comparison with npos yields 0 or 1.
int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

// The limit applies to the length of the vector, and the linear and angular velocities are limited
// separately: slowing one leaves the other as it was.
TEST_F(truck_world, a_vehicle_faster_than_5e5_is_slowed_to_1e5_in_the_same_frame) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 2000.0f, 0.0f});
  // In the second case neither component reaches 5e5, but sqrt(4² + 3.1²) is about 5.06, so the
  // length of 5.06e5 is over the limit. The third is a 3-4-5 triangle of exactly 5e5, which pins
  // the comparison as a strict one. The fourth exceeds the limit only in the angular velocity.
  struct case_t {
    vec_t linear, angular;
    float linear_after, angular_after;
  } cases[] = {
      {{6e5f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, 1e5f, 0.1f},
      {{0.0f, -4e5f, 3.1e5f}, {0.0f, 0.0f, 0.0f}, 1e5f, 0.0f},
      {{0.0f, -4e5f, 3e5f}, {0.0f, 0.0f, 0.0f}, 5e5f, 0.0f},  // 5e5 itself is kept
      {{4e5f, 0.0f, 0.0f}, {0.0f, 6e5f, 0.0f}, 4e5f, 1e5f},
  };
  for (const case_t& c : cases) {
    body_state_t* s = t->motion();
    s->linear_velocity = c.linear;
    s->angular_velocity = c.angular;
    t->handler();
    EXPECT_NEAR(length(s->linear_velocity), c.linear_after, 1.0f);
    EXPECT_NEAR(length(s->angular_velocity), c.angular_after, 1.0f);
  }
}

// The handler takes the distance rolled from the difference between the body's position and
// last_position, so the test moves last_position and leaves the body where it is.
TEST_F(truck_world, the_wheels_turn_with_the_distance_rolled_and_a_teleport_cuts_their_speed) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 2000.0f, 0.0f});
  world.frame_time = 0.02;
  const vec_t start = t->geometry->position();
  t->last_position = start;
  // A quarter turn forward (345.4 cm a turn; forward is -z): the wheels turn on by 90 degrees.
  t->set_pose(start, quat_t::identity());
  // Must come after set_pose, which sets last_position to the new pose and would wipe this out.
  // The old position lies at +z of the current one, so the truck seems to have rolled 86.35 cm
  // (345.4 / 4) towards -z, which is forward.
  t->last_position = start + vec_t{0.0f, 0.0f, 86.35f};
  t->handler();
  EXPECT_NEAR(t->wheel_angle, 90.0f, 0.05f);
  // 90 degrees in 0.02 s are 12.5 turns a second, or 750 turns a minute.
  EXPECT_NEAR(t->wheel_speed, 750, 1) << "a quarter turn in 0.02 s";
  // The handler ends by storing the current position; otherwise the same distance would be counted
  // again in the next frame.
  EXPECT_EQ(t->last_position, start);
  // A jump of 1e6 cm in one frame: the wheel speed stops at its largest value.
  t->last_position = start + vec_t{0.0f, 0.0f, -1e6f};
  // This jump is backwards, about 2895 turns in one frame, far above the largest speed. The speed
  // has no sign, while the angle may go negative and must stay within one turn either way.
  t->handler();
  EXPECT_EQ(t->wheel_speed, 65535);
  EXPECT_GT(t->wheel_angle, -360.0f);
  EXPECT_LT(t->wheel_angle, 360.0f);
}

// Ground other than car_material_road counts as off the road, and the front and rear wheels are
// judged by their own materials. The speed must exceed 5 m/s: at exactly 5 nothing moves.
TEST_F(truck_world, above_5_m_s_wheels_off_the_road_surface_jitter_by_up_to_6) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 2000.0f, 0.0f});
  struct case_t {
    const char* what;
    float speed_ms;
    int32_t front_ground, rear_ground;
    bool front_jitter, rear_jitter;
  } cases[] = {
      {"on the road", 6.0f, car_material_road, car_material_road, false, false},
      {"off the road", 6.0f, 0, 3, true, true},
      {"rear wheels off the road", 6.0f, car_material_road, 0, false, true},
      {"off the road at 5 m/s", 5.0f, 0, 0, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    t->speed_ms = c.speed_ms;
    t->ground_material[0] = t->ground_material[1] = c.front_ground;
    t->ground_material[2] = t->ground_material[3] = c.rear_ground;
    // The handler adds the jitter to these heights, so they are set back for each case; what was
    // left from the case before would look like new jitter.
    for (float& h : t->front_heights) h = 70.0f;
    for (float& h : t->rear_heights) h = 70.0f;
    t->handler();
    for (float h : t->front_heights) {
      EXPECT_GE(h, 70.0f);
      EXPECT_LT(h, 76.0f);
    }
    // Jitter never lowers a wheel, so the sum of both heights exceeds 2 x 70 as soon as one of
    // them has moved.
    EXPECT_EQ(t->front_heights[0] + t->front_heights[1] > 140.0f, c.front_jitter);
    float rear = 0.0f;
    for (int i = 0; i < t->rear_wheel_count; ++i) rear += t->rear_heights[i] - 70.0f;
    EXPECT_EQ(rear > 0.0f, c.rear_jitter);
    // The entry just past the truck's last rear wheel has to stay untouched, which catches a loop
    // that runs over the whole array.
    EXPECT_FLOAT_EQ(t->rear_heights[t->rear_wheel_count], 70.0f) << "only the truck's wheels";
  }
}

// The owner reference is a member of the truck, so its address changes when the truck is moved in
// memory and the pointers held by the geometry go stale. Here `elsewhere` plays the old address;
// the truck itself stays in place.
TEST_F(truck_world, a_moved_truck_points_its_compound_and_boxes_at_its_owner_reference_again) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 2000.0f, 0.0f});
  cd_owner_t elsewhere;
  t->geometry->owner = &elsewhere;
  for (cd_geo_box_t* box : t->boxes) box->owner = &elsewhere;
  t->mem_move(0);
  EXPECT_EQ(t->geometry->owner, &t->owner);
  for (cd_geo_box_t* box : t->boxes) EXPECT_EQ(box->owner, &t->owner);
}

TEST_F(truck_world, destroy_level_0_takes_the_truck_out_of_the_physics_and_frees_its_models) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 2000.0f, 0.0f});
  // The record is handed over to the truck: destroy frees it, and the test must not delete it.
  t->models[1] = new car_model_record_t;
  t->model_count = 2;
  t->cabin_record = 1;
  t->wheels_locked = true;
  // Makes sure the body was filed before, so that the empty list after destroy proves its removal.
  ASSERT_EQ(world.physics.bodies().size(), 1u);
  t->destroy(0);
  EXPECT_TRUE(world.physics.bodies().empty());
  EXPECT_EQ(t->models[1], nullptr);
  EXPECT_EQ(t->model_count, 0);
  EXPECT_EQ(t->cabin_model(), nullptr);
  EXPECT_FALSE(t->wheels_locked);
}

// The return value tells whether the place is accepted, not whether the truck moved: with nothing
// below, it is true and the pose stays. The mode makes a difference for the player's truck, which
// mode 0 refuses and mode 1 accepts as ground.
TEST_F(truck_world, drop_to_ground_refuses_other_vehicles_and_lands_80_above_anything_else) {
  struct case_t {
    const char* what;
    int32_t code;  // of a box under the truck; 0: none
    int32_t mode;
    bool lands;
  } cases[] = {
      {"nothing below", 0, 0, true},
      {"another vehicle", owner_code_vehicle, 0, false},
      {"the player's truck, mode 0", owner_code_player, 0, false},
      {"the player's truck, mode 1", owner_code_player, 1, true},
      {"a plain body", owner_code_default, 0, true},
  };
  // Off the floor, each case at its own x; a box's top at y 100.
  float x = 3000.0f;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The trucks are removed after each case but the boxes stay, so each case needs its own spot;
    // boxes 1500 wide at a spacing of 3000 cannot overlap.
    x += 3000.0f;
    if (c.code != 0) add_obstacle({1500.0f, 200.0f, 1500.0f}, 0.0f, {x, 0.0f, 0.0f}, c.code);
    const vec_t above{x, 600.0f, 0.0f};
    car_truck_e* t = add_truck(above);
    const bool landed = t->drop_to_ground(c.mode);
    EXPECT_EQ(landed, c.lands);
    const float y = t->geometry->position().y;
    if (c.code == 0 || !c.lands) {
      EXPECT_FLOAT_EQ(y, above.y) << "nothing moved";
    } else {
      // The box's bottom (25 below the body) stops on the top at 100: 80 above that pose.
      EXPECT_NEAR(y, 100.0f + 25.0f + 80.0f, 6.0f);
    }
    remove_truck(t);
  }
}

TEST_F(truck_world, set_pose_teleports_the_body_and_the_front_point_follows_it) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 500.0f, 0.0f});
  const quat_t quarter = about({0.0f, 1.0f, 0.0f}, 90.0f);  // forward -z turns to -x
  const vec_t to{100.0f, 800.0f, 200.0f};
  t->set_pose(to, quarter);
  EXPECT_EQ(t->geometry->position(), to);
  // last_position has to jump along with the body, or the next handler call would take the
  // teleport for distance rolled by the wheels.
  EXPECT_EQ(t->last_position, to);
  vec_t front{};
  t->get_front_point(front);
  // The front wheels are at z 0, so the front point is the body's position.
  EXPECT_NEAR(front.x, to.x, 1e-3f);
  EXPECT_NEAR(front.y, to.y, 1e-3f);
  EXPECT_NEAR(front.z, to.z, 1e-3f);
  vec_t hitch{};
  t->get_hitch_point(hitch);
  EXPECT_EQ(hitch, to);
}

TEST_F(truck_world, a_trailer_candidate_is_held_until_it_withdraws_and_null_withdrawals_log) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 500.0f, 0.0f});
  car_truck_e* other = add_truck(on_third_column + vec_t{0.0f, 500.0f, 0.0f});
  c_item_t* offered = other->item;
  // Counts are compared with this starting value, because the item may already have other holders.
  const uint32_t refs = offered->second_count;
  host::log_clear();
  t->trailer_removing(nullptr);
  EXPECT_EQ(log_count("removing NULL void car_phys_e::trailer_removing(c_item_t *p)"), 1);

  t->set_trailer_candidate(offered);
  t->set_trailer_candidate(offered);  // offered again each frame: still one reference
  EXPECT_EQ(t->trailer_candidate, offered);
  EXPECT_EQ(offered->second_count, refs + 1);
  // A null withdrawal is logged only while no candidate is held, as in the first call above; the
  // count of 1 below is still that call's line.
  t->trailer_removing(nullptr);  // not the candidate: nothing changes, nothing is logged
  EXPECT_EQ(t->trailer_candidate, offered);
  EXPECT_EQ(log_count("removing NULL"), 1);
  t->trailer_removing(offered);
  EXPECT_EQ(t->trailer_candidate, nullptr);
  EXPECT_EQ(offered->second_count, refs);

  // With a trailer coupled, offers are not taken.
  t->trailer = offered;
  // The coupling is set by hand for this offer alone and cleared afterwards, since the last step
  // needs its offer to be taken.
  t->set_trailer_candidate(offered);
  EXPECT_EQ(t->trailer_candidate, nullptr);
  t->trailer = nullptr;
  // A candidate still held when the truck goes is let go with it.
  t->set_trailer_candidate(offered);
  remove_truck(t);
  EXPECT_EQ(offered->second_count, refs);
}

// --- drawing ---------------------------------------------------------------------------------

TEST_F(truck_drawing, front_wheels_hanging_below_55_raise_the_body_by_what_they_hang) {
  // The raise is 55 minus the height of the wheel that hangs lower: 55 - 40 = 15 and 55 - 30 = 25.
  // A wheel at 55 or above adds nothing.
  car_truck_e* t = drawn_truck();
  struct case_t {
    float front[2];
    float raised;
  } cases[] = {{{70.0f, 70.0f}, 0.0f},
               {{40.0f, 70.0f}, 15.0f},
               {{60.0f, 55.0f}, 0.0f},
               {{120.0f, 30.0f}, 25.0f}};  // 120 is drawn as 85
  // Read once for all cases: only the drawn matrix is raised, the physical body stays where it is.
  const float body_y = t->geometry->position().y;
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "front heights " << c.front[0] << ", " << c.front[1]);
    // Without this the draws of earlier cases would add up and break the counts. The rear wheel
    // count after the loop therefore covers the last case alone.
    host::qsm_draws_clear();
    t->front_heights[0] = c.front[0], t->front_heights[1] = c.front[1];
    t->draw();
    const auto body = draws_of(t->models[1]->model);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_NEAR(body[0].matrix.m[3][1], body_y + c.raised - t->ride_height + 30.0f, 1e-3f);
    EXPECT_EQ(body[0].colour, 0xffffffffu) << "paint white, alpha 255";
    // Front wheel 0 hangs (height - 50) below its point, below a body raised back by 15.
    const auto wheels = draws_of(t->front_wheel_model);
    ASSERT_EQ(wheels.size(), 2u);
    // At 120 the wheel is drawn 85 - 50 = 35 below its point, at 40 it is drawn 10 above it. The
    // body's raise is absent from the expected value: it must not lift the wheels.
    const float height = std::min(c.front[0], 85.0f);
    EXPECT_NEAR(wheels[0].matrix.m[3][1],
                body_y - t->ride_height + 15.0f + t->wheel_points[0].y - (height - 50.0f), 1e-3f);
  }
  EXPECT_EQ(draws_of(t->rear_wheel_model).size(), 6u) << "the six rear wheels";
}

TEST_F(truck_drawing, a_broken_wheel_of_the_players_truck_lies_at_its_detached_point) {
  car_truck_e* t = drawn_truck();
  t->player = true;
  t->wheel_damage[0].damage = 1.0f;
  t->wheel_damage[0].detached = {500.0f, 10.0f, 500.0f};
  t->draw();
  // Both front wheels share one model, so they are told apart by their drawing order: index 0 is
  // the broken wheel, index 1 the one still on its axle.
  const auto wheels = draws_of(t->front_wheel_model);
  ASSERT_EQ(wheels.size(), 2u) << "the broken one on the ground and the other on its axle";
  EXPECT_NEAR(wheels[0].matrix.m[3][0], 500.0f, 1e-3f);
  EXPECT_NEAR(wheels[0].matrix.m[3][1], 10.0f, 1e-3f);
  EXPECT_NEAR(wheels[1].matrix.m[3][0], t->geometry->position().x + t->wheel_points[1].x, 1e-3f);
}

// The brightness follows f, the cosine between the light's direction and the view from the camera
// to the flare: -1 when it shines straight at the camera, above 0 from behind, where no sprite is
// drawn. A light without direction skips this and is fully bright from everywhere.
TEST_F(truck_drawing, a_flare_is_drawn_as_bright_as_it_faces_the_camera) {
  car_truck_e* t = drawn_truck();
  auto* light = new car_light_t;
  light->set_count(1);
  light->offsets[0] = {0.0f, 0.0f, -200.0f};
  light->directions[0] = {0.0f, 0.0f, -1.0f};  // forward
  light->has_direction[0] = 1;
  light->subtype = car_light_head;
  t->models[1]->light = light;
  t->light_flags = car_light_head;
  const vec_t at = t->geometry->position();
  // The side camera is placed relative to the flare, which sits at z -200: the offset from it is
  // (4330.1, 0, -2500), 5000 long, so the cosine is 2500 / 5000 = 0.5 and the level 0.5 x 255 =
  // 127.
  struct case_t {
    const char* what;
    vec_t camera;
    bool directed;
    bool drawn;
    uint32_t level;
  } cases[] = {
      {"facing the camera ahead", at + vec_t{0.0f, 0.0f, -5000.0f}, true, true, 255},
      {"seen from behind", at + vec_t{0.0f, 0.0f, 5000.0f}, true, false, 0},
      {"seen from the side at 60 degrees", at + vec_t{4330.1f, 0.0f, -2700.0f}, true, true, 127},
      {"without direction, from behind", at + vec_t{0.0f, 0.0f, 5000.0f}, false, true, 255},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    host::render_records_clear();
    put_camera(c.camera);
    light->has_direction[0] = c.directed;
    t->draw();
    int sprites = 0;
    for (const host::render_record& r : host::render_records()) {
      if (r.kind != host::draw_kind::sprite) continue;
      ++sprites;
      // Opaque grey of level -f x 255 (the camera sits a little above the flare: 254 for 255).
      const uint32_t level = r.colour & 0xffu;
      // The level is read from the lowest byte and the whole colour rebuilt from it, so this fails
      // if the channels differ or alpha is not 255.
      EXPECT_EQ(r.colour, 0xff000000u | level << 16 | level << 8 | level);
      EXPECT_NEAR(static_cast<float>(level), static_cast<float>(c.level), 1.5f);
    }
    EXPECT_EQ(sprites, c.drawn ? 1 : 0);
  }
  // Lamps of another subtype, or of a wreck, stay dark.
  host::render_records_clear();
  // The camera stands ahead again and the last case left the light without a direction, so the
  // angle cannot be what keeps it dark.
  put_camera(at + vec_t{0.0f, 0.0f, -5000.0f});
  t->light_flags = car_light_brake;
  t->draw();
  // The flag matches the lamp again, which leaves the damage as the only reason for darkness. The
  // records are not cleared between the two draws, so the loop below checks both.
  t->light_flags = car_light_head;
  t->damage = 0.81f;
  t->draw();
  for (const host::render_record& r : host::render_records())
    EXPECT_NE(r.kind, host::draw_kind::sprite);
}

}  // namespace
}  // namespace vehicle_test
