// car_police_e: construction, the build at init level 12, the speed trap, the pursuit along the
// player's trail, the stop with its ticket, the dismissal and the beacon.
#include "vehicles/traffic/car_police.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/registry.h"
#include "frame/services/environment.h"
#include "frame/services/traffic.h"
#include "physics/physics.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/traffic.h"

namespace {
constexpr eng::log_t logger{"game_bridge_t"};
}  // namespace

constinit const module_class_t car_police_class = module_class<car_police_e>("actors.ai", 0);

namespace {

constexpr int build_level = 12;
constexpr const char* police_make = "police";
// The police make's accessories in their model order: the lamps of the two blinkers, at model
// records 6 and 7, are the beacons.
constexpr const char* police_accessories[] = {"wheels", "engine",       "brakes",   "cabin",
                                              "base",   "transmission", "lblinker", "rblinker",
                                              "headl",  "rearl"};
constexpr const char* siren_path = "sounds/ai/ai_copsiren.ogg";
constexpr int siren_flags = 5;  // positional, looped
constexpr int siren_tag = 10;
constexpr float front_wheel_reach = 1.15f;
constexpr uint8_t beacon_lights = car_light_left | car_light_right;
constexpr float degrees_per_radian = 57.29578f;
constexpr float beacon_turn_rate = 360.0f;  // degrees per second
constexpr float beacon_step = 50.0f;        // degrees between the lamps of one beacon
constexpr float beacon_fast = 1.1f;         // the even lamps turn 10 % faster
constexpr float trap_leave_factor = 1.1f;
constexpr float give_up_factor = 5.0f;
constexpr float radar_min = 0.4f;
constexpr float radar_max = 5.0f;
constexpr float no_point = 1e15f;
constexpr float roadside_lift = 200.0f;  // cm above the roadside point

// (0, 0, 1) turned about y by `degrees`.
vec_t beacon_direction(float degrees) {
  const float a = degrees / degrees_per_radian;
  return {std::sin(a), 0.0f, std::cos(a)};
}

}  // namespace

car_police_e::car_police_e() {
  police = true;
  entity_t::flags |= entity_mark_vehicle;
}

car_police_e::~car_police_e() { truck_sound_delete(siren); }

template <typename F>
bool car_police_e::with_player(F&& call) {
  game_bridge_t* b = bridge();
  return call_neighbour<car_player_e>(b ? b->avatar : nullptr, std::forward<F>(call));
}

const level_list_t* car_police_e::get_init_list() {
  static const level_list_t twelve{build_level, car_truck_e::get_init_list()};
  return &twelve;
}

const level_list_t* car_police_e::get_destroy_list() {
  static const level_list_t zero{0, car_truck_e::get_destroy_list()};
  return &zero;
}

int car_police_e::init(int level) {
  const int result = car_truck_e::init(level);
  if (result != 0 || level != build_level) return result;
  throttle = 0.0f;
  engine_state = engine_running;
  char accessories[truck_accessory_count][truck_accessory_name_input] = {};
  int i = 0;
  for (const char* name : police_accessories)
    std::snprintf(accessories[i++], truck_accessory_name_input, "%s", name);
  left_beacon_position = left_beacon;
  right_beacon_position = right_beacon;
  build(police_make, accessories);
  if (!siren) siren = eng::snd_new(siren_path, siren_flags, siren_tag);
  wheel_points[0].z *= front_wheel_reach;
  wheel_points[1].z *= front_wheel_reach;
  return 0;
}

void car_police_e::destroy(int level) {
  if (level == 0) {
    truck_sound_delete(siren);
    release_smoke();
  }
  car_truck_e::destroy(level);
}

void car_police_e::release_smoke() {
  // A police car comes and goes many times in a session: its smoke emitters go with it. Only
  // blocks the process still has are looked at (at the session's end they may have gone first);
  // they are all found before the first is destroyed.
  if (!process) return;
  std::vector<c_item_t*> doomed;
  for (c_item_t* block : process->blocks()) {
    const c_item_t* first = eblock_entity(block, 0);
    for (const c_item_t* emitter : smoke)
      if (emitter && first == emitter) doomed.push_back(block);
  }
  for (c_item_t*& emitter : smoke) emitter = nullptr;
  for (c_item_t* block : doomed) process->destroy_eblock(block);
}

