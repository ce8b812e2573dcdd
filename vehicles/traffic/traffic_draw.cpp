// traffic_e: the cars drawn by distance (three model parts, wheels, lights, blinkers and beacons
// as flares) and, before the draw, their shadow and headlight decals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/misc.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/traffic/traffic.h"

namespace {

constexpr float draw_far2 = 1.225e9f;  // 350 m: not drawn beyond
constexpr float draw_middle2 = 1e8f;   // 100 m: wheels and blinkers within
constexpr float draw_near2 = 3.6e7f;   // 60 m: the near model part within
// A generous 20 m sphere about the car's position, so a car whose middle is just outside the view
// is still drawn.
constexpr float visible_radius = 2000.0f;
constexpr float body_raise = 30.000002f;
constexpr float light_flare_size = 0.35f;
constexpr float beacon_flare_size = 0.7f;
constexpr float flare_sprite_size = 10.0f;
constexpr float flare_view_push = 1.5f;
constexpr float steer_rate = 100.0f;  // degrees per second toward the yaw rate
constexpr float decal_reach = 500.0f;
// The inverse of 6.4e7 cm^2, the difference between draw_middle2 and draw_near2: a decal fades
// from full at 60 m to nothing at 100 m, where draw_car drops to detail level 1. Change the three
// together.
constexpr float fade_span = 1.5625e-8f;  // per cm^2 beyond 60 m
constexpr uint8_t flag_off_lanes = 64;
constexpr float pi = 3.14159265f;

// The values index shaders_, so their order must match how that array is filled, and their number
// traffic_flare_shaders.
enum flare_shader_t { shader_light, shader_blinker, shader_brake, shader_red, shader_blue };

const vec_t forward{0.0f, 0.0f, -1.0f};
const vec_t backward{0.0f, 0.0f, 1.0f};

float distance2(const vec_t& a, const vec_t& b) { return vec_len_sq(a - b); }

}  // namespace

// Half a turn about the vertical axis, built once on the first call. draw_car uses it to turn the
// even wheels' model to the other side.
const quat_t& traffic_wheel_flip() {
  static const quat_t flip = [] {
    quat_t q;
    q.set(vec_t{0.0f, 1.0f, 0.0f}, 180.0f);
    return q;
  }();
  return flip;
}

// Signed angle between two headings: the size comes from acos, the sign from the side of
// `previous` (turned 90 degrees in yaw) on which `heading` lies. The cosine is clamped because
// rounding can push it just past 1, where acos gives NaN. A zero vector answers 0.
float traffic_turn_degrees(const vec_t& heading, const vec_t& previous) {
  const float hl = vec_len(heading), pl = vec_len(previous);
  if (hl <= 0.0f || pl <= 0.0f) return 0.0f;
  const float c = std::clamp(vec_dot(heading, previous) / (hl * pl), -1.0f, 1.0f);
  const float degrees = std::acos(c) * 180.0f / pi;
  const vec_t side = normal_rotate(previous, vec_t{0.0f, 90.0f, 0.0f});
  return vec_dot(heading, side) > 0.0f ? degrees : -degrees;
}

// The steering target for draw_car: a fifth of the turn rate in degrees per second. A turn of 1
// degree in 0.02 s is 50 degrees per second and gives 10 degrees of steering.
float traffic_yaw_rate(const vec_t& heading, const vec_t& previous, float dt) {
  if (!(dt > 0.0f)) return 0.0f;
  return traffic_turn_degrees(heading, previous) / dt * 0.2f;
}

float traffic_driver_yaw_rate(const vec_t& heading, const vec_t& previous, float dt) {
  if (!(dt > 0.0f)) return 0.0f;
  return traffic_turn_degrees(heading, previous) * dt * 300.0f;
}

// Beacons start 30 degrees apart, and the odd ones turn a tenth faster, so the pairs drift out of
// step. At a beacon angle of 100, beacon 2 stands at 160 and beacon 3 at 200.
float traffic_beacon_angle(int32_t index, float beacon_angle) {
  const float step = 30.0f * static_cast<float>(index);
  return index % 2 == 0 ? step + beacon_angle : 1.1f * beacon_angle + step;
}

