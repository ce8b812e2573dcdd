// The player's truck against a lorry of the traffic in a tavenor session.
//
// A glancing blow: the truck at 50 km/h passes a lorry that stands in its way with their sides
// overlapping by a few tens of centimetres. It deflects the truck: it slows and turns by what the
// contact gives, and drives on; it is not stopped dead.
//
// A wreck the truck was left inside: set down in a wrecked lorry's body (front, side or rear), the
// truck drives out of it, forwards or backwards, as it drives anywhere; driven into it, it goes no
// deeper, and a wreck it only touches it does not pass through. A truck driven at a wreck stops
// at its box as at a wall, and backs away; a fresh wreck rests on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"

namespace vehicle_test {
namespace {

constexpr float frame_dt = 0.02f;
constexpr float truck_speed = 1389.0f;      // cm/s: 50 km/h
constexpr float lorry_half_width = 120.0f;  // the traffic's lorry type (traffic_driver_type)
constexpr int glance_time = 25;  // frames after the first touch that the speed is watched
constexpr float truck_half_width = 125.0f;  // the "basic" make's base (its bb0 and bb1 bones)

// The session with the player's truck and the traffic at hand, and a lorry to stand in its way.
class lorry_scene : public vehicle_session, public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    seed = GetParam();
    vehicle_session::SetUp();
    run(200);  // past the start-up hold
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    t = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->core(), nullptr);
    ASSERT_GT(t->core()->type_count(), traffic_driver_type);
  }

  // A lorry (or a car of `type`) of the traffic standing in the forward lane of road 2, half way
  // along; its slot.
  int32_t stand_lorry(uint8_t type = traffic_driver_type) {
    traffic_core_t& core = *t->core();
    constexpr int32_t edge = 2;
    const int32_t road = core.find_road(ctrl->map.edges[edge].road_number);
    EXPECT_GE(road, 0);
    EXPECT_GT(core.free_top, 0);
    if (road < 0 || core.free_top <= 0) return -1;
    const int32_t slot = core.free_stack[--core.free_top];
    core.active[core.active_count++] = slot;
    traffic_car_t& car = core.cars[slot];
    car.type = type;
    EXPECT_TRUE(ctrl->place_car(car, edge, true, 0.5f, 0.0f, 1.0f, -1));
    car.road_index = car.spawn_road = road;
    car.driver_state = 1;
    ++core.roads[road].car_count;
    EXPECT_TRUE(core.insert_car(edge, road, slot, 1, true));
    return slot;
  }

  car_player_e* truck = nullptr;
  traffic_e* t = nullptr;
};

class truck_glance : public lorry_scene {};

struct glance_case_t {
  const char* what;
  float side;     // +1: the lorry passes on the truck's left, -1 on its right
  float overlap;  // cm the sides overlap across the truck's way
};

