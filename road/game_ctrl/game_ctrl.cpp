// game_ctrl_e: levels, frame handler, draw, segment and dock notifications, ground queries and
// the lane services.
#include "road/game_ctrl/game_ctrl.h"

#include <cmath>
#include <new>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/save_game.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "road/game_ctrl/semaphores.h"
#include "road/game_ctrl/view_range.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

void close_week(void*) {
  // WAITING(economy): the economy closes its week here.
}

void light_phase(void* user, uint8_t mask) {
  auto* ctrl = static_cast<game_ctrl_e*>(user);
  ctrl->lanes().phase_mask = mask;
  ctrl->lanes().apply_light_phase(mask);
  // WAITING(road): the lamps of the traffic-light models follow the segment server's run time.
}

}  // namespace

game_ctrl_e::game_ctrl_e()
    : geo_source_(new (std::nothrow) road_ctrl_source_t(this)), lanes_(map, *this) {
  server = new (std::nothrow) seg_server_t;
  if (!server) eng::error("<game.ctrl> no memory for the segment server");
  set_slot_counts(game_visual_slots, game_aux_slots);
  night = 0;
  stations.fuel_price = 1.58f;
}

game_ctrl_e::~game_ctrl_e() {
  // A controller destroyed without its level 0 still leaves the physics clean.
  if (road_geo_) {
    if (physproc_t* p = physics()) phys_remove_geom(p, road_geo_);
    delete road_geo_;
  }
  if (sign_bodies_) sign_bodies_->destroy(physics());
  delete sign_bodies_;
  delete geo_source_;
}

game_bridge_t* game_ctrl_e::bridge() const {
  auto* world = dynamic_cast<world_proc_t*>(process);
  return world ? world->bridge : nullptr;
}

physproc_t* game_ctrl_e::physics() const {
  auto* world = dynamic_cast<world_proc_t*>(process);
  return world ? &world->physics : nullptr;
}

const level_list_t* game_ctrl_e::get_init_list() {
  static const level_list_t ten{10, base_ctrl_e::get_init_list()};
  static const level_list_t zero{0, &ten};
  static const level_list_t minus_ten{-10, &zero};
  return &minus_ten;
}

const level_list_t* game_ctrl_e::get_destroy_list() {
  static const level_list_t zero{0, base_ctrl_e::get_destroy_list()};
  return &zero;
}

int game_ctrl_e::init(int level) {
  const int result = base_ctrl_e::init(level);
  if (result != 0) return result;
  if (level == -10) {
    // The render and aux slots were sized by the constructor; their meshes are built by the
    // render slot services. WAITING(road): none given yet, the base says so once.
    if (game_bridge_t* b = bridge())
      registered_ = b->register_controller(bridge_slot_t::base_ctrl, item);
  } else if (level == 0) {
    ui_pshow(-1);
    if (game_bridge_t* b = bridge())
      notebook = b->insert_window("menu", "notebook", 64, "/ui/notebook/notebook.esc");
    load_sounds();
  } else if (level == 10) {
    game_bridge_t* b = bridge();
    traffic_item = b ? b->traffic : nullptr;
    // The economy registered at level -10 and read its dealers at level 0.
    entity_t* economy = economy_entity();
    if (auto* services = neighbour_as<economy_road_services_t>(economy))
      dealer_count = services->get_dealer_count();
    if (!station_economy) station_economy = neighbour_as<station_economy_t>(economy);
    clear_map();
    const int read = load_map(b ? b->get_map_path() : "", nullptr);
    if (read < 0) return read;

    road_geo_ = geo_source_ ? new (std::nothrow) road_geo_t(*geo_source_) : nullptr;
    if (!road_geo_) {
      eng::error("<game.ctrl> no memory for the road geometry");
      return -1;
    }
    geo_owner_ = {item, owner_code_ground};
    road_geo_->owner = &geo_owner_;
    if (physproc_t* p = physics()) phys_insert_geom(p, road_geo_);

    eng::mem_sys_free(semaphore_table);
    semaphore_t* table = semaphore_table_alloc(map.semaphore_count);
    semaphore_table = table;
    lanes_.semaphores = {table, table ? map.semaphore_count : 0};
    lanes_.lights.clear();

    create_sign_bodies();
    create_service_points();
    // Without dealers there is nothing to number: the first number stays 0.
    next_dealer = dealer_count > 0 ? static_cast<int32_t>(std::lround(
                                         random_unit() * static_cast<float>(dealer_count - 1)))
                                   : 0;
    reroll_misc_values();
    load_road_hazards();
    create_noweather_areas();
    load_music_list();
    build_spatial_index();
    create_targets();
    if (b) map_window = b->insert_window("gameui_map", "map", 36, "/ui/gmap.esc");
    // WAITING(screens): the map window's area-map component.
    // WAITING(world): the sky of the first sky shader.
  }
  return 0;
}