// Position and direction are in the car's frame, so flare_camera_ must already hold the camera in
// that frame, and flare_.size the wanted size.
void traffic_e::draw_flare(const vec_t& position, const vec_t& direction, int shader) {
  if (shader < 0 || shader >= traffic_flare_shaders) return;
  const vec_t to_camera = flare_camera_ - position;
  const float cl = vec_len(to_camera);
  const float c = cl > 0.0f ? vec_dot(to_camera, direction) / cl : 0.0f;
  eng::gfx_push();
  eng::gfx_translate(position.x, position.y, position.z);
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  view.znear += flare_view_push;
  eng::gfx_view_push(&view);
  // Brightness follows the cosine between the flare's direction and the camera: at 60 degrees 0.5
  // gives level 127, and from the side or behind nothing is drawn. The view and matrix pops stay
  // outside this test to match their pushes.
  if (c > 0.0f) {
    const auto level = static_cast<uint32_t>(static_cast<int>(255.0f * std::min(c, 1.0f))) & 0xffu;
    flare_.colour = 0xff000000u | level << 16 | level << 8 | level;
    const vec_t origin{0.0f, 0.0f, 0.0f};
    eng::gfx_sprite(shaders_[shader], &origin, flare_sprite_size, 1, &flare_, 1.0f, 1.0f, 0, -1.0f);
  }
  eng::gfx_view_pop();
  eng::gfx_pop();
}

// Besides drawing, this refreshes what other code reads: the core's camera position and each car's
// drawn flag, camera distance and detail level. A car outside the view keeps its last distance and
// detail level.
void traffic_e::draw() {
  if (!core_ || !world_) return;
  if (game_ctrl_e* c = ctrl()) c->get_camera_pos(core_->camera);
  const bool colbox = std::strcmp(cvar_text("g_colbox"), "1") == 0;
  const float dt = frame_time();
  for (int32_t a = 0; a < core_->active_count; ++a) {
    const int32_t slot = core_->active[a];
    traffic_car_t& car = core_->cars[slot];
    cd_geo_t* geo = car_geometry(slot);
    const bool with_body = (car.flags & traffic_car_body) && geo;
    // Cleared before the tests, so each early `continue` leaves the car marked as not drawn.
    car.drawn = false;
    if (slot == 0) {
      if (colbox && with_body) cd_geo_draw_tree(geo, nullptr, -1, false, true);
      draw_driver_truck();
      // Drawn whatever the view; in view where another car would be.
      car.drawn = eng::gfx_sphere_visible(&car.position, visible_radius) &&
                  distance2(core_->camera, car.position) <= draw_far2;
      continue;
    }
    const bool wreck = (car.flags & traffic_car_wreck) != 0;
    // A wreck skips the edge test, since its body may have carried it away from its edge. Level 0
    // also stops the car's decals.
    if (!wreck && !edge_drawn(car.edge)) {
      car.detail_level = 0;
      continue;
    }
    // A wreck is tested and measured where its body lies.
    const vec_t reference = wreck && geo ? geo->position() : car.position;
    if (!eng::gfx_sphere_visible(&reference, visible_radius)) continue;
    if (colbox && with_body) cd_geo_draw_tree(geo, nullptr, -1, false, true);
    // Must come before the next line overwrites the distance; the pair shows whether the car
    // approaches.
    car.previous_camera_distance = car.camera_distance;
    car.camera_distance = distance2(core_->camera, reference);
    if (car.camera_distance > draw_far2) {
      car.detail_level = 0;
      continue;
    }
    // The body tilts with the speed still to gain or lose, 1 degree per 100 cm/s: a car at 1500
    // cm/s with target 0 would get -15 and is held at -4.
    const float pitch_target = std::clamp((car.target_speed - car.speed) * 0.01f, -4.0f, 1.0f);
    // The tilt moves at 5 degrees per second upward and 13 downward, and min and max stop it
    // exactly on the target.
    if (car.body_pitch < pitch_target)
      car.body_pitch = std::min(car.body_pitch + 5.0f * dt, pitch_target);
    else
      car.body_pitch = std::max(car.body_pitch - 13.0f * dt, pitch_target);
    draw_car(slot, dt);
    car.drawn = true;
  }
}

