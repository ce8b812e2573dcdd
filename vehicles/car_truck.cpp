// car_truck_e: construction, the property table, the per-frame handler (drive train, fuel, shift
// completion), recovery, repair and the truck's accessors.
#include "vehicles/car_truck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/evalue.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/services/car_smoke.h"
#include "frame/services/economy.h"
#include "frame/world_proc.h"
#include "vehicles/neighbour_call.h"

namespace {
// Sets up a truck at init level 0 with side grip factors and smoke emitters, then advances it each
// frame through handler. There the vehicle base runs first, the drive train follows, and fuel use
// and a pending shift come last, so an engine that runs dry stops driving from the next
// drive-train step. Recovery and repair work outside that cycle: one rewrites pose, velocities and
// trails, the other lowers the damage that also scales torque. Smoke emitters and the trailer are
// reached through call_neighbour, which skips missing ones.
constexpr eng::log_t logger{"car_truck_e"};

constexpr float idle_consumption = 0.005f;  // litres per second while the engine is not off
constexpr float throttle_consumption = 0.07f;
constexpr float mph_per_ms = 0.0006213711f * 3600.0f;
constexpr int trail_back = 3;  // recovery goes this many trail points back
constexpr int repaired_wheels = 8;
constexpr float damage_smoke_level = 0.8f;

// The torque curve: a / 4 at 3000 rpm, falling by 0.45 / 4 per square of the 100 rpm steps away.
constexpr float torque_curve_width = 0.45f;
constexpr int torque_peak_point = 30;

// The index is the slot in smoke[], so the order must match the car_smoke constants that repair
// and set_exhaust use.
const char* const smoke_scripts[car_smoke_count] = {
    "/scripts/game/car_smoke.esc", "/scripts/game/car_smoke.esc",
    "/scripts/game/car_smoke_white.esc", "/scripts/game/car_smoke_white.esc",
    "/scripts/game/ai_car_smoke.esc"};

}  // namespace

const evalue_def_t car_truck_e::evalue_table =
    evd<&car_truck_e::truck_build>("truck_build", &object_e::evalue_table);

car_truck_e::car_truck_e() { gear = 1; }

car_truck_e::~car_truck_e() { release_sounds(); }

const evalue_def_t* car_truck_e::get_evalue_root() { return &evalue_table; }

const level_list_t* car_truck_e::get_init_list() {
  static const level_list_t zero{0, car_phys_e::get_init_list()};
  return &zero;
}

int car_truck_e::init(int level) {
  // A failure of the base level is passed on, but unreadable materials or missing emitters do not
  // fail the init.
  const int result = car_phys_e::init(level);
  if (result != 0 || level != 0) return result;
  load_skid_materials();
  spawn_smoke();
  return 0;
}

void car_truck_e::load_skid_materials() {
  static const char path[] = "/defs/materials/materials.def";
  c_item_t* item = eng::mm_precache(path);
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  if (!pool) {
    logger.warning("%s cannot be read: side grip 1.0 on every ground", path);
    if (item) eng::ci_dec_refs(item);
    return;
  }
  if (const def_obj_t* skid = pool->find("material_skid")) {
    for (int i = 0; i < car_ground_material_count; ++i) {
      char key[8];
      std::snprintf(key, sizeof key, "m%d", i);
      if (!skid->get_dvalue(key)) continue;  // a ground without a factor keeps 1.0
      const int factor = skid->get_int(key);
      if (factor < 0) {
        logger.warning("%s: %s = %d is no side grip factor; 1.0 is used", path, key, factor);
        continue;
      }
      skid_factors[i] = static_cast<float>(factor);
    }
  }
  // Undoes the acquire, then the precache reference; the factors were copied out, so the truck
  // keeps no pointer into the pool.
  citem_release(item);
  eng::ci_dec_refs(item);
}

void car_truck_e::spawn_smoke() {
  world_proc_t* w = world();
  if (!w) return;
  for (int i = 0; i < car_smoke_count; ++i) {
    // Emitters already made are kept, so a repeated call fills only the empty slots.
    if (smoke[i]) continue;
    c_item_t* block = w->spawn_entity(smoke_scripts[i]);
    // An emitter that cannot be made stays null.
    if (block && w->init_eblock(block)) smoke[i] = eblock_entity(block, 0);
  }
}