// The truck comes on along the lorry's heading from 9 m behind it, coasting, and runs along its
// side. The speed lost in any two frames stays below 50 m/s2 (a blocked move cut it from 50 to
// 5 km/h within two frames, about 300 m/s2, and the truck stood), the truck turns at no more than
// 60 degrees a second, and half a second after the first touch it still has half the speed it
// touched with.
TEST_P(truck_glance, a_glancing_blow_off_a_standing_lorry_deflects_the_truck) {
  const glance_case_t cases[] = {
      {"lorry on the left, 30 cm over", 1.0f, 30.0f},
      {"lorry on the left, 60 cm over", 1.0f, 60.0f},
      {"lorry on the right, 40 cm over", -1.0f, 40.0f},
  };
  traffic_core_t& core = *t->core();
  for (const glance_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t slot = stand_lorry();
    ASSERT_GE(slot, 0);
    traffic_car_t& lorry = core.cars[slot];
    const vec_t dir = vec_normalise(vec_t{lorry.direction.x, 0.0f, lorry.direction.z});
    const vec_t left{dir.z, 0.0f, -dir.x};
    quat_t heading;
    heading.set_cartes(dir);
    const float across = truck_half_width + lorry_half_width - c.overlap;
    const vec_t start = lorry.position - dir * 900.0f - left * (c.side * across);
    truck->set_pose(start + vec_t{0.0f, 120.0f, 0.0f}, heading);
    truck->motion()->linear_velocity = dir * truck_speed;
    truck->motion()->angular_velocity = {0.0f, 0.0f, 0.0f};
    float before[2] = {truck_speed, truck_speed};
    float worst_drop = 0.0f, worst_turn = 0.0f, at_touch = 0.0f, slowest = truck_speed;
    int touched_at = -1;
    for (int n = 0; n < 100; ++n) {
      lorry.speed = 0.0f;
      run(1, frame_dt);
      const body_state_t* m = truck->motion();
      const float speed = vec_len(vec_t{m->linear_velocity.x, 0.0f, m->linear_velocity.z});
      worst_drop = std::max(worst_drop, (before[0] - speed) / 100.0f / (2.0f * frame_dt));
      before[0] = before[1];
      before[1] = speed;
      if (touched_at < 0 && (lorry.flags & traffic_car_wreck)) {
        touched_at = n;
        at_touch = before[0];
      }
      if (touched_at >= 0) {
        worst_turn = std::max(worst_turn, std::fabs(m->angular_velocity.y) * 57.29578f);
        if (n - touched_at <= glance_time) slowest = std::min(slowest, speed);
      }
    }
    if (std::getenv("VK_GLANCE_FIGURES"))
      std::printf("%s, seed %u: %.1f m/s2, %.1f deg/s, %.1f m/s at the touch, %.1f after\n", c.what,
                  seed, worst_drop, worst_turn, at_touch / 100.0f, slowest / 100.0f);
    EXPECT_GE(touched_at, 0) << "the truck did not touch the lorry";
    EXPECT_LT(worst_drop, 50.0f) << "m/s2 over two frames";
    EXPECT_LT(worst_turn, 60.0f) << "degrees a second";
    EXPECT_GT(slowest, 0.5f * at_touch) << "cm/s, " << at_touch << " at the touch";
    core.take_out_of_play(slot);
  }
}

INSTANTIATE_TEST_SUITE_P(sessions, truck_glance, testing::Values(3u, 7u, 11u));

class rig_seen : public lorry_scene {};

// The traffic is told the truck's whole body each frame, not only its axles: its nose ahead of the
// front axle and the end of its chassis behind the rear axle (the truck alone: the rig ends there
// too), all on the truck's middle line.
TEST_P(rig_seen, the_traffic_sees_the_players_truck_from_its_nose_to_its_chassis_end) {
  run(5);
  const traffic_core_t& core = *t->core();
  ASSERT_TRUE(core.player_ends_known);
  const vec_t front = core.player_points[0], rear = core.player_points[1];
  const vec_t axis = vec_normalise(front - rear);
  const float nose = vec_dot(core.player_ends[0] - front, axis);
  const float overhang = vec_dot(rear - core.player_ends[1], axis);
  if (std::getenv("VK_WRECK_FIGURES"))
    std::printf("seed %u: nose %.0f cm ahead of the front axle, chassis %.0f cm behind the rear\n",
                seed, nose, overhang);
  EXPECT_GT(nose, 30.0f) << "cm ahead of the front axle";
  EXPECT_LT(nose, 300.0f);
  EXPECT_GT(overhang, 30.0f) << "cm behind the rear axle";
  EXPECT_LT(overhang, 500.0f);
  EXPECT_LT(vec_len(core.player_ends[2] - core.player_ends[1]), 1.0f) << "no trailer";
  for (const vec_t& end : core.player_ends) {
    const vec_t off = end - rear;
    EXPECT_LT(vec_len(off - axis * vec_dot(off, axis)), 50.0f) << "cm off the middle line";
  }
}

INSTANTIATE_TEST_SUITE_P(sessions, rig_seen, testing::Values(3u));

// --- a truck left inside a wreck -----------------------------------------------------------------

constexpr int impulse_forward = 100, impulse_backward = 101;

// Where a geometry's boxes reach along a unit axis, from its position.
struct reach_t {
  float least = 1e30f;
  float most = -1e30f;
};

reach_t reach_along(cd_geo_t* geo, const vec_t& axis) {
  reach_t r;
  const auto add = [&](cd_geo_t* g) {
    if (!g || g->kind != cd_kind_box) return;
    for (int i = 0; i < 8; ++i) {
      const float d = vec_dot(static_cast<cd_geo_box_t*>(g)->corners()[i], axis);
      r.least = std::min(r.least, d);
      r.most = std::max(r.most, d);
    }
  };
  add(geo);
  if (geo && geo->kind == cd_kind_compound) {
    const auto* compound = static_cast<cd_geo_compound_t*>(geo);
    for (int i = 0; i < compound->child_count(); ++i) add(compound->child(i));
  }
  return r;
}

