// The vehicle entity bases: geometry binding, the listener as the physics process calls it, the
// actors' shared triangle, the per-frame handlers, and vehicle_e::on_contact by the owner code of
// the body that was hit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "vehicles/tests/vehicle_world.h"

namespace vehicle_test {
namespace {

// Sizes are full edge lengths. Half of the mover's 400 plus half of an obstacle 200 deep is 300,
// so an obstacle centred 301 ahead along -z leaves a gap of 1; the later offsets are built the
// same way.
constexpr vec_t mover_size{200.0f, 100.0f, 400.0f};
constexpr float mover_mass = 1000.0f;
constexpr vec_t mover_at{250.0f, 200.0f, 0.0f};  // over the floor's column of material 1

float length(const vec_t& v) { return std::sqrt(vec_len_sq(v)); }

// Inside a physics piece the body's next state is the one contacts work on.
void in_piece(box_vehicle_e& v, const vec_t& velocity) {
  // The velocity goes into the body's next state and into the geometry's state alike, so that the
  // two agree whichever of them the contact code reads. The flag then marks the next state as
  // filled in.
  v.body->next.linear_velocity = velocity;
  v.geometry->state.linear_velocity = velocity;
  v.body->force_flags |= rigid_body_t::force_next_valid;
}

// --- the listener as the physics process calls it -----------------------------------------------

TEST_F(vehicle_world, listener_flags_choose_pre_step_per_piece_and_add_forces_per_evaluation) {
  // The values 0 to 3 are all combinations of the two lowest flag bits, so each callback is also
  // seen to stay silent when its bit is off.
  for (uint32_t flags = 0; flags < 4; ++flags) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    box_vehicle_e* v = add_vehicle(mover_size, mover_mass, {0.0f, 800.0f, 0.0f});
    v->phys_listener_t::flags = flags;
    // Moving, so that every piece integrates (a resting body without forces is not evaluated).
    v->geometry->state.linear_velocity = {0.0f, -100.0f, 0.0f};
    v->body->next.linear_velocity = {0.0f, -100.0f, 0.0f};
    run(1, 0.05);  // pieces of 0.02, 0.02 and 0.01 s
    // & binds tighter than ?:, so this reads (flags & bit) ? 3 : 0, one call for each of the three
    // pieces of the frame.
    EXPECT_EQ(v->pre_steps, flags & phys_listener_t::flag_pre_step ? 3 : 0);
    EXPECT_EQ(v->force_evaluations, flags & phys_listener_t::flag_add_forces ? 3 : 0);
    // The next round puts its vehicle at the same spot, so this one has to be gone by then.
    remove_vehicle(v);
  }
}

TEST_F(vehicle_world, a_vehicle_dropped_on_the_floor_hears_of_its_contacts_through_its_item) {
  // The box is 100 high, so a centre at 60 leaves its underside 10 above the floor.
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, {-750.0f, 60.0f, -750.0f});
  v->phys_listener_t::flags = phys_listener_t::flag_pre_step;
  v->gravity = true;
  // Stops at the first frame that brought a contact; the limit of 50 frames is one second of
  // falling, so a contact that fails to come ends in the assertion below and not in an endless
  // loop.
  for (int frame = 0; frame < 50 && v->impact_count == 0; ++frame) run(1, 0.02);
  ASSERT_GT(v->impact_count, 0);
  const impact_t& first = v->impacts[0];
  // This has to hold before first.id may be used as a triangle of the floor in the lookup below.
  ASSERT_EQ(first.geo, &floor) << "contacts against the floor mesh come with its primitive";
  cd_primitive_t pri{};
  pri.id = first.id;
  pri.flags = cd_pri_material;
  floor.get_primitive(&pri, true);
  EXPECT_EQ(pri.material, floor_materials[0]) << "the road surface under x = -750";
  // Lying flat, the box has its centre at 50, so a limit of 40 allows the contacts 10 of sinking
  // in.
  EXPECT_GT(v->geometry->position().y, 40.0f) << "the contacts hold it above the floor";
}

// --- owner codes of the body hit ------------------------------------------------------------

