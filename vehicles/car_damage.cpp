// car_phys_e: impacts (dents, broken wheels, damage), the two-box collision shape, and the shadow
// and headlight decals that follow the vehicle over the ground.
#include <cmath>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/services/economy.h"
#include "frame/world_proc.h"
#include "vehicles/car_phys.h"
#include "vehicles/neighbour_call.h"

namespace {

// Impacts.
constexpr int32_t impact_ignored_material = 1;
constexpr float impact_strength_floor = 100.0f;  // subtracted from |d . v| |v|
constexpr float impact_gate = 0.5f;              // s between two handled impacts
constexpr float dent_cosine = 0.8f;
constexpr float dent_rate = 1e-7f;
constexpr float wheel_cosine = 0.7f;
constexpr float wheel_rate = 7.692308e-8f;
constexpr float damage_rate = 2e-9f;
constexpr float detached_drop = 100.0f;  // a broken wheel lies this far below its point
constexpr int impact_wheels = 4;

// Collision shape.
constexpr float corner_reach = 1.8f;  // force corners at z = Z - 1.8 L and 1.8 L - Z
constexpr float vehicle_step_length = 10.0f;
constexpr int32_t truck_stair_height = 1;
constexpr float cabin_gap = 5.0f;  // between the chassis box's top and the cabin box
constexpr float trailer_width_share = 0.6f;
constexpr float trailer_upper_height = 200.0f;
constexpr float trailer_lower_height = 75.0f;
constexpr float trailer_inset = 50.0f;  // the boxes are this much shorter than the chassis
constexpr float trailer_upper_lift = 103.0f;
constexpr uint16_t trailer_priority = 2;

// Decals.
constexpr float decal_search = 500.0f;  // above and below the point
constexpr float decal_max_angle = 60.0f;
constexpr float light_decal_damage = 0.8f;
constexpr float light_decal_near[2] = {1000.0f, 2000.0f};
constexpr float light_decal_far[2] = {2400.0f, 4800.0f};

cd_geo_box_t* placed_box(const vec_t& size, const vec_t& at) {
  axial_t place;
  place.identity();
  place.translate(at);
  return new cd_geo_box_t(size, &place, -1, -1);
}

}  // namespace

void car_phys_e::take_impact(const vclip_contact_t& contact, cd_geo_t* hit_geo, uint32_t hit_id) {
  if (!hit_geo || !body) return;
  cd_primitive_t pri{};
  pri.id = hit_id;
  pri.flags = cd_pri_material;
  hit_geo->get_primitive(&pri, true);
  if ((pri.flags & cd_pri_material) && pri.material == impact_ignored_material) return;

  // From the vehicle's origin towards the contact; a contact at the origin has no direction.
  const vec_t d = vec_normalise(contact.point_a);
  const vec_t& v = body->working_state().linear_velocity;
  const float strength =
      std::fabs(vec_dot(d, v)) * std::sqrt(vec_len_sq(v)) - impact_strength_floor;
  if (!(time_since_impact > impact_gate)) return;

  if (strength > 0.0f) {
    for (int i = 0; i < deform_count && i < car_deform_max; ++i) {
      car_deform_t& dent = deform[i];
      const float l = vec_dot(d, dent.direction);
      if (l <= dent_cosine || dent.amount >= 1.0f) continue;
      dent.amount = std::min(dent.amount + strength * dent_rate * l, 1.0f);
      apply_dent(i);
    }
  }
  if (player) {
    for (int i = 0; i < impact_wheels; ++i) {
      car_wheel_damage_t& wheel = wheel_damage[i];
      const float l = vec_dot(d, wheel.direction);
      if (l <= wheel_cosine || strength <= 0.0f || wheel.damage >= 1.0f) continue;
      wheel.damage += strength * wheel_rate * l;
      if (wheel.damage <= 1.0f) continue;
      // Broken off: records 0 and 1 lie at the wheel points 1 and 0, 2 and 3 at 2 and 3.
      wheel.damage = 1.0f;
      add_damage(1.0f);
      const int point = i < 2 ? 1 - i : i;
      wheel.detached = geometry->position() + to_world_vector(wheel_points[point]) -
                       vec_t{0.0f, detached_drop, 0.0f};
    }
  } else if (strength > 0.0f) {
    add_damage(strength * damage_rate);
  }
  time_since_impact = 0.0f;
}

void car_phys_e::add_damage(float amount) {
  damage = std::min(damage + amount, 1.0f);
  if (!player) return;
  game_bridge_t* b = bridge();
  call_neighbour<economy_vehicle_services_t>(
      b ? b->economy : nullptr, [&](economy_vehicle_services_t& e) { e.show_damage(damage); });
}