enum class wreck_side_t { front, side, rear };

struct wreck_case_t {
  const char* what;
  wreck_side_t side;  // front: the truck's nose in the wreck's tail; side: the truck's right side
                      // in its left side, its middle level with the wreck's nose; rear: the
                      // truck's tail in its nose
  float overlap;      // cm
  int impulse;        // held: forward or backward
  bool out;           // the way out (else the way in)
};

// A wrecked lorry standing in its lane, and the road kept clear of other cars around it.
class wreck_scene : public lorry_scene {
 protected:
  // Whether the truck moved `reach` cm further along `way` would reach into the wreck.
  bool within(float reach, const vec_t& way) const {
    cd_geo_t* wreck = t->car_geometry(slot);
    cd_geo_t* own = truck->geometry;
    const vec_t offset = own->position() + way * reach - wreck->position();
    return cd_geo_penetration(own, offset, own->orientation(), wreck) > 0.0f;
  }
  // How deep the truck reaches into the wreck (cm).
  float depth() const {
    cd_geo_t* wreck = t->car_geometry(slot);
    cd_geo_t* own = truck->geometry;
    return cd_geo_penetration(own, own->position() - wreck->position(), own->orientation(), wreck);
  }
  // No other car comes: the ones in play leave it and none is spawned.
  void keep_the_road_clear() {
    traffic_core_t& core = *t->core();
    for (int32_t a = core.active_count - 1; a >= 0; --a)
      if (core.active[a] != slot && core.active[a] != 0) core.take_out_of_play(core.active[a]);
    core.burst = false;
    core.spawn_timer = 0.0f;
  }
  void run_clear(int frames) {
    for (int i = 0; i < frames; ++i) {
      keep_the_road_clear();
      run(1, frame_dt);
    }
  }
  float ground_below(const vec_t& p) {
    vec_t ground{};
    EXPECT_TRUE(ctrl->get_ground_point(p + vec_t{0.0f, 200.0f, 0.0f}, ground)) << "no road below";
    return ground.y;
  }
  void hold_still(const vec_t& at, const quat_t& heading) {
    truck->set_pose(at, heading);
    truck->motion()->linear_velocity = {0.0f, 0.0f, 0.0f};
    truck->motion()->angular_velocity = {0.0f, 0.0f, 0.0f};
    truck->hand_brake = 1.0f;
  }
  // A lorry (or a car of `type`) stood in its lane, given its body while the truck waits 25 m
  // behind, wrecked and left `settle` frames: its slot in `slot`, its lane's point and heading in
  // `ground` and `dir`.
  void wreck_a_lorry(uint8_t type = traffic_driver_type, int settle = 75) {
    traffic_core_t& core = *t->core();
    slot = stand_lorry(type);
    ASSERT_GE(slot, 0);
    traffic_car_t& lorry = core.cars[slot];
    ground = lorry.position;
    dir = vec_normalise(vec_t{lorry.direction.x, 0.0f, lorry.direction.z});
    left = {dir.z, 0.0f, -dir.x};
    heading.set_cartes(dir);
    hold_still(ground - dir * 2500.0f + vec_t{0.0f, 120.0f, 0.0f}, heading);
    for (int i = 0; i < 50 && !(lorry.flags & traffic_car_body); ++i) {
      lorry.speed = 0.0f;
      run_clear(1);
    }
    ASSERT_TRUE(lorry.flags & traffic_car_body);
    core.wreck_car(slot);
    run_clear(settle);
    ASSERT_NE(t->car_geometry(slot), nullptr);
  }
  // The lorry out of play and the truck back behind, for the next case.
  void clear_the_wreck() {
    t->core()->take_out_of_play(slot);
    hold_still(ground - dir * 2500.0f + vec_t{0.0f, 120.0f, 0.0f}, heading);
    run_clear(25);
  }
  int32_t slot = -1;
  vec_t ground{}, dir{}, left{};
  quat_t heading;
};

class truck_in_wreck : public wreck_scene {};