void traffic_e::draw_car(int32_t slot, float dt) {
  traffic_car_t& car = core_->cars[slot];
  if (car.type >= type_count_) return;
  const ai_car_type_t& type = types_[car.type];
  const bool wreck = (car.flags & traffic_car_wreck) != 0;
  const float d2 = car.camera_distance;
  flare_.size = light_flare_size;
  // The camera in the car's frame: flares face it by their directions.
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  cd_geo_t* geo = wreck ? car_geometry(slot) : nullptr;
  const vec_t origin = geo ? geo->position() : car.position + vec_t{0.0f, body_raise, 0.0f};
  const quat_t turn = geo ? geo->orientation() : car.rotation;
  // The inverse rotation brings the camera into the car's frame, so draw_flare can use the type's
  // light positions unchanged. The small body tilt is left out.
  flare_camera_ = quat_rotate(turn.conjugate(), camera - origin);
  eng::gfx_push();
  if (!wreck) {
    eng::gfx_translate(car.position.x, car.position.y + body_raise, car.position.z);
    eng::gfx_qrotate(&car.rotation);
    eng::gfx_rotate(car.body_pitch, 0.0f, 0.0f);
    // From 100 m on only the far part is drawn, without wheels, blinkers or beacons, and its
    // lights depend on the night alone, not on car.lights.
    if (d2 >= draw_middle2) {
      car.detail_level = 1;
      if (type.model) eng::qsm_draw_part(type.model, 2, nullptr, 1, car.colour);
      if (core_->night) draw_head_and_back_lights(type);
      // Kept current on this early way out too; otherwise the first near frame would measure the
      // whole turn made since and swing the wheels.
      car.previous_direction = car.direction;
      eng::gfx_pop();
      return;
    }
    const bool near = d2 < draw_near2;
    car.detail_level = near ? 3 : 2;
    if (type.model) eng::qsm_draw_part(type.model, near ? 0 : 1, nullptr, 1, car.colour);
    // The tilt is undone so that the wheels stay level under the body; it returns below for the
    // lights.
    eng::gfx_rotate(-car.body_pitch, 0.0f, 0.0f);
  } else {
    eng::gfx_translate(origin.x, origin.y, origin.z);
    eng::gfx_qrotate(&turn);
    eng::gfx_rotate(car.body_pitch, 0.0f, 0.0f);
    // The body's position is its centre, so the model is lowered after the tilt, which thus turns
    // about that centre. The steps are then undone in reverse order, leaving an untilted frame for
    // the wheels.
    eng::gfx_translate(0.0f, -type.body_centre_height, 0.0f);
    if (type.model) eng::qsm_draw_part(type.model, 0, nullptr, 1, car.colour);
    eng::gfx_translate(0.0f, type.body_centre_height, 0.0f);
    eng::gfx_rotate(-car.body_pitch, 0.0f, 0.0f);
    eng::gfx_translate(0.0f, -type.body_centre_height, 0.0f);
  }

  // Steering follows the yaw rate; a frame without time leaves it.
  if (dt > 0.0f) {
    const float yaw = traffic_yaw_rate(car.direction, car.previous_direction, dt);
    const float step = steer_rate * dt;
    // At most 100 degrees per second: with dt 0.02 the wheels turn 2 degrees a frame until they
    // meet the target.
    car.steer_angle = car.steer_angle < yaw ? std::min(car.steer_angle + step, yaw)
                                            : std::max(car.steer_angle - step, yaw);
  }
  if (type.wheel_model) {
    for (int32_t i = 0; i < type.wheel_count && i < 4; ++i) {
      eng::gfx_push();
      eng::gfx_translate(type.wheels[i].x, type.wheels[i].y, type.wheels[i].z);
      if (i < 2) eng::gfx_rotate(0.0f, car.steer_angle, 0.0f);
      eng::gfx_rotate(-car.wheel_angle, 0.0f, 0.0f);
      // Applied last, so it turns the model before the roll and the steering, and both sides roll
      // the same way.
      if (i % 2 == 0) eng::gfx_qrotate(&traffic_wheel_flip());
      eng::qsm_draw(type.wheel_model, 1, 0xffffffffu);
      eng::gfx_pop();
    }
  }
  if (!wreck) eng::gfx_rotate(car.body_pitch, 0.0f, 0.0f);
  if (car.lights) draw_head_and_back_lights(type);
  // Brake flares are drawn over the back lights at the same points, which makes them brighter when
  // both are on.
  if (car.flags & traffic_car_braking)
    for (int32_t i = 0; i < type.back_light_count && i < 4; ++i)
      draw_flare(type.back_lights[i], backward, shader_brake);
  // The blinkers share the core's timer, so the cars flash together.
  if (core_->blink_timer > 0.5f) {
    if (car.left_blinker) {
      draw_flare(type.left_blinkers[0], forward, shader_blinker);
      draw_flare(type.left_blinkers[1], backward, shader_blinker);
    }
    if (car.right_blinker) {
      draw_flare(type.right_blinkers[0], forward, shader_blinker);
      draw_flare(type.right_blinkers[1], backward, shader_blinker);
    }
  }
  flare_.size = beacon_flare_size;
  if (car.beacons & 1) {
    for (int32_t i = 0; i < type.beacon_count && i < 8; ++i) {
      const float angle = traffic_beacon_angle(i, core_->beacon_angle) * pi / 180.0f;
      const vec_t direction{std::sin(angle), 0.0f, std::cos(angle)};
      draw_flare(type.beacons[i], direction, i % 2 == 0 ? shader_blue : shader_red);
    }
  }
  car.previous_direction = car.direction;
  eng::gfx_pop();
}

