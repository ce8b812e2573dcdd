// car_player_e: the truck cameras. The host renders the world from the avatar's transform; the
// truck builds it for its camera mode (fifteen views) and, for the outside views 3 to 11, pulls the
// view up while a wall stands between the camera and the truck: up to 31 passes per frame, each
// lifting the pitch by dt x 10 degrees, until the truck can be seen (at -90 degrees the cabin view
// is taken instead).
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/qsm.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/frame.h"
#include "frame/services/environment.h"
#include "frame/services/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"

namespace {

// At 60 frames a second one pass moves the lift by about 0.17 degrees, so a single frame can raise
// the view by some 5 degrees at most; a longer climb goes on over the next frames.
constexpr int camera_passes = 31;
constexpr float lift_rate = 10.0f;  // degrees per second
constexpr float lift_min = -90.0f;
constexpr float lift_move_rate = 1000.0f;  // cm per second (mode 7)
// Applied along the upper view's own y, which runs along the truck once that view looks straight
// down, so this moves the view back by 5 m.
constexpr float lift_low = -500.0f;
constexpr float far_yaw_rate = 200.0f;        // degrees per second (mode 8)
constexpr float far_distance_rate = 1000.0f;  // cm per second
constexpr float far_target_speed = 5.0f;      // m/s
constexpr float far_reverse_distance = 1900.0f;
constexpr float far_trailer_distance = 2100.0f;
constexpr float far_distance = 1300.0f;
constexpr float cabin_light_reach = 400.0f;
// The chase view and, while backing, the view back over the cab (its turn takes half a second).
constexpr vec_t chase_eye{0.0f, 500.0f, 2100.0f};
constexpr float chase_pitch = -15.0f;
constexpr vec_t reverse_eye{0.0f, 750.0f, 800.0f};
constexpr float reverse_pitch = -32.0f;
constexpr float reverse_view_rate = 2.0f;  // per second

constexpr int hud_view_main = 10;
constexpr int hud_view_mouse_indicator = 180;
constexpr int hud_view_cabin_panel = 190;

// The two constant rotations, made once.
const quat_t& upper_turn() {
  static const quat_t q = [] {
    quat_t r;
    r.set({1.0f, 0.0f, 0.0f}, -90.0f);
    return r;
  }();
  return q;
}
const quat_t& half_turn() {
  static const quat_t q = [] {
    quat_t r;
    r.set({0.0f, 1.0f, 0.0f}, 180.0f);
    return r;
  }();
  return q;
}

// The range test leans on the order of the mode values: a mode moved or inserted between
// camera_orbit and camera_police changes which views are traced.
bool traced_mode(uint8_t mode) { return mode >= camera_orbit && mode <= camera_police; }

}  // namespace

// Builds the view, traces it and builds it again until the trace is clear or the passes run out.
// In the latter case the last view built is used and view_clear stays false, so the next frame
// goes on lifting from there. Without a motion state the base class gives the transform.
void car_player_e::get_transform(mat_sq_t& world, mat_sq_t& inverse) {
  if (!motion()) {
    object_e::get_transform(world, inverse);
    return;
  }
  const float dt = frame_time();
  axial_t view;
  for (int pass = 0; pass < camera_passes; ++pass) {
    view.identity();
    if (camera_mode < camera_police) {
      // view_clear holds the result of the previous pass or, in the first pass, of the last frame.
      // After a clear frame the lift therefore eases back towards 0 first, and the trace then
      // tells whether that went too far.
      if (!view_clear) {
        lift -= dt * lift_rate;
        if (lift < lift_min) {
          lift = lift_min;
          set_camera_mode(camera_cabin);
        }
      } else {
        lift = std::min(lift + dt * lift_rate, 0.0f);
      }
    }
    build_camera(view, dt);
    // Views outside the traced range count as clear, so the loop ends after one pass for them.
    view_clear = traced_mode(camera_mode) ? line_of_sight(view) : true;
    if (view_clear) break;
  }
  world = view.m;
  inverse = view.inv;
}