vec_t car_police_e::body_position() const {
  const body_state_t* s = motion();
  return s ? s->position : placement.current_position;
}

float car_police_e::gap_to_player2() {
  vec_t at = body_position();
  with_player([&](car_player_e& p) { p.car_truck_e::get_position(at); });
  return vec_dist_sq(at, body_position());
}

void car_police_e::clear_traffic_offence() {
  game_bridge_t* b = bridge();
  call_neighbour<traffic_vehicle_services_t>(
      b ? b->traffic : nullptr, [](traffic_vehicle_services_t& t) { t.clear_offence(); });
}

void car_police_e::show_player_message(const char* text) {
  with_player([&](car_player_e& p) { p.show_message(text, false); });
}

// --- the frame ------------------------------------------------------------------------------

void car_police_e::handler() {
  if (removed) return;
  if (dismiss_request) {
    dismiss();
    return;
  }
  car_truck_e::handler();

  game_bridge_t* b = bridge();
  bool night = false;
  call_neighbour<environment_vehicle_services_t>(
      b ? b->environment : nullptr,
      [&](environment_vehicle_services_t& e) { night = e.is_night(); });
  if (night) light_flags |= car_light_head;

  if (offence_pending && receding && last_gap > pursuit_start_gap2) {
    offence_pending = false;
    placed = false;
    int32_t nearest = -1;
    float best = no_point;
    const vec_t at = body_position();
    with_player([&](car_player_e& p) {
      for (int32_t i = 0; i < truck_trail_points; ++i) {
        vec_t point{};
        quat_t orientation{};
        p.get_trail_point(i, point, orientation);
        const float d2 = vec_dist_sq(point, at);
        if (d2 < best) {
          best = d2;
          nearest = i;
        }
      }
    });
    begin_pursuit(static_cast<uint8_t>(pending_code), nearest, true, -1);
  }

  if (pursuit) {
    if (siren) {
      const vec_t at = body_position();
      eng::snd_position(siren, &at);
    }
    pursue();
    if (removed) return;
  }

  if (placed) {
    const float d2 = gap_to_player2();
    receding = last_gap < d2;
    last_gap = d2;
    if (trap_leave_factor * start_gap < d2) {
      // An offence handed to the trap and never pursued would stay pending for good.
      clear_traffic_offence();
      dismiss();
      return;
    }
    if (d2 < trap_reach2) {
      float mph = 0.0f;
      with_player([&](car_player_e& p) { mph = p.get_speed_mph(); });
      if (mph > trap_speed_mph) record_offence(offence_speeding, -1);
    }
    const float period =
        d2 >= radar_reach2 ? 0.0f : std::clamp(d2 / radar_scale2, radar_min, radar_max);
    with_player([&](car_player_e& p) { p.set_radar_level(period); });
  }
}

void car_police_e::place(const vec_t& position, const quat_t& orientation, bool check) {
  // The roadside point lies on the road's surface: the body set there would stand half in the
  // ground, where the physics holds it for good. It is set down on the ground under the point,
  // or, where the ground's collision is not built yet, left above the point to settle on it.
  set_pose(position + vec_t{0.0f, roadside_lift, 0.0f}, orientation);
  drop_to_ground(0);
  placed = true;
  brake = 1.0f;
  direction_check = check;
  owner.code = owner_code_police;
  start_gap = gap_to_player2();
}

void car_police_e::record_offence(uint8_t code, int32_t amount) { take_offence(code, amount); }

bool car_police_e::take_offence(uint8_t code, int32_t amount) {
  if (!placed || removed) return false;
  if (direction_check) {
    vec_t player_heading{};
    bool found = false;
    with_player([&](car_player_e& p) {
      vec_t front{}, at{};
      p.get_front_point(front);
      p.car_truck_e::get_position(at);
      player_heading = front - at;
      found = true;
    });
    vec_t front{};
    get_front_point(front);
    if (found && vec_dot(player_heading, front - body_position()) < 0.0f) return false;
  }
  offence_pending = true;
  pending_code = code;
  ticket_amount = amount;
  return true;
}

