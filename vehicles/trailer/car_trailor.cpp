// car_trailor_e: construction and life, the job and traffic set-ups, coupling and uncoupling with
// the delivery check, the per-frame handler (removal, fades, dock check, the offer to the player's
// truck, far removal, resting) and the draw with the 3-D job marker.
#include "vehicles/trailer/car_trailor.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "engine/qsm.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/registry.h"
#include "frame/services/economy.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "frame/world_proc.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/vehicles.h"

namespace {
constexpr eng::log_t logger{"car_trailor_e"};

constexpr float body_width = 200.0f;
constexpr float body_height = 100.0f;
constexpr float body_length = 400.0f;
constexpr float axle_share = 0.2f;
constexpr float wheel_reach = -1.33f;  // of the length: the constructor's rear wheel points
constexpr float hitch_back = 635.0f;
constexpr uint32_t marker_flags = 0x80;
constexpr uint32_t trailer_entity_flags2 = 0x80;  // the trailer's second flag word
constexpr vec_t marker_offset{0.0f, 700.0f, -1000.0f};
constexpr vec_t marker_width{1150.0f, 0.0f, 0.0f};
constexpr vec_t marker_height{0.0f, 1000.0f, 0.0f};
constexpr uint32_t marker_still_colour = 0x60ffffffu;
constexpr float marker_fade_scale = 3.125e-8f;
// A board nearer the camera than marker_near (cm) fades, out of sight at marker_gone.
constexpr float marker_near = 2500.0f;
constexpr float marker_gone = 1200.0f;

void tell_economy(c_item_t* economy, auto&& call) {
  call_neighbour<economy_vehicle_services_t>(economy, call);
}

// A cargo weight as the load takes it: a value from a damaged definition or save (not a number,
// negative, or beyond the heaviest sane load) would make the truck's body immovable or its forces
// diverge; it is logged and cut to 0..max_weight.
float cargo_weight(float weight) {
  if (weight >= 0.0f && weight <= car_trailor_e::max_weight) return weight;
  const float kept = weight > car_trailor_e::max_weight ? car_trailor_e::max_weight : 0.0f;
  logger.warning(
      "cargo weight %g is no weight of a load (0 to %g empty trucks); "
      "taken as %g",
      static_cast<double>(weight), static_cast<double>(car_trailor_e::max_weight),
      static_cast<double>(kept));
  return kept;
}

}  // namespace

constinit const module_class_t car_trailor_class = module_class<car_trailor_e>("actors.trailer", 0);

car_trailor_e::car_trailor_e() {
  entity_t::flags |= entity_mark_vehicle;
  entity_t::flags2 = trailer_entity_flags2;
  towing_truck = nullptr;
  box_width = body_width;
  box_height = body_height;
  box_length = body_length;
  rear_axle_z = axle_share * body_length;
  wheel_points[4] = {body_width * 0.5f, -body_height * 0.5f, wheel_reach * body_length};
  wheel_points[5] = {-body_width * 0.5f, -body_height * 0.5f, wheel_reach * body_length};
  is_trailer = true;
}

car_trailor_e::~car_trailor_e() {
  if (marker_window) eng::ci_dec_refs(marker_window);
  marker_window = nullptr;
}

const level_list_t* car_trailor_e::get_init_list() { return car_phys_e::get_init_list(); }

const level_list_t* car_trailor_e::get_destroy_list() { return car_phys_e::get_destroy_list(); }

int car_trailor_e::init(int level) {
  const int result = car_phys_e::init(level);
  if (result != 0 || level != 0) return result;
  marker_window = ui_winsert("3d", "", marker_flags, "/ui/job.esc", true);
  if (marker_window) eng::ci_inc_refs(marker_window);
  return 0;
}