// Each call on view works in the frame left by the calls before it: a rotation made before a
// translation swings the camera round the truck, one made after it turns the camera on the spot.
// Lengths are in cm and forward is -z, so a positive z stands behind.
void car_player_e::build_camera(axial_t& view, float dt) {
  const body_state_t* s = motion();
  const vec_t p = s->position;
  const vec_t f = to_world_vector({0.0f, 0.0f, -1.0f});
  // With y dropped, the heading keeps only the direction on the ground, so views built on it stay
  // level when the truck climbs; attitude keeps the climb. Both come from the forward vector
  // alone, so the truck's roll does not reach them.
  const vec_t heading = cartes_2_ypr({f.x, 0.0f, f.z});
  const vec_t attitude = cartes_2_ypr(f);
  mat_sq_t body_matrix{}, body_inverse{};
  s->orientation.get_matrix_pair(body_matrix, body_inverse);
  const vec_t eye = interior_offset;

  // A local copy: the fallback to the chase view below leaves camera_mode alone, so the chosen
  // view comes back once the driver is out.
  uint8_t mode = camera_mode;
  vec_t driver_position{};
  quat_t driver_orientation = quat_t::identity();
  if (mode == camera_driver_orbit || mode == camera_driver_behind) {
    // Without the hired driver's truck out these views show the chase view.
    bool out = false;
    game_bridge_t* b = bridge();
    call_neighbour<traffic_vehicle_services_t>(
        b ? b->traffic : nullptr, [&](traffic_vehicle_services_t& t) {
          if (t.get_driver_in_traffic() < 0) return;
          out = true;
          t.get_car_pose(0, driver_position, driver_orientation);
        });
    if (!out) mode = camera_chase;
  }

  switch (mode) {
    case camera_flying:
      view.translate(fly_position);
      view.rotate(camera_angles);
      break;
    case camera_driver_orbit:
      view.translate(driver_position);
      view.qrotate(driver_orientation);
      view.rotate(camera_angles);
      view.translate({0.0f, 300.0f, 938.0f});
      break;
    case camera_orbit:
      view.translate(geometry ? geometry->position() : p);
      view.rotate(heading);
      view.rotate(camera_angles);
      // The lift comes before the offset, so a negative pitch carries the camera up and over the
      // truck instead of only tilting it.
      view.rotate({lift, 0.0f, 0.0f});
      view.translate({0.0f, 500.0f, 1500.0f});
      break;
    case camera_cabin:
      view.translate(p);
      view.mult(body_matrix, body_inverse);
      view.translate(eye);
      view.rotate(camera_angles);
      break;
    case camera_top:
      view.translate(p);
      view.rotate(attitude);
      view.translate(cabin.roof_camera_point);
      view.rotate({-13.0f, 0.0f, 0.0f});
      break;
    case camera_upper:
      view.translate(p);
      view.rotate(attitude);
      view.qrotate(upper_turn());
      // After the quarter turn z is height and y points ahead: 25 m up, 6 m ahead. With a trailer
      // on and reverse engaged both shifts reach -500, and 600 - 1000 leaves the view 4 m behind
      // the truck's position.
      view.translate({0.0f, 600.0f, 2500.0f});
      view.translate({0.0f, trailer_lift + reverse_lift, 0.0f});
      trailer_lift = move_towards(trailer_lift, trailer ? lift_low : 0.0f, lift_move_rate * dt);
      reverse_lift = move_towards(reverse_lift, gear == 0 ? lift_low : 0.0f, lift_move_rate * dt);
      break;
    case camera_chase_far:
      chase_smoothing();
      // New targets are taken only at speed, but the eased values go on towards the old ones at
      // any speed. The half turn takes 180 / 200 = 0.9 s.
      far_chase_targets(false);
      yaw_offset = move_towards(yaw_offset, yaw_target, far_yaw_rate * dt);
      distance = move_towards(distance, distance_target, far_distance_rate * dt);
      view.translate(p);
      view.rotate({chase_angles.x, chase_angles.y + yaw_offset, chase_angles.z});
      view.rotate({lift, 0.0f, 0.0f});
      view.translate({0.0f, 500.0f, distance});
      break;
    case camera_none:
      view.translate(p);
      view.mult(body_matrix, body_inverse);
      // Fixed to the body, roll included, at three tenths of the way to the driver's eye.
      view.translate(eye * 0.3f);
      break;
    case camera_side:
      view.translate(p);
      view.rotate(heading);
      view.translate(cabin.side_camera_point);
      view.rotate({-12.0f, -5.0f, 0.0f});
      break;
    case camera_police: {
      vec_t d = p - police_viewpoint;
      // A truck exactly on the viewpoint gives a vector without length, which cannot be
      // normalised.
      if (vec_len(d) > 0.0f) d = vec_normalise(d);
      view.translate(police_viewpoint);
      view.rotate(cartes_2_ypr(d));
      view.translate({0.0f, 200.0f, 0.0f});
      break;
    }
    case camera_inner_mirror:
    case camera_left_mirror:
    case camera_right_mirror:
      view.translate(p);
      view.mult(body_matrix, body_inverse);
      view.translate(eye);
      // A mirror swaps left and right, hence the flipped x. The flip also turns the translations
      // below: +100 lands 1 m to the left of the eye, -200 lands 2 m to the right.
      view.scale({-1.0f, 1.0f, 1.0f});
      if (mode == camera_inner_mirror) {
        view.qrotate(half_turn());
      } else if (mode == camera_left_mirror) {
        view.translate({100.0f, 0.0f, 0.0f});
        // switch_keys makes these rotations from the mirror's angle plus 180 degrees, so an angle
        // of 0 looks straight back.
        view.qrotate(mirror_rotations[0]);
      } else {
        view.translate({-200.0f, 0.0f, 0.0f});
        view.qrotate(mirror_rotations[1]);
      }
      break;
    case camera_driver_behind:
      view.translate(driver_position);
      view.qrotate(driver_orientation);
      view.rotate({0.0f, 210.0f, 0.0f});
      view.translate({0.0f, 300.0f, 1450.0f});
      break;
    default: {  // the chase view (also for a mode byte outside 1..15)
      chase_smoothing();
      // Backing, the view turns round and rises over the cab, looking down past its back onto
      // the hitch and what the truck backs to (behind the truck it stood among the trailers the
      // truck backed towards, the truck out of sight).
      reverse_view = move_towards(reverse_view, gear == 0 ? 1.0f : 0.0f, reverse_view_rate * dt);
      // The blend runs from 0 (chase) to 1 (backing). At 0.5 the yaw is 90 degrees off the chase
      // direction, the eye is at 625 up and 1450 back, and the pitch is -23.5.
      const float r = reverse_view;
      view.translate(p);
      view.rotate({chase_angles.x, chase_angles.y + 180.0f * r, chase_angles.z});
      view.rotate({lift, 0.0f, 0.0f});
      view.translate(chase_eye * (1.0f - r) + reverse_eye * r);
      view.rotate({chase_pitch * (1.0f - r) + reverse_pitch * r, 0.0f, 0.0f});
      break;
    }
  }
}