struct code_case_t {
  const char* what;
  // When false, the geometry's owner pointer is cleared after the obstacle is made, so the code
  // cannot be reached through the geometry.
  bool owned;
  int32_t code;
  // Whether the body that was hit is expected to take its share of the impulse; the mover's own
  // share is the same in every case.
  bool other_pushed;
};

// A cube standing on one corner, 1 cm above the top face of a box under it: one contact, on the
// line through both centres, so that the impulses are plain numbers.
struct corner_drop_t {
  // Turns the corner (-1, -1, -1) straight down. The axis is horizontal and at right angles to
  // that diagonal, and 54.7356 degrees is the angle between a cube's diagonal and its edge. Turned
  // the right way, the corner's y becomes -1.732; turned the wrong way it becomes +0.577, which
  // fails the -1.7 limit and selects the opposite angle. The result therefore does not depend on
  // the sense of rotation that about() uses.
  static quat_t corner_down() {
    const vec_t corner{-1.0f, -1.0f, -1.0f};
    quat_t q = about({-1.0f, 0.0f, 1.0f}, 54.735610f);
    if (quat_rotate(q, corner).y > -1.7f) q = about({-1.0f, 0.0f, 1.0f}, -54.735610f);
    return q;
  }
  // 50 times the square root of 3: the height of the cube's centre above a face that its lowest
  // corner just touches.
  static constexpr float half_diagonal = 86.60254f;  // of a 100 cm cube
};

TEST_F(vehicle_world, the_owner_code_of_a_body_decides_who_takes_the_impulse) {
  // Checks the premise first: if the corner did not point straight down, the contact would miss
  // the line through the centres and part of the impulse would turn into spin.
  ASSERT_NEAR(quat_rotate(corner_drop_t::corner_down(), {-1, -1, -1}).y, -std::sqrt(3.0f), 1e-4f);
  const code_case_t cases[] = {
      {"plain entity", true, owner_code_default, true},
      {"traffic car slot 5", true, 5, true},
      {"traffic trailer", true, owner_code_traffic_trailer, true},
      {"player's truck", true, owner_code_player, true},
      {"ground", true, owner_code_ground, true},
      {"driver's truck in slot 0", true, 0, false},
      {"fixed sign", true, owner_code_sign_fixed, false},
      {"no owner reference", false, 0, false},
  };
  for (const code_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The box's top face is at 500 + 50 = 550. The mover's centre goes to 550 + 86.6 + 1, directly
    // over the box's centre, which leaves its lowest corner 1 above the face.
    const vec_t base{250.0f, 500.0f, 0.0f};
    obstacle_t& other = add_obstacle({300.0f, 100.0f, 300.0f}, 1000.0f, base, c.code);
    if (!c.owned) other.geo->owner = nullptr;
    // Put to rest by hand, so that the last check can tell a body woken by the push from one left
    // alone.
    other.body->state_flags |= rigid_body_t::state_resting;
    box_vehicle_e* v =
        add_vehicle({100.0f, 100.0f, 100.0f}, mover_mass,
                    base + vec_t{0.0f, 50.0f + corner_drop_t::half_diagonal + 1.0f, 0.0f},
                    corner_drop_t::corner_down());
    in_piece(*v, {0.0f, -500.0f, 0.0f});
    // The 7 is an arbitrary primitive id; it must come out again in the recorded impact.
    const cd_hit_t hit = hit_on(*v, *other.geo, 7);
    // The second argument is the side of the hit being told. 1 is the mover's; with 0 on_contact
    // does nothing.
    v->on_contact(&hit, 1);

    ASSERT_EQ(v->impact_count, 1);
    EXPECT_EQ(v->impacts[0].geo, other.geo);
    EXPECT_EQ(v->impacts[0].id, 7u);
    EXPECT_TRUE(v->contact);
    // J = 500 / (1/1000 + 1/1000) = 250000 up: the mover takes 0.7 J ...
    EXPECT_NEAR(v->body->next.linear_velocity.y, -500.0f + 175.0f, 0.05f);
    // ... and the other -1.5 J, or nothing.
    const vec_t other_velocity = other.body->working_state().linear_velocity;
    // 1.5 x 250000 / 1000 = 375 downwards. That impulse lies far above the lower limit of 30000,
    // so the limit plays no part here.
    EXPECT_NEAR(other_velocity.y, c.other_pushed ? -375.0f : 0.0f, 0.05f);
    EXPECT_EQ((other.body->state_flags & rigid_body_t::state_resting) != 0, !c.other_pushed)
        << "woken when pushed";
    remove_vehicle(v);
  }
}