void car_truck_e::handler() {
  car_phys_e::handler();
  update_drivetrain();
  const float dt = frame_time();
  // With consumption 1 and throttle 1 this burns 0.07 + 0.005 = 0.075 a second, so 100 lasts about
  // 1333 seconds.
  if (engine_state != engine_off)
    fuel -= (consumption * throttle * throttle_consumption + idle_consumption) * dt;
  if (fuel < 0.0f) {
    fuel = 0.0f;
    engine_state = engine_off;
  }
  // A shift up from gear 3 has stored 3 in target_gear and set gear to -1; when the timer drops
  // below zero, the call with false engages gear 4.
  if (shift_running) {
    shift_timer -= dt;
    if (shift_timer < 0.0f) {
      if (shifting_up)
        shift_up(false);
      else
        shift_down(false);
    }
  }
}

void car_truck_e::get_hitch_point(vec_t& out) {
  if (geometry) out = geometry->position();
}

void car_truck_e::get_position(vec_t& out) const {
  if (geometry) out = geometry->position();
}

float car_truck_e::get_speed_mph() const { return speed_ms * mph_per_ms; }

void car_truck_e::set_color(uint32_t colour) {
  paint_colour = colour & 0xffffffu;
  paint_alpha = 255.0f;
}

void car_truck_e::get_fuel(float& tank_out, float& fuel_out) const {
  tank_out = tank;
  fuel_out = fuel;
}

void car_truck_e::set_torque_peak(float peak) {
  for (int j = 0; j < truck_torque_points; ++j) {
    const float d = static_cast<float>(j - torque_peak_point);
    // For a peak of 1000, point 30 gets 250 and point 0 gets (1000 - 405) / 4 = 148.75, stored as
    // 148. The clamp below keeps a small peak from giving negative values, which uint16_t cannot
    // hold.
    const float value = (peak - torque_curve_width * d * d) * 0.25f;
    torque[j] = static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f));
  }
}

void car_truck_e::recover() {
  body_state_t* s = motion();
  if (!s || !body) return;
  // The remainder of a negative number is negative in C++, hence the second wrap: with
  // trail_newest 1, -2 becomes 13.
  const int k =
      ((trail_newest - trail_back) % truck_trail_points + truck_trail_points) % truck_trail_points;
  body->set_orientation(trail_orientations[k]);
  body->set_position(trail_positions[k]);
  s->angular_velocity = s->linear_velocity = {0.0f, 0.0f, 0.0f};
  // The next state holds velocities of its own, so both states are cleared to leave no old motion
  // behind.
  body->next.angular_velocity = body->next.linear_velocity = {0.0f, 0.0f, 0.0f};
  last_position = trail_positions[k];
  if (physproc_t* p = physics(); p && geometry_filed()) phys_update_geom(p, geometry);
  drop_to_ground(0);

  vec_t trailer_position{};
  quat_t trailer_orientation = quat_t::identity();
  // The trailer goes to the same index of its own trail, which keeps the pair's poses from one
  // moment together.
  const bool towing = call_neighbour<car_phys_e>(trailer, [&](car_phys_e& t) {
    t.set_pose(trailer_trail_positions[k], trailer_trail_orientations[k]);
    if (const body_state_t* ts = t.motion()) {
      trailer_position = ts->position;
      trailer_orientation = ts->orientation;
    }
  });
  // With every point set to the landed pose, another recovery straight away cannot reach back to
  // the poses before this one.
  for (int i = 0; i < truck_trail_points; ++i) {
    trail_positions[i] = s->position;
    trail_orientations[i] = s->orientation;
    if (!towing) continue;
    trailer_trail_positions[i] = trailer_position;
    trailer_trail_orientations[i] = trailer_orientation;
  }
}

void car_truck_e::repair(float amount) {
  for (int i = 0; i < deform_count && i < car_deform_max; ++i) {
    deform[i].amount = std::max(deform[i].amount - amount, 0.0f);
    apply_dent(i);
  }
  for (int i = 0; i < repaired_wheels; ++i)
    wheel_damage[i].damage = std::max(wheel_damage[i].damage - amount, 0.0f);
  // Damage stays within 0 to 1 because get_torque scales by 1 - damage. From 0.9, an amount of
  // 0.25 leaves 0.65, below the smoke level.
  damage = std::clamp(damage - amount, 0.0f, 1.0f);
  game_bridge_t* b = bridge();
  call_neighbour<economy_vehicle_services_t>(
      b ? b->economy : nullptr, [&](economy_vehicle_services_t& e) { e.show_damage(damage); });
  if (damage < damage_smoke_level)
    call_neighbour<car_smoke_services_t>(smoke[car_smoke_damage],
                                         [](car_smoke_services_t& s) { s.set_active(false); });
  wheels_locked = false;
}