void car_trailor_e::destroy(int level) {
  if (level == 0) {
    if (marker_window) {
      c_item_t* window = marker_window;
      marker_window = nullptr;
      eng::ci_dec_refs(window);
      if (ui_wgroup(window)) ui_wremove(window);
    }
    game_bridge_t* b = bridge();
    // Only the trailer that made its job current gives it up: a dock's trailer of the same job
    // going with its dock leaves the job on the player's hook as it is.
    if (!traffic_trailer && job_current && b)
      tell_economy(b->economy,
                   [&](economy_vehicle_services_t& e) { e.set_current_job(job_index, nullptr); });
    if (b && b->avatar && item)
      call_neighbour<car_phys_e>(b->avatar, [&](car_phys_e& t) { t.trailer_removing(item); });
  }
  car_phys_e::destroy(level);
}

bool car_trailor_e::on_impact(int, vec_t*, vec_t*, void*) { return false; }

void car_trailor_e::add_forces() {
  if (!removed) car_phys_e::add_forces();
}

void car_trailor_e::destroy_block() {
  // The block goes after the process's handler pass; a trailer outside a block (assembled in
  // code) cannot take itself away and stays marked.
  removed = true;
  const bool can_go = process && item && block && !destroy_requested;
  destroy_requested = true;
  if (can_go) process->destroy_eblock(item);
}

qsm_t* car_trailor_e::base_model() const { return models[2] ? models[2]->model : nullptr; }

void car_trailor_e::show_feet(bool visible) {
  qsm_t* base = base_model();
  if (base && feet_part >= 0) eng::qsm_part_set_visible(base, feet_part, visible);
}

void car_trailor_e::refresh_coupling_point() {
  if (geometry) coupling_point = geometry->point_to_world(hook_point);
}

void car_trailor_e::rebuild_shape(int32_t coupled) {
  see_traffic_cars(coupled == 0);
  const vec_t position = geometry ? geometry->position() : vec_t{};
  const quat_t orientation = geometry ? geometry->orientation() : quat_t::identity();
  build_collision_geometry(coupled);
  if (!body) return;
  body->set_orientation(orientation);
  body->set_position(position);
  if (physproc_t* p = physics(); p && geometry_filed()) phys_update_geom(p, geometry);
}

// The coupled shape leaves out the front half of the body (it would stand in the towing truck),
// so a car beside the rig's turn can stand under that half. Its front wheel rays then met the
// roof of a van or lorry waiting there 3 m above the wheels: the ground under a wheel lifts the
// body 20 cm each piece, and the trailer rose up the car's side at 10 m/s, rolled over onto its
// roof and was lost at a walking pace. While coupled, its wheels stand on the ground alone: the
// traffic's cars are left to the rear half's shape.
void car_trailor_e::see_traffic_cars(bool see) {
  game_bridge_t* b = bridge();
  const void* traffic = b && b->traffic ? b->traffic->object : nullptr;
  filter.clear_overrides();  // the trailer's filter holds no other override
  if (!see && traffic) filter.overrides.push_back({traffic, 0});
}

void car_trailor_e::load(const char* make_name, int32_t variant) {
  load_make(make_name, variant);
  if (!geometry) build_collision_geometry(0);
}

void car_trailor_e::setup_job(const char* make_name, int32_t variant, float fragility_value,
                              float weight, const vec_t& position, const quat_t& orientation,
                              int32_t dock, int32_t slot, int32_t job, const vec_t& target,
                              int32_t mode) {
  release_accessories();
  load_weight = cargo_weight(weight) * load_factor;
  fragility = fragility_value;
  load(make_name, variant);
  car_phys_e::set_pose(position, orientation);
  refresh_coupling_point();
  dock_position = position;
  target_position = target;
  dock_index = dock;
  dock_slot = slot;
  job_index = job;
  job_current = false;
  if (marker_window)
    if (auto* h = neighbour_as<job_hud_services_t>(ui_whandler(marker_window))) h->set_job(job);
  if (mode == 0) at_dock = true;
  fade_state = 1;
  paint_alpha = 0.0f;
  if (mode != 1 && !drop_to_ground(mode)) removed = true;
}