// The lower limit holds for the body that was hit, not for the mover, whose share is still worked
// out from the real impulse.
TEST_F(vehicle_world, a_small_impulse_on_another_body_is_raised_to_30000) {
  const vec_t base{250.0f, 500.0f, 0.0f};
  obstacle_t& other = add_obstacle({300.0f, 100.0f, 300.0f}, 1000.0f, base, owner_code_default);
  box_vehicle_e* v =
      add_vehicle({100.0f, 100.0f, 100.0f}, mover_mass,
                  base + vec_t{0.0f, 50.0f + corner_drop_t::half_diagonal + 1.0f, 0.0f},
                  corner_drop_t::corner_down());
  in_piece(*v, {0.0f, -20.0f, 0.0f});  // J = 10000
  const cd_hit_t hit = hit_on(*v, *other.geo);
  v->on_contact(&hit, 1);
  // 0.7 x 10000 / 1000 = 7; had the raised impulse been used, it would be 21.
  EXPECT_NEAR(v->body->next.linear_velocity.y, -20.0f + 7.0f, 0.01f);
  // The impulse is raised to 30000 before the factor 1.5 is applied, which gives 45 downwards.
  // Without the limit it would be 15.
  EXPECT_NEAR(other.body->working_state().linear_velocity.y, -1.5f * 30000.0f / 1000.0f, 0.01f);
}