bool car_police_e::trail_point_taken(int32_t i) {
  vec_t at{};
  quat_t orientation{};
  if (!with_player([&](car_player_e& p) { p.get_trail_point(i, at, orientation); })) return false;
  physproc_t* phys = physics();
  if (!phys || !geometry) return false;
  // The car's own bounds (world axes about its position) moved to the point.
  const aabb_node_t* own = geometry->get_bounds();
  const vec_t low = at + vec_t{own->min[0], own->min[1], own->min[2]};
  const vec_t high = at + vec_t{own->max[0], own->max[1], own->max[2]};
  // Traffic cars far from the camera drive without a body: their records are asked too, each
  // taken as a box of its type's length every way round its position.
  bool taken = false;
  game_bridge_t* b = bridge();
  call_neighbour<traffic_e>(b ? b->traffic : nullptr, [&](traffic_e& t) {
    const traffic_core_t* core = t.core();
    for (int32_t a = 0; core && a < core->active_count && !taken; ++a) {
      const traffic_car_t& car = core->cars[core->active[a]];
      const float reach =
          car.type < core->type_count() ? core->types_view()[car.type].length * 0.5f : 0.0f;
      const vec_t p = car.position;
      taken = p.x + reach >= low.x && p.x - reach <= high.x && p.z + reach >= low.z &&
              p.z - reach <= high.z && p.y + reach >= low.y && p.y - reach <= high.y;
    }
  });
  if (taken) return true;
  vptrlist_t found;
  const phys_collide_cb_t every{[](void*, cd_geo_t*, cd_geo_t*) { return 1; }, nullptr};
  phys_query_box(phys, low, high, &found, &every);
  for (vptrlist_t::node_t* node = found.head; node && !taken; node = node->next) {
    auto* other = static_cast<cd_geo_t*>(node->data);
    const int32_t code = other ? other->owner_code() : owner_code_default;
    // Traffic cars (their slots), trucks and trailers; not the ground, signs or this car.
    if (!other || other == geometry ||
        (code < 0 && code != owner_code_vehicle && code != owner_code_traffic_trailer &&
         code != owner_code_player && code != owner_code_police))
      continue;
    const aabb_node_t* b = other->get_bounds();
    const vec_t o = other->position();
    taken = o.x + b->min[0] <= high.x && o.x + b->max[0] >= low.x && o.y + b->min[1] <= high.y &&
            o.y + b->max[1] >= low.y && o.z + b->min[2] <= high.z && o.z + b->max[2] >= low.z;
  }
  found.clear();
  return taken;
}

void car_police_e::jump_to_trail_point(int32_t i) {
  vec_t position = body_position();
  quat_t orientation = motion() ? motion()->orientation : quat_t::identity();
  if (!with_player([&](car_player_e& p) { p.get_trail_point(i, position, orientation); })) return;
  set_pose(position, orientation);
}

void car_police_e::begin_pursuit(uint8_t code, int32_t trail_point, bool keep_gap, int32_t amount) {
  ticket_code = code;
  pursuit = true;
  near = false;
  if (trail_point == -1) {
    int32_t newest = 0;
    with_player([&](car_player_e& p) { newest = p.get_trail_index(); });
    newest = std::clamp(newest, 0, truck_trail_points - 1);
    // Three points after the newest (the third oldest); a point where another vehicle stands
    // (set down there, the two would be thrown apart) gives way to the next newer free one.
    int32_t start = (newest + 3) % truck_trail_points;
    for (int32_t k = 3; k < truck_trail_points; ++k) {
      const int32_t i = (newest + k) % truck_trail_points;
      if (!trail_point_taken(i)) {
        start = i;
        break;
      }
    }
    jump_to_trail_point(start);
    target_point = start == truck_trail_points - 1 ? 0 : start + 1;
  } else {
    target_point = std::clamp(trail_point, 0, truck_trail_points - 1);
  }
  if (siren) eng::snd_play(siren);
  show_player_message("@@ui_begin_pursuit@@");
  // Both blinker bits light the beacon lamps.
  light_flags |= beacon_lights;
  beacon_angle = 0.0f;
  if (!keep_gap) start_gap = gap_to_player2();
  pursuit_time = 0.0f;
  ticket_amount = amount;
}