// Lets the chase yaw trail the truck's heading. A restart takes the heading over at once, so a
// newly chosen view does not sweep in from an old angle.
void car_player_e::chase_smoothing() {
  const vec_t f = to_world_vector({0.0f, 0.0f, -1.0f});
  const vec_t heading = cartes_2_ypr({f.x, 0.0f, f.z});
  if (chase_restart) {
    chase_angles = heading;
    chase_restart = false;
    return;
  }
  const float dt = frame_time();
  // The extra 360 keeps the difference from starting above 180, so the loop only has to add.
  // Heading 10 and chase 350 give 10 - 710 = -700, then -340, then 20: the short way round.
  float d = std::fmod(heading.y, 360.0f) - (std::fmod(chase_angles.y, 360.0f) + 360.0f);
  while (d < -180.0f) d += 360.0f;
  // Up to 20 degrees the turn rate equals the gap per second; beyond that it grows with its
  // square, so 90 degrees off turns at 405 degrees per second.
  if (std::fabs(d) > 0.1f) chase_angles.y += d * dt * std::max(1.0f, std::fabs(d) * 0.05f);
  chase_angles.y = std::fmod(chase_angles.y + 360.0f, 360.0f);
}

// At or below 5 m/s the targets stay as they are, so shunting to and fro does not swing the far
// view. With at_once the speed is ignored and the view jumps to its targets, as camera_keys needs
// on entering it.
void car_player_e::far_chase_targets(bool at_once) {
  if (!at_once && speed_ms <= far_target_speed) return;
  if (gear == 0) {
    yaw_target = 180.0f;
    distance_target = far_reverse_distance;
  } else {
    yaw_target = 0.0f;
    distance_target = trailer ? far_trailer_distance : far_distance;
  }
  if (at_once) {
    yaw_offset = yaw_target;
    distance = distance_target;
  }
}