TEST_F(vehicle_world, another_vehicle_only_slows_the_mover) {
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  obstacle_t& other = add_obstacle({200.0f, 100.0f, 200.0f}, 1000.0f,
                                   mover_at + vec_t{0.0f, 0.0f, -301.0f}, owner_code_vehicle);
  in_piece(*v, {0.0f, 0.0f, -1000.0f});
  const cd_hit_t hit = hit_on(*v, *other.geo);
  // The same hit is reported twice, and each report takes a tenth of the speed that is left: 1000
  // to 900, then 900 to 810. The slowing thus grows with the number of reports and does not depend
  // on the masses.
  for (float expected : {-900.0f, -810.0f}) {
    v->on_contact(&hit, 1);
    EXPECT_FLOAT_EQ(v->body->next.linear_velocity.z, expected) << "10 % per contact report";
  }
  EXPECT_EQ(v->geometry->state.angular_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(other.body->working_state().linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  // Each report still reaches take_impact once, but with an empty contact that names no geometry,
  // so the receiver has to cope with a null geo.
  ASSERT_EQ(v->impact_count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v->impacts[i].geo, nullptr) << "an empty contact";
    EXPECT_EQ(v->impacts[i].id, 0u);
    EXPECT_EQ(v->impacts[i].contact.from_vertex, 0);
  }
  // Unlike the other kinds of body, another vehicle leaves the contact flag unset.
  EXPECT_FALSE(v->contact);
}

TEST_F(vehicle_world, the_police_beside_the_road_tickets_the_player_and_is_then_a_normal_contact) {
  // The round without an avatar comes first because the loop does not take the avatar away again.
  for (const bool with_avatar : {false, true}) {
    SCOPED_TRACE(with_avatar ? "with the player's truck" : "without a player's truck");
    ticket_truck_e* truck = with_avatar ? &add_avatar() : nullptr;
    // The mover is not the player's truck (a trailer, say): the avatar is ticketed all the same.
    box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
    obstacle_t& police = add_obstacle({200.0f, 100.0f, 200.0f}, 1500.0f,
                                      mover_at + vec_t{0.0f, 0.0f, -301.0f}, owner_code_police);
    in_piece(*v, {0.0f, 0.0f, -1000.0f});
    const cd_hit_t hit = hit_on(*v, *police.geo);
    v->on_contact(&hit, 1);
    if (truck) {
      // Comparing the whole list also catches a second ticket from the same report.
      EXPECT_EQ(truck->tickets, (std::vector<ticket_truck_e::ticket_t>{{120, -1}}));
    }
    EXPECT_TRUE(v->contact);
    // Two flat faces meet here and may touch in several points, so neither the number of contacts
    // nor the exact speeds are fixed. The checks below ask for directions: the mover is slowed and
    // the police car is pushed along -z.
    ASSERT_GT(v->impact_count, 0);
    EXPECT_EQ(v->impacts[0].geo, police.geo);
    EXPECT_GT(v->body->next.linear_velocity.z, -1000.0f);
    EXPECT_LT(police.body->working_state().linear_velocity.z, 0.0f);
    remove_vehicle(v);
  }
}

TEST_F(vehicle_world, a_static_mesh_gives_the_mover_seven_tenths_of_the_impulse) {
  // One corner straight down, 1 cm above the floor: the only contact, under the centre.
  const vec_t at{-300.0f, corner_drop_t::half_diagonal + 1.0f, 100.0f};  // inside one triangle
  // The hit has to name the floor triangle it concerns, so the one below the cube's corner is
  // looked up first.
  const uint32_t below = floor_triangle_below({at.x, 0.0f, at.z});
  box_vehicle_e* v =
      add_vehicle({100.0f, 100.0f, 100.0f}, mover_mass, at, corner_drop_t::corner_down());
  in_piece(*v, {0.0f, -500.0f, 0.0f});
  const cd_hit_t hit = hit_on(*v, floor, below);
  v->on_contact(&hit, 1);

  ASSERT_EQ(v->impact_count, 1);
  EXPECT_EQ(v->impacts[0].geo, &floor);
  EXPECT_EQ(v->impacts[0].id, below);
  EXPECT_EQ(v->penetrations, 1) << "found from a vertex of the mover";
  // The full impulse would stop the corner: 500 x mass. The mover takes 0.7 of it.
  const vec_t& velocity = v->body->next.linear_velocity;
  // The floor adds no inverse mass, so the full impulse is 500 x 1000 = 500000. Seven tenths of it
  // change the speed by 350 and leave -150: the mover is still going down after one report.
  EXPECT_NEAR(velocity.y, -500.0f + 0.7f * 500.0f, 0.05f);
  EXPECT_NEAR(velocity.x, 0.0f, 0.05f);
  EXPECT_NEAR(velocity.z, 0.0f, 0.05f);
  EXPECT_NEAR(length(v->body->next.angular_velocity), 0.0f, 1e-4f) << "the push is central";
  EXPECT_TRUE(v->contact);
}

// A contact whose sides already move apart gives no impulse: it would pull the mover back onto
// the surface (a truck wedged on an edge was held there by such pulls).
TEST_F(vehicle_world, a_contact_moving_apart_takes_no_impulse) {
  const vec_t at{-300.0f, corner_drop_t::half_diagonal + 1.0f, 100.0f};
  const uint32_t below = floor_triangle_below({at.x, 0.0f, at.z});
  box_vehicle_e* v =
      add_vehicle({100.0f, 100.0f, 100.0f}, mover_mass, at, corner_drop_t::corner_down());
  // The sideways 30 is there so that a change across the contact would show as well as one along
  // it. The checks ask for exact equality because nothing may be applied at all.
  in_piece(*v, {30.0f, 500.0f, 0.0f});  // leaving the floor
  const cd_hit_t hit = hit_on(*v, floor, below);
  v->on_contact(&hit, 1);
  ASSERT_EQ(v->impact_count, 1) << "the contact is still handed to the deformation";
  EXPECT_EQ(v->body->next.linear_velocity, (vec_t{30.0f, 500.0f, 0.0f}));
  EXPECT_EQ(v->body->next.angular_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(v->contact);
}

TEST_F(vehicle_world, no_contact_within_reach_still_counts_as_a_contact) {
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  // The half depths are 200 + 25 = 225, so a centre 240 ahead leaves a gap of 15, too far for a
  // contact point. The hit is reported all the same, and take_impact gets one empty contact.
  obstacle_t& wall =
      add_obstacle({400.0f, 300.0f, 50.0f}, 0.0f, mover_at + vec_t{0.0f, 0.0f, -240.0f}, -1);
  in_piece(*v, {0.0f, 0.0f, -1000.0f});
  const cd_hit_t hit = hit_on(*v, *wall.geo);
  v->on_contact(&hit, 1);
  EXPECT_TRUE(v->contact);
  ASSERT_EQ(v->impact_count, 1);
  EXPECT_EQ(v->impacts[0].geo, nullptr);
  EXPECT_EQ(v->body->next.linear_velocity, (vec_t{0.0f, 0.0f, -1000.0f}));
}

// The police code and an avatar are chosen so that every effect would show if side 0 were handled:
// a ticket, an impact, the contact flag and a change of speed on either body.
TEST_F(vehicle_world, a_contact_reported_to_the_hit_side_changes_nothing) {
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  obstacle_t& other = add_obstacle({200.0f, 100.0f, 200.0f}, 1000.0f,
                                   mover_at + vec_t{0.0f, 0.0f, -301.0f}, owner_code_police);
  ticket_truck_e& truck = add_avatar();
  in_piece(*v, {0.0f, 0.0f, -1000.0f});
  const cd_hit_t hit = hit_on(*v, *other.geo);
  v->on_contact(&hit, 0);
  EXPECT_EQ(v->impact_count, 0);
  EXPECT_FALSE(v->contact);
  EXPECT_TRUE(truck.tickets.empty());
  EXPECT_EQ(v->body->next.linear_velocity, (vec_t{0.0f, 0.0f, -1000.0f}));
  EXPECT_EQ(other.body->working_state().linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
}

// With both inverse masses at 0 the usual quotient, speed over the sum of the inverse masses,
// would divide by 0. The exact comparisons below would also catch an infinite or undefined speed.
TEST_F(vehicle_world, two_immovable_sides_exchange_no_impulse) {
  box_vehicle_e* v = add_vehicle(mover_size, 0.0f, mover_at);  // logged as immovable
  // The same wall as for a contact out of reach, but at 226, so the gap is 1 and contact points
  // are found.
  obstacle_t& wall =
      add_obstacle({400.0f, 300.0f, 50.0f}, 0.0f, mover_at + vec_t{0.0f, 0.0f, -226.0f}, -1);
  in_piece(*v, {0.0f, 0.0f, -1000.0f});
  const cd_hit_t hit = hit_on(*v, *wall.geo);
  v->on_contact(&hit, 1);
  EXPECT_GT(v->impact_count, 0) << "the contacts still reach take_impact";
  EXPECT_EQ(v->body->next.linear_velocity, (vec_t{0.0f, 0.0f, -1000.0f}));
  EXPECT_EQ(v->body->next.angular_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(v->contact);
}

// --- sign bodies --------------------------------------------------------------------------------

struct knock_t {
  // The values are copied out because the mover is removed before knock() returns.
  vec_t sign_velocity;
  vec_t mover_velocity;
  float hit_time;
  // False once the knock has woken the sign; knock() puts it to rest beforehand.
  bool resting;
  int impacts;
};

class sign_knock : public vehicle_world {
 protected:
  // The mover drives at 1000 cm/s along -z into a light sign standing `gap` cm ahead; both may
  // be turned about y by quarter turns.
  knock_t knock(double dt, float gap, float mover_turn = 0.0f, float sign_turn = 0.0f) {
    // The frame time matters although no frame is run: the upward part of the knock is scaled by
    // it.
    world.frame_time = dt;
    // A clock value other than 0, so that a hit time taken from it can be told from the untouched
    // 0.
    world.running_time = 42.5;
    const quat_t mover_q = about({0.0f, 1.0f, 0.0f}, mover_turn);
    const quat_t sign_q = about({0.0f, 1.0f, 0.0f}, sign_turn);
    box_vehicle_e* v = add_vehicle({200.0f, 100.0f, 200.0f}, mover_mass, mover_at, mover_q);
    // Square footprints, turned in quarters: the faces stay across z.
    const float reach = 100.0f + 10.0f + gap;
    // For a gap of 1 the reach is 100 + 10 + 1 = 111, half of the mover's 200 plus half of the
    // sign's 20 plus the gap.
    obstacle_t& sign = add_obstacle({20.0f, 200.0f, 20.0f}, 50.0f,
                                    mover_at + vec_t{0.0f, 0.0f, -reach}, owner_code_sign, sign_q);
    sign.body->state_flags |= rigid_body_t::state_resting;
    in_piece(*v, {0.0f, 0.0f, -1000.0f});
    const cd_hit_t hit = hit_on(*v, *sign.geo);
    v->on_contact(&hit, 1);
    knock_t out{sign.body->working_state().linear_velocity, v->body->next.linear_velocity,
                sign.owner.hit_time, (sign.body->state_flags & rigid_body_t::state_resting) != 0,
                v->impact_count};
    remove_vehicle(v);
    return out;
  }
};

TEST_F(sign_knock, a_knocked_sign_flies_off_upwards_more_with_a_longer_frame) {
  const knock_t short_frame = knock(0.02, 1.0f);
  const knock_t long_frame = knock(0.05, 1.0f);
  for (const knock_t& k : {short_frame, long_frame}) {
    // Speed times the mass of 50 is the impulse. It must be at least 3 x 30000 = 90000, a speed of
    // 1800 cm/s, less 1 for rounding.
    EXPECT_GE(length(k.sign_velocity) * 50.0f, 3.0f * 30000.0f - 1.0f);
    EXPECT_LT(k.sign_velocity.z, 0.0f) << "away from the mover";
    EXPECT_EQ(k.mover_velocity, (vec_t{0.0f, 0.0f, -1000.0f})) << "the mover is not slowed";
    EXPECT_FLOAT_EQ(k.hit_time, 42.5f) << "the process clock";
    EXPECT_FALSE(k.resting);
    EXPECT_EQ(k.impacts, 1) << "one empty take_impact";
  }
  EXPECT_GT(short_frame.sign_velocity.y, 0.0f);
  // 3 x dt x 300000 upwards on 50 mass units: 0.03 s more give 540 cm/s more.
  EXPECT_NEAR(long_frame.sign_velocity.y - short_frame.sign_velocity.y, 540.0f, 1.0f);
}

TEST_F(sign_knock, the_knock_points_from_the_mover_to_the_sign_also_when_both_are_turned) {
  // Quarter turns leave the gap as it is but swap the bodies' own x and z axes. A direction left
  // in a body's own frame would come out along x and fail the check below.
  for (const auto& [mover_turn, sign_turn] : {std::pair{90.0f, 90.0f}, std::pair{-90.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << "turns " << mover_turn << ", " << sign_turn);
    const knock_t k = knock(0.02, 1.0f, mover_turn, sign_turn);
    // The upward part is dropped because the sign is also thrown up; only the heading on the
    // ground is compared.
    const vec_t flat{k.sign_velocity.x, 0.0f, k.sign_velocity.z};
    ASSERT_GT(length(flat), 0.0f);
    // The quotient is the cosine of the angle to -z, so 0.99 allows about 8 degrees. The assertion
    // above keeps it from dividing by 0.
    EXPECT_GT(-flat.z / length(flat), 0.99f) << "straight away from the mover along -z";
  }
}

TEST_F(sign_knock, closest_points_that_coincide_give_no_direction_and_no_knock) {
  world.running_time = 42.5;
  // A cube's corner resting exactly on the top face of a sign body.
  const vec_t base{250.0f, 500.0f, 0.0f};
  obstacle_t& sign = add_obstacle({300.0f, 100.0f, 300.0f}, 50.0f, base, owner_code_sign);
  sign.body->state_flags |= rigid_body_t::state_resting;
  // No extra 1 in the height this time: the corner lies on the face, the two closest points are
  // the same, and their difference has no direction that could be normalised.
  box_vehicle_e* v = add_vehicle({100.0f, 100.0f, 100.0f}, mover_mass,
                                 base + vec_t{0.0f, 50.0f + corner_drop_t::half_diagonal, 0.0f},
                                 corner_drop_t::corner_down());
  in_piece(*v, {0.0f, 0.0f, -1000.0f});
  const cd_hit_t hit = hit_on(*v, *sign.geo);
  v->on_contact(&hit, 1);
  EXPECT_EQ(sign.body->working_state().linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(sign.body->working_state().angular_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  // The sign does not count as hit: its time stays at 0 although the clock stands at 42.5, and it
  // goes on resting.
  EXPECT_FLOAT_EQ(sign.owner.hit_time, 0.0f);
  EXPECT_TRUE(sign.body->state_flags & rigid_body_t::state_resting);
  EXPECT_EQ(v->impact_count, 1);
  EXPECT_EQ(v->body->next.linear_velocity, (vec_t{0.0f, 0.0f, -1000.0f}));
}

// --- bases ---------------------------------------------------------------------------------------

TEST_F(vehicle_world, impact_damping_of_plain_entities_and_none_for_actors) {
  world.frame_time = 0.05;
  // Made outside the fixture, so it needs its process set by hand, which is where the frame time
  // comes from, and it is deleted at the end.
  auto* plain = new phys_entity_e;
  plain->process = &world;
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  vec_t linear{100.0f, -200.0f, 0.0f}, angular{0.0f, 2.0f, 0.0f};
  EXPECT_TRUE(plain->on_impact(0, &linear, &angular, nullptr));
  // The factor is 1 - 0.05 x 0.7 = 0.965, so -200 becomes -193 and the spin of 2 becomes 1.93.
  EXPECT_FLOAT_EQ(linear.y, -200.0f * (1.0f - 0.05f * 0.7f));
  EXPECT_FLOAT_EQ(angular.y, 2.0f * (1.0f - 0.05f * 0.7f));
  vec_t kept = linear;
  // Actors return false and leave both vectors as they were; kept holds the values already damped
  // by the first call.
  EXPECT_FALSE(v->on_impact(0, &linear, &angular, nullptr));
  EXPECT_EQ(linear, kept);
  EXPECT_FALSE(plain->user_clip(&linear, nullptr));
  delete plain;
}

TEST_F(vehicle_world, binding_points_the_geometry_at_the_entity_and_its_listener) {
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  // The owner code and the speed are spoiled first, so that the checks can see bind_geometry reset
  // them.
  v->owner.code = owner_code_player;
  v->geometry->state.linear_velocity = {5.0f, 0.0f, 0.0f};
  v->bind_geometry();
  EXPECT_EQ(v->owner.code, owner_code_default);
  EXPECT_EQ(v->geometry->owner, &v->owner);
  EXPECT_EQ(v->geometry->owner_item, v->item);
  EXPECT_EQ(v->owner.item, v->item);
  // The listener is a base inside the vehicle and may lie at another address than the object
  // itself, hence the cast before the pointers are compared. The get is paired with the release
  // that follows.
  EXPECT_EQ(phys_listener_get(v->geometry), static_cast<phys_listener_t*>(v));
  phys_listener_release(v->geometry);
  EXPECT_EQ(v->geometry->body, v->body) << "the actor attaches its body";
  EXPECT_EQ(v->geometry->state.linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  // The entity hands out the address of the geometry's own position, not of a copy, so the pointer
  // follows the body but must not outlive the geometry.
  EXPECT_EQ(v->get_position_ptr(), &v->geometry->state.position);
}

TEST_F(vehicle_world, without_a_geometry_there_is_no_position_and_a_log_line) {
  auto* bare = new phys_entity_e;
  EXPECT_EQ(bare->get_position_ptr(), nullptr);
  EXPECT_TRUE(host::log_contains("has no collision geometry"));
  bare->bind_geometry();  // nothing to bind
  EXPECT_EQ(bare->owner.code, owner_code_default);
  delete bare;
}

TEST_F(vehicle_world, the_shared_triangle_lives_from_the_first_actor_to_the_last) {
  // The triangle is shared by all actors, so this also requires that no initialised actor is left
  // over from before.
  EXPECT_EQ(phys_actor_e::shared_triangle(), nullptr);
  box_vehicle_e* first = add_vehicle(mover_size, mover_mass, mover_at);
  cd_polyhedron_t* triangle = phys_actor_e::shared_triangle();
  ASSERT_NE(triangle, nullptr);
  EXPECT_TRUE(triangle->ready()) << "closed from both sides";
  EXPECT_EQ(triangle->faces().size(), 2u);
  box_vehicle_e* second = add_vehicle(mover_size, mover_mass, mover_at + vec_t{0, 500, 0});
  // If this call were counted, the number would stand at 1 after both vehicles are gone and the
  // triangle would not be released.
  second->init(0);  // a repeated level 0 counts once
  EXPECT_EQ(phys_actor_e::instance_count(), 2);
  remove_vehicle(first);
  EXPECT_EQ(phys_actor_e::shared_triangle(), triangle);
  remove_vehicle(second);
  EXPECT_EQ(phys_actor_e::instance_count(), 0);
  EXPECT_EQ(phys_actor_e::shared_triangle(), nullptr);
}

TEST_F(vehicle_world, a_moved_vehicle_points_its_geometry_at_its_new_owner_reference) {
  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  // The host moves an entity as bytes and tells it the distance.
  void* block = eng::mem_sys_alloc(sizeof(box_vehicle_e));
  // After the byte copy the geometry still points at the owner reference inside the old object;
  // mem_move has to redirect it by the distance, new address minus old.
  std::memcpy(block, static_cast<void*>(v), sizeof(box_vehicle_e));
  auto* moved = static_cast<box_vehicle_e*>(block);
  moved->mem_move(reinterpret_cast<char*>(moved) - reinterpret_cast<char*>(v));
  EXPECT_EQ(moved->geometry->owner, &moved->owner);
  EXPECT_EQ(moved->geometry->listener_offset, v->listener_offset());
  // Back, so that the fixture takes down the object it made.
  v->mem_move(reinterpret_cast<char*>(v) - reinterpret_cast<char*>(moved));
  EXPECT_EQ(v->geometry->owner, &v->owner);
  // The memory is freed without running a destructor: the copy shares its item, body and geometry
  // with v, and the fixture takes those down once through v.
  eng::mem_sys_free(block);
}

TEST_F(vehicle_world, handlers_of_actors_and_vehicles) {
  world.frame_time = 0.5;
  auto* actor = new phys_actor_e;
  actor->process = &world;
  // A plain actor takes a null hit, since it just notes that it was hit and starts its timer.
  actor->on_contact(nullptr, 1);
  EXPECT_TRUE(actor->hit);
  // At 0.5 s a frame the timer goes from 2.0 through 1.5, 1.0 and 0.5 to 0. Zero still counts as
  // hit; the flag goes once a handler finds the timer below 0.
  for (int i = 0; i < 4; ++i) actor->handler();  // 2.0 s: the timer reaches 0
  EXPECT_TRUE(actor->hit);
  actor->handler();  // below 0 now
  actor->handler();
  EXPECT_FALSE(actor->hit);
  delete actor;

  box_vehicle_e* v = add_vehicle(mover_size, mover_mass, mover_at);
  // Set by hand to show that the vehicle's handler clears the contact state each frame; contacts
  // reported later start from a clean count.
  v->contact = true;
  v->penetrations = 2;
  EXPECT_FALSE(v->user_clip(nullptr, nullptr)) << "no move is cancelled";
  v->body->set_position({1.0f, 2.0f, 3.0f});
  v->handler();
  EXPECT_FALSE(v->contact);
  EXPECT_EQ(v->penetrations, 0);
  EXPECT_NE(v->placement.current_position, (vec_t{1.0f, 2.0f, 3.0f}))
      << "a vehicle's handler copies no position";
  // The qualified name calls the actor's handler directly, past the vehicle's override, and that
  // one does copy the body's position into the placement.
  v->phys_actor_e::handler();
  EXPECT_EQ(v->placement.current_position, (vec_t{1.0f, 2.0f, 3.0f}));
  EXPECT_FALSE(v->moved);
}

}  // namespace
}  // namespace vehicle_test