float car_police_e::steering_toward(const vec_t& u) const {
  const vec_t forward = to_world_vector({0.0f, 0.0f, -1.0f});
  // The lateral axis points from the second front wheel to the first. Wheel 0 lies on the car's
  // left, so a target on its side is steered to with a positive angle (positive is to the left).
  const vec_t lateral = vec_normalise(to_world_vector(wheel_points[0] - wheel_points[1]));
  const float side = vec_dot(u, lateral) > 0.0f ? 1.0f : -1.0f;
  const float angle =
      std::acos(std::clamp(vec_dot(vec_normalise(forward), u), -1.0f, 1.0f)) * degrees_per_radian;
  return std::clamp(angle * side, -steer_max, steer_max);
}

void car_police_e::pursue() {
  pursuit_time += frame_time();
  damage = 0.0f;

  vec_t player_at = body_position();
  int32_t newest = -1;
  vec_t target = player_at;
  with_player([&](car_player_e& p) {
    p.car_truck_e::get_position(player_at);
    newest = p.get_trail_index();
    quat_t orientation{};
    if (near)
      target = player_at;
    else
      p.get_trail_point(target_point, target, orientation);
  });
  const vec_t at = body_position();
  const vec_t d = target - at;
  const float t2 = vec_len_sq(d);
  const vec_t u = t2 > 0.0f ? d * (1.0f / std::sqrt(t2)) : d;
  steering = steering_toward(u);

  if (!near && t2 <= trail_reached2) {
    if (target_point == newest) {
      near = true;
      return;
    }
    pursuit_time = 0.0f;
    target_point = target_point + 1 >= truck_trail_points ? 0 : target_point + 1;
  } else {
    throttle = pursuit_throttle;
    brake = 0.0f;
    if (near) pursuit_time = 0.0f;
  }

  const float p2 = vec_dist_sq(player_at, at);
  if (p2 < near_gap2) near = true;

  if (p2 < stop_gap2) {
    // Stopped: the ticket opens; the give-up is not tested in the same step.
    pursuit = false;
    brake = stop_brake;
    throttle = 0.0f;
    if (siren) eng::snd_stop(siren);
    clear_traffic_offence();
    with_player([&](car_player_e& p) { p.show_ticket(ticket_code, ticket_amount); });
    return;
  }
  if (give_up_factor * start_gap < p2) {
    show_player_message("@@ui_cancel_pursuit@@");
    clear_traffic_offence();
    dismiss();
    return;
  }
  // The jump waits while another vehicle stands on the trail point.
  if (pursuit_time > jump_time && p2 > jump_gap2 && !trail_point_taken(target_point))
    jump_to_trail_point(target_point);
}

void car_police_e::dismiss() {
  removed = true;
  with_player([](car_player_e& p) { p.set_radar_level(0.0f); });
  game_bridge_t* b = bridge();
  if (b && b->police) {
    eng::ci_dec_refs(b->police);
    b->police = nullptr;
  } else {
    logger.error("police not registered");
  }
  // Called from the handler: the process destroys the block after its handler pass.
  if (process && item) process->destroy_eblock(item);
}

// --- drawing --------------------------------------------------------------------------------

void car_police_e::update_beacon(float dt) {
  beacon_angle = std::fmod(beacon_angle + dt * beacon_turn_rate, 360.0f);
  if (beacon_angle < 0.0f) beacon_angle += 360.0f;
  const auto point_lamps = [&](int32_t position, bool left) {
    if (position < 0 || position >= car_model_max || !models[position]) return;
    car_light_t* light = models[position]->light;
    if (!light || light->directions.empty()) return;
    for (int32_t j = 0; j < light->count; ++j) {
      const float turned = j % 2 == 1 ? beacon_angle : beacon_angle * beacon_fast;
      const float step = static_cast<float>(j) * beacon_step;
      light->directions[j] = beacon_direction(left ? turned - step : step + turned);
    }
  };
  point_lamps(right_beacon_position, false);
  point_lamps(left_beacon_position, true);
}

void car_police_e::draw() {
  update_beacon(frame_time());
  car_phys_e::draw();
}