// Answers true when there is nothing to trace with or against, so that case never lifts the view.
// The ray starts 1 cm in front of the camera, and no hit means the truck can be seen.
bool car_player_e::line_of_sight(const axial_t& view) {
  physproc_t* p = physics();
  if (!geometry || !p || !geometry_filed()) return true;
  const vec_t camera = mult_point_matrix(view.m, {0.0f, 0.0f, -1.0f});
  const phys_collide_cb_t by_filter{collide_cb_by_filter, &filter};
  return phys_trace_ray(p, camera, geometry->position(), &by_filter, nullptr, 0, 0) == nullptr;
}

int32_t car_player_e::rain_level() {
  int32_t level = 0;
  game_bridge_t* b = bridge();
  call_neighbour<environment_vehicle_services_t>(
      b ? b->environment : nullptr,
      [&](environment_vehicle_services_t& e) { level = e.get_rain_level(); });
  return level;
}

// The rain sounds are swapped before camera_mode is assigned, since the old mode tells which pair
// to stop. Passing the current mode skips the swap and sets the HUD views again.
void car_player_e::set_camera_mode(uint8_t mode) {
  if (mode != camera_mode) {
    const int32_t r = rain_level();
    stop_rain_sounds(camera_mode == camera_cabin ? sounds.cabin_rain : sounds.outside_rain);
    snd_t* const(&entered)[2] = mode == camera_cabin ? sounds.cabin_rain : sounds.outside_rain;
    if (r >= 1 && r <= 2) {
      snd_t* s = entered[r - 1];
      if (s && !eng::snd_playing(s)) eng::snd_play(s);
    }
    if (mode == camera_cabin && interior_model)
      for (int32_t part :
           {interior.right_lamp_part, interior.left_lamp_part, interior.radar_lamp_part})
        if (part >= 0) eng::qsm_part_set_visible(interior_model, part, false);
  }
  job_marker = mode != camera_upper;
  camera_mode = mode;
  if (!hud_window) return;
  if (mode != camera_cabin) {
    light_reach = 0.0f;
    // hud_switch is the choice made with im_hidehud, so leaving the cabin does not bring back a
    // hidden HUD.
    show_hud_view(hud_view_main, hud_switch);
    show_hud_view(hud_view_mouse_indicator, steering_mode == steering_mouse);
    show_hud_view(hud_view_cabin_panel, false);
  } else {
    show_hud_view(hud_view_main, false);
    show_hud_view(hud_view_mouse_indicator, false);
    show_hud_view(hud_view_cabin_panel, true);
    light_reach = cabin_light_reach;
    // The light key renews the dial shaders only in the cabin view; headlights switched in another
    // view are caught up with here.
    setup_cockpit();
  }
}

void car_player_e::stop_rain_sounds(snd_t* const (&pair)[2]) {
  for (snd_t* s : pair)
    if (s) eng::snd_stop(s);
}