void game_ctrl_e::destroy(int level) {
  base_ctrl_e::destroy(level);
  if (level != 0) return;
  lanes_.semaphores = {};
  lanes_.lights.clear();
  if (road_geo_) {
    if (physproc_t* p = physics()) phys_remove_geom(p, road_geo_);
    delete road_geo_;
    road_geo_ = nullptr;
  }
  hazards.clear();
  if (sign_bodies_) sign_bodies_->destroy(physics());
  free_sounds();
  free_station_sounds();
  free_targets();
  for (c_item_t*& window : station_windows) window = nullptr;
  // WAITING(screens): the map window.
  // The map window and the notebook are held by the bridge's window list, which drops them with
  // the session; the bridge drops its controller slot itself.
  map_window = nullptr;
  notebook = nullptr;
  registered_ = false;
}

void game_ctrl_e::mem_move(ptrdiff_t delta) {
  if (geo_source_) geo_source_->set_controller(this);
  geo_owner_.item = item;
  if (road_geo_) road_geo_->owner = &geo_owner_;
  if (sign_bodies_) sign_bodies_->set_owner(item);
  lanes_.bind(map, *this);
  base_ctrl_e::mem_move(delta);
}

void game_ctrl_e::handler() {
  base_ctrl_e::handler();
  const float dt = process ? static_cast<float>(process->frame_time) : 0.0f;
  if (hotkey_timer > 0.0f) hotkey_timer -= dt;
  clock.advance(dt, close_week, this);
  night = clock.is_night() ? 1 : 0;
  if (road_geo_) road_geo_->expire_volumes();
  handle_hotkeys();
  // WAITING(screens): city check and area map.
  // WAITING(vehicles): view range (view_range_step) from the truck's speed.
  step_cut_planes();
  step_light_cycle(dt);
  step_sign_bodies();
  update_sky_swap();
  update_stations();
  reroll_hazards(dt);
  update_city_ambience();
  advance_track();
}

void game_ctrl_e::step_light_cycle(float dt) { light_cycle.step(dt, light_phase, this); }

void game_ctrl_e::handle_hotkeys() {
  auto pressed = [this](int impulse) {
    return impulse_reader ? impulse_reader(impulse_user, impulse) != 0
                          : eng::inp_impulse_value(impulse, 0) != 0.0f;
  };
  if (pressed(game_impulse_notebook) && notebook) ui_wshow(notebook, game_ctrl_window_show);
  // WAITING(screens): impulse 160 steps the area map.
  if (pressed(game_impulse_jukebox) && hotkey_timer <= 0.0f) {
    hotkey_timer = game_ctrl_hotkey_delay;
    show_game_window("jukebox", "game", "/ui/jukebox.esc");
  }
  if (pressed(game_impulse_bugreport) && hotkey_timer <= 0.0f) {
    hotkey_timer = game_ctrl_hotkey_delay;
    // WAITING(screens): the bug-report screen takes the camera position.
    show_game_window("system_04", "bugreport", "/ui/system/bugreport.esc");
  }
  station_keys(pressed(game_impulse_gas_pump), pressed(game_impulse_service),
               process ? static_cast<float>(process->frame_time) : 0.0f);
}

c_item_t* game_ctrl_e::show_game_window(const char* group, const char* name, const char* script) {
  game_bridge_t* b = bridge();
  if (!b) return nullptr;
  c_item_t* window = b->find_window(group, name);
  if (!window) window = b->insert_window(group, name, 1, script);
  if (window) ui_wshow(window, game_ctrl_window_show);
  return window;
}

bool game_ctrl_mirror_pass = false;

