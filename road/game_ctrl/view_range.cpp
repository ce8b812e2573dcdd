/*
 * Carries out the per-frame steps that follow the truck and the camera: far distance, cut plane
 * sides, sky swaps and the city check, along with the map key. The steps are free functions over
 * state handed to them; the class methods pass the services' lists and positions to the cut plane,
 * sky swap and city steps. Map key and city check work through shared state: a key press forces
 * last_check far away, and the next city_check_step writes the map_zoom that the following press
 * reads.
 */
#include "road/game_ctrl/view_range.h"

#include <algorithm>
#include <cmath>

#include "road/base_ctrl.h"

// 20000 + 30000 = 50000 lies above view_range_fixed, so view_range_step leaves the range alone
// until a smaller value is written.
float view_far_distance = view_range_base + view_range_per_unit;

float view_range_distance(float view_dist_value) {
  return view_range_base + view_range_per_unit * view_dist_value;
}

// With V 40000 the city floor is max(20000, 28000) = 28000; at 2000 cm/s and dt 0.02 a frame moves
// the distance by 40 cm.
bool view_range_step(float& far_distance, float view_distance, bool in_city, float speed,
                     float dt) {
  if (!(far_distance < view_range_fixed) || !(speed > view_range_min_speed)) return false;
  if (in_city) {
    const float floor = std::max(view_range_base, view_distance * 0.7f);
    if (!(far_distance > floor)) return false;
    far_distance -= speed * dt;
    return true;
  }
  if (!(far_distance < view_distance)) return false;
  far_distance += speed * dt;
  return true;
}

namespace {

// The list keeps the index itself in the node's data pointer, which must not be dereferenced.
int32_t list_index(const vptrlist_t::node_t* n) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
}

const map_misc_item_t* misc_of_type(const road_map_t& map, int32_t i, int type) {
  if (i < 0 || i >= map.misc_items.count) return nullptr;
  const map_misc_item_t& m = map.misc_items[i];
  return m.type == type ? &m : nullptr;
}

float dist_sq(float ax, float az, float bx, float bz) {
  return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

}  // namespace

void cut_planes_update(road_map_t& map, const vptrlist_t& active, const vec_t& camera) {
  for (const vptrlist_t::node_t* n = active.head; n; n = n->next) {
    const int32_t i = list_index(n);
    if (!misc_of_type(map, i, map_misc_cut_plane)) continue;
    map_misc_item_t& m = map.misc_items[i];
    m.value[0] = cut_plane_side(m, camera);
  }
}

// While no swap is tracked, the first active item with an end in reach is copied into the state.
// From then on the list is not read, so the swap goes on even if the item leaves it. The entering
// frame just records; blending starts with the next one.
void sky_swap_step(game_map_state_t& s, const road_map_t& map, const vptrlist_t& active, float x,
                   float z, sky_swap_env_t* env) {
  if (s.sky_swap_item < 0) {
    for (const vptrlist_t::node_t* n = active.head; n; n = n->next) {
      const int32_t i = list_index(n);
      const map_misc_item_t* m = misc_of_type(map, i, map_misc_sky_swap);
      if (!m) continue;
      int entry = -1;
      if (dist_sq(x, z, m->point[0].x, m->point[0].z) < sky_swap_reach_sq)
        entry = 0;
      else if (dist_sq(x, z, m->point[1].x, m->point[1].z) < sky_swap_reach_sq)
        entry = 1;
      if (entry < 0) continue;
      const int exit = 1 - entry;
      s.sky_swap_item = i;
      s.swap_entry[0] = m->point[entry].x;
      s.swap_entry[1] = m->point[entry].z;
      s.swap_exit[0] = m->point[exit].x;
      s.swap_exit[1] = m->point[exit].z;
      s.sky_entry = m->value[entry];
      s.sky_exit = m->value[exit];
      s.swap_direction[0] = s.swap_exit[0] - s.swap_entry[0];
      s.swap_direction[1] = s.swap_exit[1] - s.swap_entry[1];
      s.swap_length = std::sqrt(s.swap_direction[0] * s.swap_direction[0] +
                                s.swap_direction[1] * s.swap_direction[1]);
      s.sky_applied = env ? env->current_sky() : -1;
      return;
    }
    return;
  }
  const float dx = x - s.swap_entry[0], dz = z - s.swap_entry[1];
  const float v = dx * s.swap_direction[0] + dz * s.swap_direction[1];
  const float w =
      (s.swap_exit[0] - x) * s.swap_direction[0] + (s.swap_exit[1] - z) * s.swap_direction[1];
  // Letting go takes a position outside an end and more than 3000 cm from it, so a truck moving
  // about near the end does not drop and pick up the swap in turn.
  if ((v < 0.0f && dist_sq(x, z, s.swap_entry[0], s.swap_entry[1]) > sky_swap_reach_sq) ||
      (w < 0.0f && dist_sq(x, z, s.swap_exit[0], s.swap_exit[1]) > sky_swap_reach_sq)) {
    s.sky_swap_item = -1;
    return;
  }
  // Both dot products positive implies a non-zero length, so the divisions below are safe.
  if (!(v > 0.0f && w > 0.0f)) return;
  // f falls from 1 at the entry to 0 at the exit. In a 10000 cm swap, 2500 cm in, f is 0.75 and
  // the entry sky gets blend 0.5; halfway the blend is 0, where the skies change over, and at the
  // exit it is 1.
  const float f = 1.0f - std::fabs(v / s.swap_length) / s.swap_length;
  const bool near_entry = f > 0.5f;
  const int32_t sky = near_entry ? s.sky_entry : s.sky_exit;
  const float blend = near_entry ? 2.0f * f - 1.0f : 1.0f - 2.0f * f;
  if (!env) return;
  if (s.sky_applied != sky) {
    env->set_sky(sky);
    s.sky_applied = sky;
  }
  env->set_blend(blend);
  env->update_sky_dome();
}