vec_t car_phys_e::inertia_size() const {
  // A trailer turns about its pitch axis as the long body it is, from its hook to its tail (its
  // chassis bones), not as its short body box: with the box's inertia the pitch on its springs was
  // so quick for the physics piece that a towed trailer rocked from axle to axle for good, a
  // hand's breadth above its standing height and with one axle in the air.
  if (is_trailer && chassis_length > 0.0f) return {box_width, box_height, chassis_length};
  return {box_width, box_height, 2.0f * box_length - 2.0f * rear_axle_z};
}

void car_phys_e::build_collision_geometry(int32_t coupled) {
  const float w = box_width, h = box_height, l = box_length, z = rear_axle_z;
  force_corners[0] = {w * 0.5f, -h * 0.5f, z - corner_reach * l};
  force_corners[1] = {-w * 0.5f, -h * 0.5f, z - corner_reach * l};
  force_corners[2] = {-w * 0.5f, -h * 0.5f, corner_reach * l - z};
  force_corners[3] = {w * 0.5f, -h * 0.5f, corner_reach * l - z};

  if (!body) {
    body = new rigid_body_t;
    body->stair_height = truck_stair_height;
    body->step_length = vehicle_step_length;
    inertia_box = inertia_size();
    body->set_box_mass(inertia_box, mass);
  }

  // The shape is rebuilt out of the physics; a rebuild keeps the compound with its pose, the
  // body and its inertia.
  unfile_geometry();
  auto* compound = static_cast<cd_geo_compound_t*>(geometry);
  if (!compound) {
    compound = new cd_geo_compound_t(2);
    compound->set_name("car_phys_e");
    geometry = compound;
  }
  compound->clear();  // drops the previous boxes

  const vec_t& c = chassis_centre;
  const float lb = chassis_length, wb = chassis_width;
  if (!is_trailer) {
    boxes[0] = placed_box({wb, h * 0.5f, lb}, c);
    boxes[1] = placed_box(
        {wb, cabin_height * 0.5f, cabin_length},
        c + vec_t{0.0f, cabin_height * 0.25f + h * 0.25f + cabin_gap, (cabin_length - lb) * 0.5f});
  } else {
    body->stair_height = 0;
    const float inner = lb - trailer_inset;
    const float upper_y = 7.0f * cabin_height + trailer_upper_lift;
    boxes[0] = coupled ? placed_box({trailer_width_share * w, trailer_upper_height, inner * 0.5f},
                                    c + vec_t{0.0f, upper_y, inner * 0.25f})
                       : placed_box({trailer_width_share * w, trailer_upper_height, inner},
                                    c + vec_t{0.0f, upper_y, 0.0f});
    boxes[1] = placed_box({trailer_width_share * w, trailer_lower_height, inner * 0.5f},
                          c + vec_t{0.0f, 0.0f, inner * 0.25f});
  }
  for (cd_geo_box_t* box : boxes) compound->build_object(box);
  compound->build_tree();

  bind_geometry();
  owner.code = owner_code_vehicle;
  for (cd_geo_box_t* box : boxes) box->owner = &owner;

  body->priority = is_trailer ? trailer_priority : 0;
  compound->apply_rotation(compound->orientation());
  file_geometry();
  if (physproc_t* p = physics(); p && geometry_filed()) phys_update_geom(p, compound);
  has_shape = true;
}

void car_phys_e::place_shadow_decal() {
  world_proc_t* w = world();
  if (!w) return;
  const vec_t centre = to_world(chassis_centre);
  decal_request_t request{};
  request.width = shadow_width;
  request.length = shadow_length;
  request.angle = cartes_2_ypr(to_world_vector({0.0f, 0.0f, -1.0f})).y;
  request.max_angle = decal_max_angle;
  const auto level = static_cast<uint32_t>(static_cast<int>(paint_alpha * 0.01f)) & 0xffu;
  request.colour = level * 0x01010101u;
  w->spawn_decal(true, centre + vec_t{0.0f, decal_search, 0.0f},
                 centre - vec_t{0.0f, decal_search, 0.0f}, "/scripts/decals/shadow.esc", request);
}

void car_phys_e::place_light_decal() {
  world_proc_t* w = world();
  if (!w || damage > light_decal_damage) return;
  const bool far = light_reach > 1.0f;
  const vec_t ahead =
      to_world({far ? light_side : 0.0f, 0.0f, -(std::fabs(chassis_corner[0].z) + light_reach)});
  decal_request_t request{};
  request.width = far ? light_decal_far[0] : light_decal_near[0];
  request.length = far ? light_decal_far[1] : light_decal_near[1];
  request.angle = cartes_2_ypr(to_world_vector({0.0f, 0.0f, -1.0f})).y;
  request.max_angle = decal_max_angle;
  request.colour = 0xffffffffu;
  w->spawn_decal(true, ahead + vec_t{0.0f, decal_search, 0.0f},
                 ahead - vec_t{0.0f, decal_search, 0.0f}, "scripts/decals/lights.esc", request);
}