void traffic_e::draw_head_and_back_lights(const ai_car_type_t& type) {
  for (int32_t i = 0; i < type.front_light_count && i < 2; ++i)
    draw_flare(type.front_lights[i], forward, shader_light);
  for (int32_t i = 0; i < type.back_light_count && i < 4; ++i)
    draw_flare(type.back_lights[i], backward, shader_brake);
}

// Runs before draw, so the decals use the distances and detail levels of the previous draw.
void traffic_e::pre_draw() {
  if (!core_ || mirror_pass_active || cvar_int("g_details") < 1) return;
  auto* w = dynamic_cast<world_proc_t*>(process);
  if (!w) return;
  place_decals(*w, false);
  if (core_->night) place_decals(*w, true);
}

void traffic_e::place_decals(world_proc_t& w, bool lights) {
  for (int32_t a = 0; a < core_->active_count; ++a) {
    const int32_t slot = core_->active[a];
    const traffic_car_t& car = core_->cars[slot];
    if (car.detail_level < 2 || car.type >= type_count_) continue;
    // Headlight patches need the car's lights on; shadows are left out for a car off the lanes.
    if (lights ? !car.lights : (car.curve_flags & flag_off_lanes) != 0) continue;
    const ai_car_type_t& type = types_[car.type];
    // At 80 m the excess is 2.8e7 cm^2, which gives 0.5625 and a colour level of 143.
    const float fade =
        car.camera_distance <= draw_near2
            ? 1.0f
            : std::clamp(1.0f - (car.camera_distance - draw_near2) * fade_span, 0.0f, 1.0f);
    vec_t heading = car.direction;
    if (car.flags & traffic_car_wreck) {
      cd_geo_t* geo = car_geometry(slot);
      heading = normal_rotate(forward, geo ? geo->orientation() : car.rotation);
    }
    const auto level = static_cast<uint32_t>(static_cast<int>(255.0f * fade)) & 0xffu;
    decal_request_t request{};
    request.angle = cartes_2_ypr(heading).y;
    request.max_angle = 60.0f;
    request.colour = level << 24 | level << 16 | level << 8 | level;
    vec_t at = car.position;
    const char* script = "/scripts/decals/shadow.esc";
    if (lights) {
      // The patch's point lies 500 cm, half its length, beyond the nose: 725 cm ahead of the
      // middle for a car 450 cm long. The truck in slot 0 gets 200 cm more.
      const float reach = type.length * 0.5f + decal_reach + (slot == 0 ? 200.0f : 0.0f);
      at = car.position + quat_rotate(car.rotation, {0.0f, 0.0f, -reach});
      request.width = type.two_wheeler ? 400.0f : 500.0f;
      request.length = 1000.0f;
      script =
          type.two_wheeler ? "/scripts/decals/lights_bike.esc" : "/scripts/decals/lights_ai.esc";
    } else {
      request.width = type.width;
      request.length = type.length;
    }
    // The decal is cast along a vertical line from 5 m above the point to 5 m below it, which
    // leaves room for slopes.
    w.spawn_decal(true, at + vec_t{0.0f, decal_reach, 0.0f}, at - vec_t{0.0f, decal_reach, 0.0f},
                  script, request);
  }
}