void car_trailor_e::setup_traffic_truck(const char* make_name, int32_t variant,
                                        const vec_t& position, const quat_t& orientation) {
  release_accessories();
  load(make_name, variant);
  at_dock = false;
  traffic_trailer = true;
  run_vehicle_handler = true;
  build_collision_geometry(1);
  car_phys_e::set_pose(position, orientation);
  refresh_coupling_point();
  show_feet(false);
  drop_to_ground(0);
}

void car_trailor_e::attach() {
  if (body) body->state_flags &= ~rigid_body_t::state_resting;
  remove_when_far = false;
  run_vehicle_handler = true;
  show_feet(false);
  if (game_bridge_t* b = bridge())
    tell_economy(b->economy, [&](economy_vehicle_services_t& e) {
      e.set_current_job(job_index, &target_position);
    });
  job_current = true;
  coupled_time = 0.0f;
  if (!geometry) {
    logger.error("Trailer geom == NULL ! (car_trailor_e::attach())");
  } else {
    rebuild_shape(1);
  }
  paint_alpha = 255.0f;
}

void car_trailor_e::detach() {
  remove_when_far = true;
  run_vehicle_handler = false;
  if (c_item_t* truck = towing_truck)
    call_neighbour<car_player_e>(truck, [](car_player_e& t) { t.uncouple(false); });
  towing_truck = nullptr;
  light_flags = 0;
  vec_t position{};
  get_position(position);
  if (geometry && vec_dist_sq(position, target_position) < deliver_distance_sq) {
    if (game_bridge_t* b = bridge())
      tell_economy(b->economy,
                   [&](economy_vehicle_services_t& e) { e.deliver_player_job(job_index, damage); });
    fade_state = -1;
    paint_alpha = 255.0f;
  }
  show_feet(true);
  if (geometry) rebuild_shape(0);
}

void car_trailor_e::set_pose(const vec_t& position, const quat_t& orientation) {
  car_phys_e::set_pose(position, orientation);
  refresh_coupling_point();
}

void car_trailor_e::get_position(vec_t& out) const {
  if (geometry) out = geometry->position();
}

void car_trailor_e::get_orientation(quat_t& out) const {
  if (geometry) out = geometry->orientation();
}

void car_trailor_e::get_hitch_point(vec_t& out) {
  const vec_t& a = wheel_points[2];
  const vec_t& b = wheel_points[3];
  const vec_t local{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f - box_height * 0.5f,
                    (a.z + b.z) * 0.5f - hitch_back};
  out = to_world(local);
}

void car_trailor_e::add_damage(float amount) {
  car_phys_e::add_damage(amount * fragility);
  if (!towing_truck) return;
  const auto percent = static_cast<int32_t>(std::lround(damage * 100.0f));
  call_neighbour<car_player_e>(towing_truck,
                               [&](car_player_e& t) { t.set_trailer_damage_text(percent); });
}

void car_trailor_e::release_if_uncoupled() {
  if (!removed) removed = towing_truck == nullptr;
}

void car_trailor_e::mark_traffic_owner() {
  owner.code = owner_code_traffic_trailer;
  if (geometry) geometry->owner = &owner;
}

void car_trailor_e::fade_out_step() {
  fade_state = 0;
  paint_alpha = std::max(paint_alpha - fade_out_rate * frame_time(), 0.0f);
}

