// car_player_e: coupling and uncoupling the job trailer, the job HUD of the coupled trailer, the
// trailer's state for the economy and the stations, and the signal lights with the cabin's
// blinker lamps and click.
#include <cmath>
#include <cstdio>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/qsm.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/trailer/car_trailor.h"

namespace {

// Takes a trailer from candidate to coupled to released, moving one counted reference along:
// trailer_candidate holds it, try_couple() hands it to trailer, uncouple() gives it back. The
// truck's mass and the job HUD follow each change, and coupling also resets the trails. The state
// getters ask the coupled trailer and otherwise return their defaults. Separately, update_lights()
// turns the blinker switches, brake and gear into light_flags and mirrors changes on the cabin's
// lamps.
constexpr float couple_distance_sq = 180.0f * 180.0f;
constexpr float uncouple_step = 150.0f;  // cm the truck moves on along its heading
constexpr int job_text_size = 512;
constexpr int job_hud_damage_view = 140;
constexpr float blink_on = 0.4f;
constexpr float blink_period = 0.8f;
constexpr float blink_start = 0.001f;
constexpr float brake_light_input = 0.1f;

void play(snd_t* sound) {
  if (sound) eng::snd_play(sound);
}

}  // namespace

// Does nothing without a candidate or with a trailer already on the hook. A trailer owned by the
// traffic is refused but stays the candidate.
void car_player_e::try_couple() {
  if (!trailer_candidate || trailer) return;
  bool traffic_owned = false;
  vec_t point{};
  const bool is_trailer_item =
      call_neighbour<car_trailor_e>(trailer_candidate, [&](car_trailor_e& t) {
        traffic_owned = t.is_traffic_trailer();
        t.get_coupling_point(point);
      });
  if (traffic_owned) {
    show_message("@@ui_stealing_trailer@@", false);
    return;
  }
  // The candidate held one reference; a dropped candidate gives it back.
  if (!is_trailer_item || !geometry ||
      vec_dist_sq(point, geometry->position()) > couple_distance_sq) {
    // Distances are compared squared: at 190 cm, 36100 exceeds 32400 and the candidate is dropped.
    eng::ci_dec_refs(trailer_candidate);
    trailer_candidate = nullptr;
    return;
  }
  // The truck stops as the hook takes hold. Only then: a truck stopped by every press of the key
  // that finds the hook just out of reach (the trailer offers itself from 200 cm, the hook takes
  // it from 180) stood still there for good while its driver backed in gently and pressed.
  if (body_state_t* s = motion()) s->linear_velocity = {0.0f, 0.0f, 0.0f};
  play(sounds.trailer_attach);
  // The reference changes holder, so the count is neither raised nor lowered.
  trailer = trailer_candidate;
  trailer_candidate = nullptr;
  float load = 0.0f, trailer_damage = 0.0f;
  int32_t job = -1;
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) {
    t.set_towing_truck(item);
    t.attach();
    load = t.get_load();
    job = t.get_job();
    trailer_damage = t.damage;
  });
  // The load counts only while coupled; uncouple() sets player_mass alone again.
  set_mass(load + player_mass);
  if (job_hud_window && job != -1) {
    if (auto* hud = neighbour_as<job_hud_services_t>(ui_whandler(job_hud_window))) {
      char route[job_text_size] = {};
      hud->show_job(job, route, job_text_size);
      // The damage is a fraction shown as a rounded percentage: 0.256 becomes 26.
      set_trailer_damage_text(static_cast<int32_t>(std::lround(trailer_damage * 100.0f)));
      if (route[0]) show_message(route, false);
    }
  }
  show_job_hud(true);
  reattach = false;
  refill_trails();
}

// Fills all trail points with the present pose, so no point from before a coupling or a load
// remains. Without geometry or trailer the pose is the origin with no rotation.
void car_player_e::refill_trails() {
  vec_t position{};
  quat_t orientation = quat_t::identity();
  if (geometry) {
    position = geometry->position();
    orientation = geometry->orientation();
  }
  vec_t trailer_position{};
  quat_t trailer_orientation = quat_t::identity();
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) {
    t.get_position(trailer_position);
    t.get_orientation(trailer_orientation);
  });
  for (int i = 0; i < truck_trail_points; ++i) {
    trail_positions[i] = position;
    trail_orientations[i] = orientation;
    trailer_trail_positions[i] = trailer_position;
    trailer_trail_orientations[i] = trailer_orientation;
  }
}