// The lorry stands in its lane with its body, is wrecked and settles on the road; the truck is
// then set down in it and holds one key for up to 8 s. The way out: it is clear of the wreck (for
// good) within 6 s, backing out or driving on at a speed a truck gathers from a standstill (above
// 0.3 m/s, and never more than 3 m/s2 times the time: the basic truck manages up to 2.6 m/s2 on
// the level), turning at no more than 30 degrees a second, and it never reaches deeper than it
// started. The way in: it reaches no deeper than it started, by more than a centimetre and a half
// (a wreck it only touches it does not enter). The wreck is not flung. The side goes in no more
// than 20 cm: there the truck's wheels stand, and a wheel inside the wreck's body would stand on
// its roof.
TEST_P(truck_in_wreck, a_truck_set_down_in_a_wreck_drives_out_but_never_deeper) {
  const wreck_case_t cases[] = {
      {"nose 10 cm in the tail, backing out", wreck_side_t::front, 10.0f, impulse_backward, true},
      {"nose 20 cm in the tail, backing out", wreck_side_t::front, 20.0f, impulse_backward, true},
      {"nose 50 cm in the tail, backing out", wreck_side_t::front, 50.0f, impulse_backward, true},
      {"side 10 cm in its side, driving on", wreck_side_t::side, 10.0f, impulse_forward, true},
      {"side 20 cm in its side, driving on", wreck_side_t::side, 20.0f, impulse_forward, true},
      {"tail 10 cm in its nose, driving off", wreck_side_t::rear, 10.0f, impulse_forward, true},
      {"tail 20 cm in its nose, driving off", wreck_side_t::rear, 20.0f, impulse_forward, true},
      {"tail 50 cm in its nose, driving off", wreck_side_t::rear, 50.0f, impulse_forward, true},
      {"nose 20 cm in the tail, driving in", wreck_side_t::front, 20.0f, impulse_forward, false},
      {"nose touching the tail, driving in", wreck_side_t::front, 0.0f, impulse_forward, false},
  };
  for (const wreck_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(wreck_a_lorry());
    cd_geo_t* wreck = t->car_geometry(slot);
    const vec_t wreck_at = wreck->position();
    // On its springs, as high above the road as it will stand in the wreck: not dropped into it.
    const vec_t waiting = truck->geometry->position();
    const float lift = waiting.y - ground_below(waiting);

    // Set down in it.
    hold_still(ground + vec_t{0.0f, lift, 0.0f}, heading);
    const reach_t own_along = reach_along(truck->geometry, dir);
    const reach_t own_across = reach_along(truck->geometry, left);
    const reach_t its_along = reach_along(wreck, dir);
    const reach_t its_across = reach_along(wreck, left);
    const vec_t base = wreck_at - truck->geometry->position();
    float along = vec_dot(base, dir), across = vec_dot(base, left);
    const float overlap = c.overlap;
    if (c.side == wreck_side_t::front) along += its_along.least + overlap - own_along.most;
    if (c.side == wreck_side_t::rear) along += its_along.most - overlap - own_along.least;
    if (c.side == wreck_side_t::side) {
      across += its_across.most - overlap - own_across.least;
      along += its_along.most - 0.5f * (own_along.least + own_along.most);
    }
    vec_t at = ground + dir * along + left * across;
    at.y = ground_below(at) + lift;
    hold_still(at, heading);
    run_clear(5);
    // The wreck lies on the road with its weight and the truck set in it nudges it a few
    // centimetres in these frames; the checks below go from the depth it then has.
    const float start_depth = depth();
    EXPECT_LE(start_depth, overlap + 1.5f);
    EXPECT_GE(start_depth, overlap > 0.0f ? 0.5f * overlap : 0.0f) << "set down in the wreck";

    truck->hand_brake = 0.0f;
    h.impulse(c.impulse, 1.0f);
    float deepest = start_depth, fastest = 0.0f, worst_turn = 0.0f, speed_out = 0.0f;
    int clear_frames = 0, out_at = -1;
    const int frames = c.out ? 400 : 150;
    for (int n = 0; n < frames && (out_at < 0 || n < out_at + 25); ++n) {
      run_clear(1);
      const float d = depth();
      deepest = std::max(deepest, d);
      if (out_at < 0) fastest = std::max(fastest, std::fabs(truck->speed_ms));
      worst_turn = std::max(worst_turn, std::fabs(truck->motion()->angular_velocity.y) * 57.29578f);
      clear_frames = d > 0.0f ? 0 : clear_frames + 1;
      if (out_at < 0 && clear_frames == 10) {
        out_at = n;
        speed_out = std::fabs(truck->speed_ms);
      }
      if (d > 0.0f) out_at = -1;
    }
    h.impulse(c.impulse, 0.0f);
    if (std::getenv("VK_WRECK_FIGURES"))
      std::printf(
          "%s, seed %u: %.1f cm in, %.1f deepest, out after %.2f s at %.1f m/s, "
          "fastest %.1f m/s, %.1f deg/s\n",
          c.what, seed, start_depth, deepest, out_at * frame_dt, speed_out, fastest, worst_turn);
    if (c.out) {
      EXPECT_GE(out_at, 0) << "still in the wreck, " << depth() << " cm";
      const float seconds = static_cast<float>(out_at + 1) * frame_dt;
      EXPECT_LT(seconds, 6.0f);
      EXPECT_GT(speed_out, 0.3f) << "m/s";
      EXPECT_LT(fastest, 3.0f * seconds) << "m/s after " << seconds << " s";
      EXPECT_LT(worst_turn, 30.0f) << "degrees a second";
      EXPECT_LE(deepest, start_depth + 0.5f) << "cm";
    } else {
      EXPECT_LE(deepest, start_depth + 1.5f) << "cm";
    }
    EXPECT_LT(vec_len(wreck->position() - wreck_at), 100.0f) << "cm the wreck was moved";
    clear_the_wreck();
  }
}