void view_range_ctrl_t::step_cut_planes() {
  cut_planes_update(services_->road_map(), services_->active_cut_planes(),
                    services_->camera_position());
}

void view_range_ctrl_t::check_city(area_map_view_t* view) {
  const auto find = [](void* user, const vec_t& p) {
    return static_cast<view_range_services_t*>(user)->find_city(p);
  };
  city_check_step(state_, last_check_, services_->truck_position(), find, services_, view);
}

void view_range_ctrl_t::update_sky_swap() {
  const vec_t truck = services_->truck_position();
  sky_swap_step(state_, services_->road_map(), services_->active_sky_swaps(), truck.x, truck.z,
                sky_env_);
}

map_key_action_t map_key_step(game_map_state_t& s, vec_t& last_check) {
  if (!s.map_shown) {
    s.city_zoom = 1;
    last_check = area_map_force_check;
    s.map_shown = 1;
    return map_key_show;
  }
  if (s.map_zoom == area_map_wide_zoom) {
    s.map_shown = 0;
    return map_key_hide;
  }
  s.city_zoom = 0;
  last_check = area_map_force_check;
  return map_key_zoom_out;
}

map_bounds_t area_map_slab(const vec_t& p, float zoom) {
  const vec_t lo = {p.x - zoom, p.y - zoom, p.z - zoom};
  const vec_t hi = {p.x + zoom, p.y + zoom, p.z + zoom};
  map_bounds_t b;
  b.min[map_axis_x] = lo.x;
  b.max[map_axis_x] = hi.x;
  b.min[map_axis_y] = lo.y;
  b.max[map_axis_y] = hi.y;
  b.min[map_axis_z] = lo.z;
  b.max[map_axis_z] = hi.z;
  b.min[map_axis_xpz] = (lo.x + lo.z) * 0.5f;
  b.max[map_axis_xpz] = (hi.x + hi.z) * 0.5f;
  // x - z is smallest at low x and high z, so the corners are mixed: p (1000, 0, 200) with zoom
  // 100 gives (900 - 300) / 2 = 300 to (1100 - 100) / 2 = 500.
  b.min[map_axis_xmz] = (lo.x - hi.z) * 0.5f;
  b.max[map_axis_xmz] = (hi.x - lo.z) * 0.5f;
  return b;
}

bool city_check_step(game_map_state_t& s, vec_t& last_check, const vec_t& p,
                     int32_t (*find_city)(void* user, const vec_t& p), void* user,
                     area_map_view_t* view) {
  const vec_t d = {p.x - last_check.x, p.y - last_check.y, p.z - last_check.z};
  if (!(d.x * d.x + d.y * d.y + d.z * d.z > area_map_recheck_sq)) return false;
  // Stored even while the map is hidden, which is why map_key_step has to force a check when it
  // shows the map.
  last_check = p;
  s.city = find_city ? find_city(user, p) : -1;
  s.in_city = s.city != -1 ? 1 : 0;
  if (!s.map_shown || !view) return true;
  const bool zoomed_in = s.in_city && s.city_zoom;
  s.map_zoom = zoomed_in ? area_map_city_zoom : area_map_wide_zoom;
  view->set_state(1, zoomed_in ? 1 : 0, s.map_zoom);
  vec_t centre = p;
  if (!zoomed_in) {
    // Limits the centre of the wide map: a truck at x 750000 gets the roads around 700000. The
    // zoomed-in map stays centred on the truck.
    centre.x = std::clamp(centre.x, -700000.0f, 700000.0f);
    centre.z = std::clamp(centre.z, -259000.0f, 320000.0f);
  }
  view->build_roads(area_map_slab(centre, s.map_zoom));
  return true;
}