// The HUD is hidden even when nothing is coupled. The trailer's detach() is called only on
// delivery; otherwise it just loses its towing truck.
void car_player_e::uncouple(bool deliver) {
  show_job_hud(false);
  if (!trailer) return;
  play(sounds.trailer_detach);
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) {
    t.set_towing_truck(nullptr);
    if (deliver) t.detach();
  });
  c_item_t* held = trailer;
  // Cleared before the reference is dropped, so trailer does not point at an item that may go with
  // it.
  trailer = nullptr;
  eng::ci_dec_refs(held);
  if (body_state_t* s = motion()) {
    body->set_position(s->position + forward_axis * uncouple_step);
    // The body was moved by hand, so geometry already filed with the physics has to be updated to
    // the new place.
    if (physproc_t* p = physics(); p && geometry_filed()) phys_update_geom(p, geometry);
  }
  set_mass(player_mass);
}

// Acts only when the wanted state differs from the visible one, so repeated calls do not restart
// the fade.
void car_player_e::show_job_hud(bool show) {
  if (!job_hud_window) return;
  auto* handler = neighbour_as<menu_handler_services_t>(ui_whandler(job_hud_window));
  if (!handler) return;
  const bool visible = ui_wvisible(job_hud_window);
  if (visible && !show)
    handler->switch_to(nullptr, 0);
  else if (!visible && show)
    handler->show_faded(job_hud_window, 0);
}

void car_player_e::set_trailer_damage_text(int32_t percent) {
  if (!job_hud_window) return;
  auto* window = static_cast<ui_group_t*>(job_hud_window->object);
  c_item_t* found = window ? find_component(window, job_hud_damage_view, true) : nullptr;
  if (!found) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d %%", percent);
  evalue_set(static_cast<ui_view_t*>(found->object), "value", text);
}

// -1 stands for no trailer or no job.
int32_t car_player_e::get_trailer_job() {
  int32_t job = -1;
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) { job = t.get_job(); });
  return job;
}

float car_player_e::get_trailer_load() {
  float load = 0.0f;
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) { load = t.get_load(); });
  return load;
}

// One clock drives the lamp. At dt 0.1 the first call lights it and lifts the time from 0 to 0.11;
// the fifth starts at 0.41 and darkens it; the eighth ends at 0.81 and resets to 0, so the ninth
// lights it again.
void car_player_e::blink(uint8_t bits, float dt) {
  if (blink_time < blink_start) {
    blink_time += 0.01f;
    light_flags |= bits;
  }
  if (blink_time > blink_on) light_flags &= static_cast<uint8_t>(~bits);
  blink_time += dt;
  if (blink_time > blink_period) blink_time = 0.0f;
}

void car_player_e::update_lights() {
  const float dt = frame_time();
  if (hazard) {
    // Both bits go through one call because blink() advances the shared blink_time; two calls
    // would double the pace.
    blink(car_light_left | car_light_right, dt);
  } else {
    if (left_blinker) blink(car_light_left, dt);
    if (right_blinker) blink(car_light_right, dt);
  }
  if (brake > brake_light_input)
    light_flags |= car_light_brake;
  else
    light_flags &= static_cast<uint8_t>(~car_light_brake);
  if (gear == 0)
    light_flags |= car_light_reverse;
  else
    light_flags &= static_cast<uint8_t>(~car_light_reverse);

  if (camera_mode == camera_cabin && light_flags != previous_light_flags) {
    qsm_t* m = interior_model;
    auto show = [m](int32_t part, bool visible) {
      // A negative part number means there is no such lamp to switch.
      if (m && part >= 0) eng::qsm_part_set_visible(m, part, visible);
    };
    auto click = [this] {
      // A click still sounding is not restarted, so two lamps lighting together give one click.
      if (sounds.click && !eng::snd_playing(sounds.click)) eng::snd_play(sounds.click);
    };
    // Both lamps go dark first, then the lit ones are shown again from light_flags.
    show(interior.left_lamp_part, false);
    show(interior.right_lamp_part, false);
    if (light_flags & car_light_right) {
      show(interior.right_lamp_part, true);
      click();
    }
    if (light_flags & car_light_left) {
      show(interior.left_lamp_part, true);
      click();
    }
    // Gives the click for a lamp going out, when the current flags no longer hold its bit.
    if (previous_light_flags & (car_light_left | car_light_right)) click();
  }
  // Kept up to date in other camera modes too, so the cabin compares with the last call's flags.
  previous_light_flags = light_flags;
}