void car_trailor_e::handler() {
  const float dt = frame_time();
  if (removed) {
    if (!destroy_requested) destroy_block();
    return;
  }
  if (fade_state == 1) {
    paint_alpha += dt * fade_rate;
    if (paint_alpha >= 255.0f) {
      paint_alpha = 255.0f;
      fade_state = 0;
    }
  } else if (fade_state == -1) {
    paint_alpha -= dt * fade_rate;
    if (paint_alpha < 0.0f) {
      paint_alpha = 0.0f;
      fade_state = 0;
      destroy_block();
      return;
    }
  }
  if (run_vehicle_handler) car_phys_e::handler();
  if (at_dock) {
    dock_timer += dt;
    if (dock_timer > dock_check_period) {
      vec_t position{};
      get_position(position);
      if (vec_dist_sq(position, dock_position) > dock_leave_sq) {
        if (game_bridge_t* b = bridge())
          tell_economy(b->economy, [&](economy_vehicle_services_t& e) {
            e.release_dock_slot(dock_index, dock_slot);
          });
        at_dock = false;
      }
      dock_timer = eng::sys_rand() * 2.0f;
    }
  }
  if (!towing_truck) uncoupled_step(dt);
}

void car_trailor_e::uncoupled_step(float dt) {
  game_bridge_t* b = bridge();
  if (!b || !b->avatar || !geometry) return;
  refresh_coupling_point();
  vec_t truck_position{};
  bool found = false;
  call_neighbour<car_phys_e>(b->avatar, [&](car_phys_e& t) {
    if (!t.geometry) return;
    found = true;
    truck_position = t.geometry->position();
    if (vec_dist_sq(coupling_point, truck_position) < offer_distance_sq)
      t.set_trailer_candidate(item);
    else
      t.trailer_removing(item);
  });
  if (!found) return;
  const float d2 = vec_dist_sq(coupling_point, truck_position);
  if (remove_when_far && d2 > far_distance_sq) {
    if (at_dock)
      tell_economy(b->economy, [&](economy_vehicle_services_t& e) {
        e.release_dock_slot(dock_index, dock_slot);
      });
    at_dock = false;
    destroy_block();
    return;
  }
  if (idle_timer > rest_after && !resting) {
    if (!traffic_trailer && body) body->state_flags |= rigid_body_t::state_resting;
    resting = true;
  } else {
    idle_timer += dt;
  }
}

void car_trailor_e::draw() {
  if (!body || !geometry || removed) return;
  if (towing_truck) {
    uint8_t mode = 0;
    call_neighbour<car_phys_e>(towing_truck, [&](car_phys_e& t) { mode = t.camera_mode; });
    if (mode == camera_cabin || mode == camera_top || mode == camera_none ||
        mode == camera_inner_mirror)
      return;
  }
  const vec_t position = geometry->position();
  if (eng::gfx_sphere_visible(&position, draw_radius)) car_phys_e::draw();
  draw_marker();
}

void car_trailor_e::draw_marker() {
  if (traffic_trailer || towing_truck || !marker_window || fade_state != 0) return;
  const vec_t position = geometry->position();
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  const float c2 = vec_dist_sq(camera, position);
  if (c2 > marker_far_sq) return;
  uint32_t colour = 0xffffffffu;
  if (c2 > marker_fade_sq) {
    const auto alpha = static_cast<uint32_t>((marker_far_sq - c2) * marker_fade_scale * 255.0f);
    colour = (alpha & 0xffu) << 24 | 0x00ffffffu;
  }
  const vec_t at = position + quat_rotate(geometry->orientation(), marker_offset);
  bool animate = true;
  if (game_bridge_t* b = bridge())
    call_neighbour<car_player_e>(b->avatar, [&](car_player_e& t) { animate = t.job_marker; });
  if (!animate) colour = marker_still_colour;
  // A board the camera comes close to fades out: an 11 m board a few metres from the camera
  // filled the view of a driver backing under its trailer, hiding the hitch and the trailer's
  // nose.
  const float near = (vec_dist(camera, at) - marker_gone) / (marker_near - marker_gone);
  if (near < 1.0f) {
    const auto alpha =
        static_cast<uint32_t>(static_cast<float>(colour >> 24) * std::max(near, 0.0f));
    if (alpha == 0) return;
    colour = alpha << 24 | (colour & 0x00ffffffu);
  }
  if (animate) ui_wadvance3d(marker_window);
  ui_wdraw3d(marker_window, at, marker_width, marker_height, true, colour);
}