map_bounds_t game_ctrl_view_slab(const vec_t& camera) {
  map_bounds_t slab;
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  int width = 0, height = 0, bits = 0;
  eng::gfx_get_params(&width, &height, &bits);
  const mat_sq_t* inverse = eng::gfx_camera_inverse();
  if (!inverse || width <= 0 || height <= 0) return slab;
  const float d = view.zfar;
  const float a = std::tan(view.fov * 0.5f * 3.14159265f / 180.0f) * d;
  const float b = a * static_cast<float>(height) / static_cast<float>(width);
  const vec_t corners[4] = {{a, b, -d}, {-a, b, -d}, {-a, -b, -d}, {a, -b, -d}};
  vec_t points[5] = {camera};
  for (int i = 0; i < 4; ++i) points[i + 1] = mult_point_matrix(*inverse, corners[i]);
  for (const vec_t& p : points) {
    const float axes[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (int k = 0; k < 5; ++k) {
      if (axes[k] < slab.min[k]) slab.min[k] = axes[k];
      if (axes[k] > slab.max[k]) slab.max[k] = axes[k];
    }
  }
  return slab;
}

void game_ctrl_e::draw() {
  if (!game_ctrl_mirror_pass) eng::gfx_get_camera(&camera_pos);
  const cvar_t* colbox = eng::cvar_get("g_colbox");
  if (colbox && colbox->get()[0] == '1') {
    if (road_geo_) road_geo_->debug_draw();
    if (sign_bodies_) sign_bodies_->debug_draw();
  }
  const map_bounds_t slab = index.root() ? game_ctrl_view_slab(camera_pos) : map_bounds_t{};
  draw_map(slab, game_ctrl_mirror_pass);
  // WAITING(road): the segment server's props, city blocks and free items (with the night flag).
  draw_targets(process ? static_cast<float>(process->frame_time) : 0.0f);
}

void game_ctrl_e::segment_built(map_edge_t& edge, int32_t index) {
  if (!traffic_item) return;
  if (edge.kind == map_edge_road || edge.kind == map_edge_city_road) {
    // WAITING(vehicles): traffic register_road(edge.road_number, index, false, -1).
    return;
  }
  const seg_prefab_def_t* def = get_edge_def(edge, 0);
  const int32_t groups = junction_group_count(def ? def->curve_count : 0);
  for (int32_t g = 0; g < groups; ++g) {
    // WAITING(vehicles): traffic register_road(index * 50 + g + 300000, index, true, g * 8).
    (void)g;
  }
  (void)index;
}

void game_ctrl_e::segment_released(map_edge_t& edge, int32_t index) {
  if (!traffic_item) return;
  // WAITING(vehicles): traffic unregister_road with the keys of segment_built.
  (void)edge;
  (void)index;
}

void game_ctrl_e::dock_built(map_edge_t& edge) {
  // WAITING(economy): activate_trader_dock(edge index, shipper).
  (void)edge;
}

void game_ctrl_e::dock_released(map_edge_t& edge) {
  // WAITING(economy): deactivate_trader_dock(edge index, shipper).
  (void)edge;
}

void game_ctrl_e::get_start_pose(vec_t& position, quat_t& rotation) {
  position = map.start;
  rotation = quat_t::identity();
  auto* economy = neighbour_as<economy_road_services_t>(economy_entity());
  const int32_t city = economy ? economy->get_start_city() : -1;
  if (city < 0) return;
  if (!server || city >= server->city_count) {
    eng::error("<game.ctrl> start city %d has no place in the city table; the map's start is taken",
               city);
    return;
  }
  const seg_city_rect_t& start = server->cities[city];
  position = start.start_pos;
  rotation.set({0.0f, 1.0f, 0.0f}, start.start_rot);
  int32_t sky = 0;
  if (economy->get_city_int(city, "sky_idx", sky) && sky_env) sky_env->set_sky(sky);
  // WAITING(world): without the environment the start city's sky is not applied.
}

entity_t* game_ctrl_e::economy_entity() const {
  game_bridge_t* b = bridge();
  return b && b->economy ? static_cast<entity_t*>(b->economy->object) : nullptr;
}

int32_t game_ctrl_e::get_semaphore(int32_t index, vec_t& stop) const {
  return lanes_.semaphores.get(index, stop);
}

uint32_t game_ctrl_e::reserve_semaphore(int32_t index, int32_t holder, float& wait) const {
  return lanes_.semaphores.reserve(index, holder, wait);
}

int32_t game_ctrl_e::get_semaphore_light(int32_t index) const {
  return lanes_.semaphores.get_light(index);
}

int32_t game_ctrl_e::get_geo_owner(int32_t feature) {
  return road_geo_ ? road_geo_->get_owner_key(static_cast<uint32_t>(feature)) : -1;
}

bool game_ctrl_e::get_ground_point(const vec_t& position, vec_t& out) {
  physproc_t* p = physics();
  if (!p) return false;
  const phys_collide_cb_t ground{collide_cb_ground_only, nullptr};
  const vec_t below{position.x, position.y - game_ctrl_ground_depth, position.z};
  const cd_hit_t* hit = phys_trace_ray(p, position, below, &ground, nullptr, 0, 0);
  if (!hit) return false;
  out = hit->point;
  return true;
}

void game_ctrl_e::place_headquarters(map_misc_item_t& item) {
  // WAITING(economy): the economy's headquarters of the item's city and the segment server's model.
  (void)item;
}

void game_ctrl_e::clear_headquarters() {
  // WAITING(road): the segment server's headquarters model.
}

void game_ctrl_e::activate_mover(map_misc_item_t& item) {
  if (night && !(item.flags & 0x80u)) return;
  base_ctrl_e::activate_mover(item);
}

const seg_road_def_t* game_ctrl_e::road_def(int32_t edge) {
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  return get_road_def(&map.edges.data[edge]);
}

const seg_prefab_def_t* game_ctrl_e::junction_def(int32_t edge) {
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  return get_edge_def(map.edges.data[edge], 0);
}

bool game_ctrl_e::leave_road(traffic_car_t&) {
  // WAITING(vehicles): the traffic's lane lists; without them no car is ahead.
  return true;
}

void game_ctrl_e::enter_road(traffic_car_t&, int32_t, int32_t, bool) {
  // WAITING(vehicles): the traffic's lane lists.
}

void game_ctrl_e::get_route_window(int32_t driver, route_step_t* window) {
  if (auto* economy = neighbour_as<economy_vehicle_services_t>(economy_entity()))
    economy->get_driver_route_window(driver, window);
}

void game_ctrl_e::get_route_lookahead(int32_t driver, route_step_t* window) {
  if (auto* economy = neighbour_as<economy_vehicle_services_t>(economy_entity()))
    economy->get_driver_route_lookahead(driver, window);
}

float game_ctrl_e::random_unit() { return eng::sys_rand(); }