INSTANTIATE_TEST_SUITE_P(sessions, truck_in_wreck, testing::Values(3u, 7u, 11u));

// --- a truck driven at a wreck ------------------------------------------------------------------

class truck_at_wreck : public wreck_scene {
 protected:
  // The traffic's car type with the lowest body: the truck's wheels reach over its roof.
  uint8_t lowest_type() const {
    const traffic_core_t& core = *t->core();
    uint8_t lowest = 0;
    for (int32_t i = 1; i < core.type_count(); ++i)
      if (core.types_view()[i].box_size.y < core.types_view()[lowest].box_size.y)
        lowest = static_cast<uint8_t>(i);
    return lowest;
  }
};

struct drive_at_case_t {
  const char* what;
  float angle;  // degrees the truck's heading turns from the lorry's towards its side: 0 drives at
                // its tail, more at its left side
  float speed;  // cm/s held until the touch
};

// The truck comes on at a held speed, at the wreck's tail or at its side, and keeps its foot on
// the throttle for 2 s after the touch. A wheel takes no body for ground: the wreck stops the
// truck as a wall does, and its body neither rides up onto the wreck nor goes more than a few
// centimetres into it (a wheel that stood on the wreck's box lifted the truck's nose and pushed it
// 50 cm in). Then the truck backs away clear of it. The wreck is not flung.
TEST_P(truck_at_wreck, a_truck_driven_at_a_wreck_stops_touching_it_and_backs_away) {
  const drive_at_case_t cases[] = {
      {"at its tail, 2 m/s", 0.0f, 200.0f},
      {"at its tail, 4 m/s", 0.0f, 400.0f},
      {"at its side, 2 m/s", 30.0f, 200.0f},
      {"at its side, 4 m/s", 30.0f, 400.0f},
  };
  for (const drive_at_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(wreck_a_lorry(lowest_type(), 350));
    ASSERT_TRUE(t->core()->cars[slot].body_asleep) << "a wreck standing where it crashed";
    cd_geo_t* wreck = t->car_geometry(slot);
    const vec_t wreck_at = wreck->position();
    const vec_t waiting = truck->geometry->position();
    const float lift = waiting.y - ground_below(waiting);

    // The way in: from the lorry's lane (its tail) or from the next lane on its left (its side),
    // aimed at its middle, the nose 3 m short of its box.
    const float a = c.angle * 0.017453292f;
    const vec_t way = dir * std::cos(a) - left * std::sin(a);
    quat_t turned;
    turned.set_cartes(way);
    hold_still(waiting, turned);
    const reach_t own = reach_along(truck->geometry, way);
    const reach_t its = reach_along(wreck, way);
    const float back = own.most - its.least + 300.0f + c.speed * c.speed / 300.0f;
    vec_t at = vec_t{wreck_at.x, 0.0f, wreck_at.z} - way * back;
    at.y = ground_below(at) + lift;
    hold_still(at, turned);
    run_clear(5);
    ASSERT_EQ(depth(), 0.0f) << "set down clear of the wreck";
    if (std::getenv("VK_WRECK_FIGURES"))
      std::printf("start %.0f %.0f %.0f, wreck %.0f %.0f %.0f\n", at.x, at.y, at.z, wreck_at.x,
                  wreck_at.y, wreck_at.z);
    truck->hand_brake = 0.0f;

    float deepest = 0.0f, highest = 0.0f, fastest = 0.0f;
    int touched_at = -1;
    for (int n = 0; n < 500 && (touched_at < 0 || n < touched_at + 100); ++n) {
      // The driver holds the speed until the touch, and keeps the foot down after it.
      const float along = vec_dot(truck->motion()->linear_velocity, way);
      if (touched_at < 0) h.impulse(impulse_forward, along < c.speed ? 1.0f : 0.0f);
      fastest = std::max(fastest, along);
      run_clear(1);
      const vec_t p = truck->geometry->position();
      deepest = std::max(deepest, depth());
      highest = std::max(highest, p.y - ground_below(p) - lift);
      if (touched_at < 0 && within(3.0f + c.speed * frame_dt, way)) {
        touched_at = n;
        h.impulse(impulse_forward, 0.0f);
      }
      if (std::getenv("VK_WRECK_FIGURES") && n % 5 == 0)
        std::printf("  %d: %.2f m/s, %.1f cm in, %.1f up, wreck moved %.1f\n", n,
                    vec_dot(truck->motion()->linear_velocity, way) / 100.0f, depth(),
                    p.y - ground_below(p) - lift, vec_len(wreck->position() - wreck_at));
    }
    h.impulse(impulse_forward, 0.0f);
    const float pushing = vec_dot(truck->motion()->linear_velocity, way);
    const vec_t stood = truck->geometry->position();
    if (std::getenv("VK_WRECK_FIGURES"))
      std::printf("%s, seed %u: touched after %.2f s, %.1f cm deepest, %.1f cm up, %.2f m/s\n",
                  c.what, seed, touched_at * frame_dt, deepest, highest, pushing / 100.0f);
    EXPECT_GE(touched_at, 0) << "the truck never reached the wreck";
    EXPECT_LT(deepest, 5.0f) << "cm into the wreck";
    EXPECT_LT(highest, 10.0f) << "cm the truck rose off its springs";
    EXPECT_LT(std::fabs(pushing), 50.0f) << "cm/s while pushing at the wreck";

    h.impulse(impulse_backward, 1.0f);
    run_clear(200);
    h.impulse(impulse_backward, 0.0f);
    const float away = vec_dot(stood - truck->geometry->position(), way);
    EXPECT_EQ(depth(), 0.0f) << "cm into the wreck after backing";
    EXPECT_GT(away, 100.0f) << "cm backed away";
    // A car knocked by a truck takes up to twice the truck's speed and slides on its grip (0.7):
    // (2 v)^2 / (2 * 0.7 g), 1.2 m from 2 m/s, 4.7 m from 4 m/s.
    const float shove = 2.0f * c.speed * c.speed / (0.7f * 981.0f);
    EXPECT_LT(vec_len(wreck->position() - wreck_at), shove) << "cm the wreck was moved";
    clear_the_wreck();
  }
}

INSTANTIATE_TEST_SUITE_P(sessions, truck_at_wreck, testing::Values(3u, 7u, 11u));

// --- a wreck on the ground ----------------------------------------------------------------------

class wreck_on_ground : public wreck_scene {};

// A lorry wrecked standing in its lane settles onto the road: 3 s after the crash the underside of
// its body lies within a few centimetres of the road below it (a wreck kept its driving height, the
// lift it rode at on its wheels, and hung 20 cm over the road), and it lies level.
TEST_P(wreck_on_ground, a_fresh_wreck_rests_on_the_road) {
  ASSERT_NO_FATAL_FAILURE(wreck_a_lorry());
  run_clear(75);
  cd_geo_t* wreck = t->car_geometry(slot);
  const vec_t at = wreck->position();
  const reach_t height = reach_along(wreck, {0.0f, 1.0f, 0.0f});
  const float underside = at.y + height.least;
  const float road = ground_below(at);
  if (std::getenv("VK_WRECK_FIGURES"))
    std::printf("seed %u: underside %.1f cm above the road, %.1f cm tall\n", seed, underside - road,
                height.most - height.least);
  EXPECT_NEAR(underside, road, 3.0f) << "cm";
  const vec_t up = quat_rotate(wreck->orientation(), {0.0f, 1.0f, 0.0f});
  EXPECT_GT(up.y, 0.995f) << "the wreck lies level";
}

INSTANTIATE_TEST_SUITE_P(sessions, wreck_on_ground, testing::Values(3u, 7u, 11u));

}  // namespace
}  // namespace vehicle_test
