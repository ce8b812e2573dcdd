// game_ctrl_e: levels, frame handler, draw, segment and dock notifications, ground queries, and
// the services the controller gives its components.
#include "road/game_ctrl/game_ctrl.h"

#include <cmath>
#include <new>

#include "engine/citem.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/save_game.h"
#include "frame/services/economy.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/services/screens.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "road/game_ctrl/semaphores.h"
#include "road/game_ctrl/view_range.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
// Runs a game session's road world: it loads the map, keeps collision geometry, semaphores, signs
// and sounds beside it, and steps its components once a frame. Work arrives through init and
// destroy levels, the frame handler and draw, and the controller passes it on to its components,
// the segment server, the physics and the bridge. Components call back through the service methods
// here, which look up the traffic, economy and avatar for each call and do nothing, or give a
// default, when one is absent. The components share the map, the camera position and the night
// flag. Init must pass level -10 before level 10, because the slot services have to be in place
// before a map is loaded, and destroy level 0 undoes both.
constexpr eng::log_t logger{"game.ctrl"};

// The session's environment as the sky swaps reach it, for one call; false without one.
template <typename F>
bool with_sky_env(game_bridge_t* bridge, F&& visit) {
  // The item is released only after an acquire that gave an entity, so the two stay paired on each
  // path. The interface passed to visit is good for that call only. False also covers an
  // environment that lacks the interface, and the handler relies on false meaning that visit did
  // not run.
  c_item_t* item = bridge ? bridge->environment : nullptr;
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) return false;
  auto* env = neighbour_as<sky_swap_env_t>(entity);
  if (env) visit(*env);
  citem_release(item);
  return env != nullptr;
}

// Handed to the clock as a plain function, with the controller as its user pointer. The economy is
// looked up when the week closes, so no pointer to it is held between weeks.
void close_week(void* user) {
  auto* ctrl = static_cast<game_ctrl_e*>(user);
  if (auto* economy = neighbour_as<economy_road_services_t>(ctrl->economy_entity()))
    economy->close_week();
}

// Callback of the light cycle. The mask is stored in the lanes as well as applied, and the segment
// server is told separately because it shows the phase on its own side and may not be loaded yet.
// post_load repeats the lane half after a restore.
void light_phase(void* user, uint8_t mask) {
  auto* ctrl = static_cast<game_ctrl_e*>(user);
  ctrl->lanes().phase_mask = mask;
  ctrl->lanes().apply_light_phase(mask);
  if (ctrl->server && ctrl->server->loaded()) ctrl->server->set_light_phase(mask);
}

// The session's avatar as the stations' truck; null without one (or for an avatar that is no
// truck, such as the editor's cameras).
station_truck_t* avatar_truck(game_bridge_t* bridge) {
  if (!bridge || !bridge->avatar || !bridge->avatar->object) return nullptr;
  return neighbour_as<station_truck_t>(static_cast<entity_t*>(bridge->avatar->object));
}

// The session's avatar as a placed object; null when there is none.
object_e* placed_avatar(game_bridge_t* bridge) {
  if (!bridge || !bridge->avatar || !bridge->avatar->object) return nullptr;
  return dynamic_cast<object_e*>(static_cast<entity_t*>(bridge->avatar->object));
}

}  // namespace

// The components receive this controller while it is still being built, so their constructors may
// keep the reference but must not call services that use members declared after them. The geometry
// source may be null after a failed allocation; init level 10 checks for that.
game_ctrl_e::game_ctrl_e()
    : geo_source_(new (std::nothrow) road_ctrl_source_t(this)),
      lanes_(map, *this),
      stations_(*this),
      targets_(*this),
      music_(*this),
      map_items_(*this),
      view_range_(*this),
      hotkeys_(*this),
      signs_(*this),
      section_(*this) {
  server = new (std::nothrow) seg_server_t;
  if (!server) logger.error("no memory for the segment server");
  set_slot_counts(game_visual_slots, game_aux_slots);
  night = 0;
}

game_ctrl_e::~game_ctrl_e() {
  // The slots give their meshes back to the pools, which the base destroys after this.
  set_services(nullptr);
  // After a normal destroy level 0 this pointer and road_geo_ are already null, so this delete and
  // the block below do nothing then.
  delete slot_services_;
  // A controller destroyed without its level 0 still leaves the physics clean.
  if (road_geo_) {
    // The geometry leaves the physics before it is deleted, or the physics would keep a pointer to
    // freed memory.
    if (physproc_t* p = physics()) phys_remove_geom(p, road_geo_);
    delete road_geo_;
  }
  signs_.destroy();
  // Deleted after the road geometry, which holds a reference to it.
  delete geo_source_;
}

// The cast gives null for a missing process and for one that is no world process, so callers need
// only the one null test.
game_bridge_t* game_ctrl_e::bridge() const {
  auto* world = dynamic_cast<world_proc_t*>(process);
  return world ? world->bridge : nullptr;
}

physproc_t* game_ctrl_e::physics() const {
  auto* world = dynamic_cast<world_proc_t*>(process);
  return world ? &world->physics : nullptr;
}

// Builds a linked list that runs -10, 0, 10 and then into the base's own levels. The nodes are
// function statics: they are built on the first call and shared by every controller, so the list
// must not depend on the instance.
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

// The base goes first at each level, and a non-zero result from it ends the level before anything
// here runs. Failures here come back as negative values: -1 for lack of memory, or the result of
// load_map.
int game_ctrl_e::init(int level) {
  const int result = base_ctrl_e::init(level);
  if (result != 0) return result;
  if (level == -10) {
    // The render and aux slots were sized by the constructor.
    if (!slot_services_) slot_services_ = new (std::nothrow) road_slot_services_t(*this);
    if (!slot_services_) {
      logger.error("no memory for the render slots");
      return -1;
    }
    set_services(slot_services_);
    if (game_bridge_t* b = bridge())
      registered_ = b->register_controller(bridge_slot_t::base_ctrl, item);
  } else if (level == 0) {
    ui_pshow(-1);
    if (game_bridge_t* b = bridge())
      notebook_ = b->insert_window("menu", "notebook", 64, "/ui/notebook/notebook.esc");
    music_.load_sounds();
  } else if (level == 10) {
    game_bridge_t* b = bridge();
    // Held until destroy level 0: the segments are released into the traffic's roads there.
    traffic_item_ = b ? b->traffic : nullptr;
    // The reference keeps the traffic's item alive for segment_released, which still needs it
    // during teardown. A load that fails below leaves it held, and destroy level 0 gives it back.
    if (traffic_item_) eng::ci_inc_refs(traffic_item_);
    // The economy registered at level -10 and read its dealers at level 0.
    entity_t* economy = economy_entity();
    if (auto* services = neighbour_as<economy_road_services_t>(economy))
      map_items_.set_dealer_count(services->get_dealer_count());
    stations_.set_economy(neighbour_as<station_economy_t>(economy));
    clear_map();
    const int read = load_map(b ? b->get_map_path() : "", nullptr);
    if (read < 0) return read;

    road_geo_ = geo_source_ ? new (std::nothrow) road_geo_t(*geo_source_) : nullptr;
    if (!road_geo_) {
      logger.error("no memory for the road geometry");
      return -1;
    }
    // The owner record lives inside the controller and the geometry points at it, so a move of the
    // controller makes that pointer stale; mem_move sets it again.
    geo_owner_ = {item, owner_code_ground};
    road_geo_->owner = &geo_owner_;
    if (physproc_t* p = physics()) phys_insert_geom(p, road_geo_);

    // The table of an earlier load is freed before the new one is sized from the map just read.
    eng::mem_sys_free(semaphore_table);
    semaphore_t* table = semaphore_table_alloc(map.semaphore_count);
    semaphore_table = table;
    // The lanes get a view of the table, not a copy. If the allocation failed the count is 0, so
    // each index counts as out of range and no entry is read.
    lanes_.semaphores = {table, table ? map.semaphore_count : 0};
    lanes_.lights.clear();

    signs_.create();
    map_items_.create_service_points();
    map_items_.choose_first_dealer();
    map_items_.reroll_misc_values();
    map_items_.load_road_hazards();
    map_items_.create_noweather_areas();
    music_.load_list();
    // Built after the service points and no-weather areas have been made, so the index is taken
    // from the map with those already in place.
    build_spatial_index();
    targets_.create(process);
    if (b) map_window_ = b->insert_window("gameui_map", "map", 36, "/ui/gmap.esc");
    // Has to follow the insertion of the map window, since it searches that window for its area
    // map.
    set_up_area_map();
    with_sky_env(b, [](sky_swap_env_t& env) { env.set_sky(0); });
  }
  return 0;
}

// The base acts on each level, while the teardown below belongs to level 0 alone. Every pointer
// released here is also cleared, which lets the destructor run afterwards without freeing anything
// twice.
void game_ctrl_e::destroy(int level) {
  // The base releases every slot through the services before the segment server unloads.
  base_ctrl_e::destroy(level);
  if (level != 0) return;
  set_services(nullptr);
  delete slot_services_;
  slot_services_ = nullptr;
  // Drops the lanes' view of the semaphore table, so that no later query reads through it.
  lanes_.semaphores = {};
  lanes_.lights.clear();
  if (road_geo_) {
    if (physproc_t* p = physics()) phys_remove_geom(p, road_geo_);
    delete road_geo_;
    road_geo_ = nullptr;
  }
  map_items_.clear_hazards();
  signs_.destroy();
  music_.free_sounds();
  stations_.free_sounds();
  targets_.free();
  stations_.forget_windows();
  if (map_component_) eng::ci_dec_refs(map_component_);
  map_component_ = nullptr;
  // The map window and the notebook are held by the bridge's window list, which drops them with
  // the session; the bridge drops its controller slot itself.
  map_window_ = nullptr;
  notebook_ = nullptr;
  registered_ = false;
  // Comes after the base's destroy because segment_released reaches the traffic through this item
  // to take the roads out of its register.
  if (traffic_item_) eng::ci_dec_refs(traffic_item_);
  traffic_item_ = nullptr;
}

// The host has moved the object in memory, so each pointer back to the controller, or into it, is
// set again: the geometry source, the owner record, the slot services and the components. A new
// member that keeps such a pointer needs its own line here or in bind_components.
void game_ctrl_e::mem_move(ptrdiff_t delta) {
  if (geo_source_) geo_source_->set_controller(this);
  geo_owner_.item = item;
  if (road_geo_) road_geo_->owner = &geo_owner_;
  if (slot_services_) slot_services_->bind(*this);
  bind_components();
  base_ctrl_e::mem_move(delta);
}

// The lanes take the map as well as the services, because the map is a member of the controller
// and moves with it.
void game_ctrl_e::bind_components() {
  lanes_.bind(map, *this);
  stations_.bind(*this);
  targets_.bind(*this);
  music_.bind(*this);
  map_items_.bind(*this);
  view_range_.bind(*this);
  hotkeys_.bind(*this);
  signs_.bind(*this);
  section_.bind(*this);
}

// The order matters: the clock sets the night flag first, and the city check runs before the view
// range because step_view_range reads the in-city flag that the check leaves behind. Without a
// process the time step is 0, so the timers stand still.
void game_ctrl_e::handler() {
  base_ctrl_e::handler();
  const float dt = process ? static_cast<float>(process->frame_time) : 0.0f;
  hotkeys_.count_down(dt);
  clock_.advance(dt, close_week, this);
  night = clock_.is_night() ? 1 : 0;
  if (road_geo_) road_geo_->expire_volumes();
  hotkeys_.handle(dt);
  // with_area_map returns false only when it has not called the function, so the city check runs
  // once a frame, with the map view or without it.
  if (!with_area_map([this](area_map_view_t& view) { view_range_.check_city(&view); }))
    view_range_.check_city();
  if (station_truck_t* truck = avatar_truck(bridge())) {
    stations_.set_truck(truck);
    step_view_range(truck->get_speed(), dt);
  }
  view_range_.step_cut_planes();
  step_light_cycle(dt);
  signs_.step();
  // The environment is bound for the step only: the host may move it between frames.
  const bool swapped = with_sky_env(bridge(), [this](sky_swap_env_t& env) {
    view_range_.set_sky_env(&env);
    view_range_.update_sky_swap();
    view_range_.set_sky_env(nullptr);
  });
  // The same rule as for the city check: this call runs only when no environment was visited, so
  // the swap step is never done twice in a frame.
  if (!swapped) view_range_.update_sky_swap();
  stations_.update();
  map_items_.reroll_hazards(dt);
  music_.update_city_ambience();
  music_.advance_track();
}

template <class Fn>
bool game_ctrl_e::with_area_map(Fn&& fn) {
  // The view is used between acquire and release only, so fn must not keep it. False means there
  // is no component or that it is no area map, and set_up_area_map uses that result as its type
  // check.
  if (!map_component_) return false;
  auto* view =
      dynamic_cast<area_map_view_t*>(static_cast<entity_t*>(citem_acquire(map_component_)));
  if (view) fn(*view);
  citem_release(map_component_);
  return view != nullptr;
}

void game_ctrl_e::set_up_area_map() {
  // Gives back the reference to an earlier component first, so the method can be called again
  // without leaking one.
  if (map_component_) eng::ci_dec_refs(map_component_);
  map_component_ = nullptr;
  auto* window = map_window_ ? static_cast<ui_group_t*>(map_window_->object) : nullptr;
  c_item_t* found = window ? find_component(window, game_map_component_id, true) : nullptr;
  if (!found) return;
  eng::ci_inc_refs(found);
  map_component_ = found;
  const game_map_state_t& s = view_range_.state();
  // The new reference is taken before this test, so a component of the wrong type has to be
  // released again below.
  if (!with_area_map([&](area_map_view_t& view) { view.set_state(1, s.in_city, s.map_zoom); })) {
    logger.warning("view %d of the map window is no area map", game_map_component_id);
    eng::ci_dec_refs(map_component_);
    map_component_ = nullptr;
  }
}

// The key step changes the map state even when the window is missing, and the truck's HUD follows
// that state: it is shown exactly while the map is not.
void game_ctrl_e::step_map() {
  if (!map_component_) return;
  const map_key_action_t action = map_key_step(view_range_.state(), view_range_.last_check());
  if (map_window_) {
    if (action == map_key_show) ui_wshow(map_window_, 0);
    if (action == map_key_hide) ui_whide(map_window_);
  }
  if (station_truck_t* truck = avatar_truck(bridge()))
    truck->show_hud(view_range_.state().map_shown == 0);
}

void game_ctrl_e::step_view_range(float speed, float dt) {
  gfx_view_t view{};
  game_view_get(view);
  const cvar_t* setting = eng::cvar_get("g_view_dist");
  // Without the setting a factor of 1.0 is used. The view is written back only when the step
  // reports a change, so a settled far distance costs no call to game_view_set.
  const float distance = view_range_distance(setting ? v_atof(setting->get()) : 1.0f);
  float far_distance = view.zfar;
  if (view_range_step(far_distance, distance, view_range_.state().in_city != 0, speed, dt)) {
    view.zfar = far_distance;
    game_view_set(view);
  }
}

void game_ctrl_e::step_light_cycle(float dt) { light_cycle_.step(dt, light_phase, this); }

// restore only copies values into the components; this turns them into visible and audible state,
// so it has to run after the section has been read.
void game_ctrl_e::post_load() {
  view_range_.restored();
  if (view_range_.state().map_shown && map_window_) ui_wshow(map_window_, 0);
  map_items_.reroll_misc_values();
  stations_.restored();
  music_.play_ambience();
  // The lights of the semaphores follow the restored phase at once.
  lanes_.phase_mask = light_cycle_.mask();
  lanes_.apply_light_phase(light_cycle_.mask());
}

// Must mirror restore field for field. A value added to one and not to the other would be lost or
// reset by a save and load.
void game_ctrl_e::gather(game_ctrl_saved_t& values) {
  values.clock = clock_.get();
  values.hotkey_timer = hotkeys_.timer();
  values.map = view_range_.state();
  values.stations = stations_.state();
  values.hazard_timer = map_items_.hazard_timer();
  values.ambience = music_.ambience();
  values.next_dealer = map_items_.next_dealer();
}

void game_ctrl_e::restore(const game_ctrl_saved_t& values) {
  clock_.set(values.clock);
  hotkeys_.set_timer(values.hotkey_timer);
  view_range_.state() = values.map;
  stations_.state() = values.stations;
  map_items_.set_hazard_timer(values.hazard_timer);
  music_.set_ambience(values.ambience);
  map_items_.set_next_dealer(values.next_dealer);
}

def_obj_t* game_ctrl_e::profile() { return context_def(); }

c_item_t* game_ctrl_e::show_game_window(const char* group, const char* name, const char* script) {
  game_bridge_t* b = bridge();
  if (!b) return nullptr;
  // A window already in the bridge's list is reused, so asking for the same screen again does not
  // insert a second one.
  c_item_t* window = b->find_window(group, name);
  if (!window) window = b->insert_window(group, name, 1, script);
  if (!window) return nullptr;
  // The bug report names the main view's camera position (the draw keeps it out of mirror passes).
  if (auto* report = neighbour_as<bugreport_services_t>(ui_whandler(window)))
    report->set_report_position(camera_pos);
  ui_wshow(window, game_ctrl_window_show);
  return window;
}

c_item_t* game_ctrl_e::insert_window(const char* group, const char* name, int layer,
                                     const char* script) {
  game_bridge_t* b = bridge();
  return b ? b->insert_window(group, name, layer, script) : nullptr;
}

void game_ctrl_e::show_notebook() {
  if (notebook_) ui_wshow(notebook_, game_ctrl_window_show);
}

void game_ctrl_e::show_notebook_at_dealer(int32_t dealer) {
  if (!notebook_) return;
  ui_wshow(notebook_, game_ctrl_window_show);
  // A window whose handler lacks this interface is still shown, only without the page and dealer
  // being set.
  if (auto* notebook = neighbour_as<notebook_services_t>(ui_whandler(notebook_))) {
    notebook->show_page(notebook_page_trucks);
    notebook->set_dealer(dealer);
  }
}

void game_ctrl_e::show_pager(const char* key) {
  game_bridge_t* b = bridge();
  if (!b || !b->avatar) return;
  // The avatar is acquired for the message alone and released only if that gave an entity. An
  // avatar that is no player truck shows nothing.
  auto* truck = static_cast<entity_t*>(citem_acquire(b->avatar));
  if (auto* t = neighbour_as<player_truck_services_t>(truck)) t->show_message(key, false);
  if (truck) citem_release(b->avatar);
}

vec_t game_ctrl_e::truck_position() {
  if (object_e* avatar = placed_avatar(bridge())) return avatar->placement.current_position;
  return camera_pos;
}

c_item_t* game_ctrl_e::contact_listener(int32_t& offset) {
  if (!traffic_item_ || !traffic_item_->object) return nullptr;
  auto* entity = static_cast<entity_t*>(traffic_item_->object);
  auto* listener = dynamic_cast<phys_listener_t*>(entity);
  if (!listener) return nullptr;
  // The listener is a base part of the entity and may lie some bytes into it. With a listener 64
  // bytes in, the offset is 64 and its address is the item's object plus 64, which can be worked
  // out again after the object moves. The offset is left unwritten when null is returned.
  offset =
      static_cast<int32_t>(reinterpret_cast<char*>(listener) - reinterpret_cast<char*>(entity));
  return traffic_item_;
}

double game_ctrl_e::world_time() { return process ? process->running_time : 0.0; }

c_item_t* game_ctrl_e::sky_shader(int32_t index) const {
  if (!server || index < 0 || index >= server->sky_shader_count || !server->sky_shaders)
    return nullptr;
  return server->sky_shaders[index];
}

seg_sign_instance_t* game_ctrl_e::sign_list() {
  return server && server->loaded() ? server->first_sign() : nullptr;
}

int32_t game_ctrl_e::find_city(const vec_t& position) {
  return server && server->loaded() ? server->find_city(position) : -1;
}

void game_ctrl_e::relight_props(const vec_t& sun, const vec_t& diffuse, const vec_t& ambient) {
  if (server && server->loaded()) server->set_vegetation_light(sun, diffuse, ambient);
}

const seg_server_t* game_ctrl_e::segment_server() {
  return server && server->loaded() ? server : nullptr;
}

bool game_ctrl_e::edge_built(int32_t edge) {
  const int32_t slot = map.edges[edge].visual_slot;
  // A negative slot or one past the table means the edge is not built, and a slot inside the table
  // must also be in use.
  return slot >= 0 && slot < visual_slot_count && visual_slots && visual_slots[slot].in_use;
}

// The variant argument is ignored, since the map items choose the variant. template_def names the
// base's version outright, so a component asking for the plain template does not come back through
// here.
const seg_prefab_def_t* game_ctrl_e::get_edge_def(const map_edge_t& edge, int) {
  return map_items_.edge_def(edge, nullptr);
}

map_bounds_t game_ctrl_view_slab(const vec_t& camera) {
  map_bounds_t slab;
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  int width = 0, height = 0, bits = 0;
  eng::gfx_get_params(&width, &height, &bits);
  const mat_sq_t* inverse = eng::gfx_camera_inverse();
  if (!inverse || width <= 0 || height <= 0) return slab;
  const float d = view.zfar;
  // Half the width of the far plane, from a horizontal field of view in degrees; the height
  // follows from the screen's shape. With a view of 90 degrees, a far distance of 1000 and a
  // screen of 800 by 600, a is about 1000 and b about 750.
  const float a = std::tan(view.fov * 0.5f * 3.14159265f / 180.0f) * d;
  const float b = a * static_cast<float>(height) / static_cast<float>(width);
  const vec_t corners[4] = {{a, b, -d}, {-a, b, -d}, {-a, -b, -d}, {a, -b, -d}};
  // The view is a pyramid with flat sides, so its extent along any axis is reached at the camera
  // or at one of the four far corners. These five points are enough.
  vec_t points[5] = {camera};
  for (int i = 0; i < 4; ++i) points[i + 1] = mult_point_matrix(*inverse, corners[i]);
  for (const vec_t& p : points) {
    // The last two axes are the diagonals of the ground plane, which fit a slanted view more
    // closely than x and z alone. A point with x 100 and z 40 gives 70 and 30. Bounds compared
    // with this slab must use the same halving.
    const float axes[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (int k = 0; k < 5; ++k) {
      // Both tests are needed and must not become an else pair: the slab starts empty, so the
      // first point has to set the minimum and the maximum together.
      if (axes[k] < slab.min[k]) slab.min[k] = axes[k];
      if (axes[k] > slab.max[k]) slab.max[k] = axes[k];
    }
  }
  return slab;
}

void game_ctrl_e::draw() {
  if (!mirror_pass_active) eng::gfx_get_camera(&camera_pos);
  const cvar_t* colbox = eng::cvar_get("g_colbox");
  if (colbox && colbox->get()[0] == '1') {
    if (road_geo_) road_geo_->debug_draw();
    signs_.bodies().debug_draw();
  }
  // Without a spatial index there is nothing to cull by the slab, so the work of computing it is
  // left out.
  const map_bounds_t slab = index.root() ? game_ctrl_view_slab(camera_pos) : map_bounds_t{};
  draw_map(slab, mirror_pass_active);
  if (server && server->loaded()) {
    const bool at_night = night != 0;
    server->draw_props(at_night);
    server->draw_city_blocks(map.city_blocks.data, at_night);
    server->draw_free_items_game(map.free_items.data, map.free_items.count, at_night);
  }
  targets_.draw(process ? static_cast<float>(process->frame_time) : 0.0f);
}

// Looked up from the item at each call, as the entity behind it can change its address; callers
// should not store the result.
traffic_road_services_t* game_ctrl_e::traffic_roads() const {
  if (!traffic_item_ || !traffic_item_->object) return nullptr;
  return neighbour_as<traffic_road_services_t>(static_cast<entity_t*>(traffic_item_->object));
}

void game_ctrl_e::segment_built(map_edge_t& edge, int32_t index) {
  traffic_road_services_t* traffic = traffic_roads();
  if (!traffic) return;
  if (edge.kind == map_edge_road || edge.kind == map_edge_city_road) {
    traffic->register_road(edge.road_number, index, false, -1);
    return;
  }
  const seg_prefab_def_t* def = get_edge_def(edge, 0);
  // A junction gets one road key for each group of eight curves. With 20 curves, (20 - 1) / 8 + 1
  // gives 3 groups, starting at curves 0, 8 and 16; 8 curves make 1 group and 9 make 2. A missing
  // template counts as no curves and still gives one group.
  const int32_t groups = junction_group_count(def ? def->curve_count : 0);
  for (int32_t g = 0; g < groups; ++g)
    traffic->register_road(junction_road_key(index, g * 8), index, true, g * 8);
}

// Has to form the same keys as segment_built, road number or junction groups, or entries would
// stay behind in the traffic's register.
void game_ctrl_e::segment_released(map_edge_t& edge, int32_t index) {
  traffic_road_services_t* traffic = traffic_roads();
  if (!traffic) return;
  if (edge.kind == map_edge_road || edge.kind == map_edge_city_road) {
    traffic->unregister_road(edge.road_number, index);
    return;
  }
  const seg_prefab_def_t* def = get_edge_def(edge, 0);
  const int32_t groups = junction_group_count(def ? def->curve_count : 0);
  for (int32_t g = 0; g < groups; ++g)
    traffic->unregister_road(junction_road_key(index, g * 8), index);
}

void game_ctrl_e::dock_built(map_edge_t& edge) {
  if (auto* economy = neighbour_as<economy_road_services_t>(economy_entity()))
    economy->activate_trader_dock(edge_index(edge), edge.fields[map_field_shipper]);
}

void game_ctrl_e::dock_released(map_edge_t& edge) {
  if (auto* economy = neighbour_as<economy_road_services_t>(economy_entity()))
    economy->deactivate_trader_dock(edge_index(edge), edge.fields[map_field_shipper]);
}

// Works from the record's address, so it answers only for records inside the map's own table: the
// record at first + 5 gives 5, while a copy of it gives -1.
int32_t game_ctrl_e::edge_index(const map_edge_t& edge) const {
  const map_edge_t* first = map.edges.data;
  if (!first || &edge < first || &edge >= first + map.edges.count) return -1;
  return static_cast<int32_t>(&edge - first);
}

void game_ctrl_e::get_start_pose(vec_t& position, quat_t& rotation) {
  // The map's own start is written first, so both outputs hold a usable pose on each early return
  // below.
  position = map.start;
  rotation = quat_t::identity();
  auto* economy = neighbour_as<economy_road_services_t>(economy_entity());
  const int32_t city = economy ? economy->get_start_city() : -1;
  if (city < 0) return;
  if (!server || city >= server->city_count) {
    logger.error("start city %d has no place in the city table; the map's start is taken", city);
    return;
  }
  const seg_city_rect_t& start = server->cities[city];
  position = start.start_pos;
  rotation.set({0.0f, 1.0f, 0.0f}, start.start_rot);
  int32_t sky = 0;
  sky_swap_env_t* env = view_range_.sky_env();
  if (economy->get_city_int(city, "sky_idx", sky) && env) env->set_sky(sky);
  // Without an environment (a session that has none) the sky stays as it is.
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
  // The ray starts at the position itself and runs straight down, so ground above the point is not
  // found. From a height of 500 it reaches down to -2500.
  const vec_t below{position.x, position.y - game_ctrl_ground_depth, position.z};
  const cd_hit_t* hit = phys_trace_ray(p, position, below, &ground, nullptr, 0, 0);
  if (!hit) return false;
  out = hit->point;
  return true;
}

void game_ctrl_e::place_headquarters(map_misc_item_t& item) {
  // One headquarters stands at a time: while it is visible further items are ignored, until
  // clear_headquarters is called.
  if (!server || server->headquarters.visible) return;
  auto* economy = neighbour_as<economy_road_services_t>(economy_entity());
  // The level stays -1 when there is no economy or the search finds nothing, and both cases are
  // then handled as a city without a headquarters.
  int32_t level = -1, colour = 0;
  if (economy) economy->find_headquarters(item.value[1], level, colour);
  if (level == -1) {
    item.model = 0;  // no company has its headquarters in this city
    return;
  }
  server->place_headquarters(item.point[0], item.value[0], level, colour);
}

void game_ctrl_e::clear_headquarters() {
  if (server) server->clear_headquarters();
}

void game_ctrl_e::activate_mover(map_misc_item_t& item) {
  // The test is made when a mover is activated. At night flags of 0x81 pass and 0x01 does not; by
  // day both go on to the base.
  if (night && !(item.flags & 0x80u)) return;
  base_ctrl_e::activate_mover(item);
}

const seg_road_def_t* game_ctrl_e::road_def(int32_t edge) {
  // Takes any index, including the -1 that edge_index gives for an unknown record, and answers
  // null outside the table.
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  return get_road_def(&map.edges.data[edge]);
}

const seg_prefab_def_t* game_ctrl_e::junction_def(int32_t edge) {
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  return get_edge_def(map.edges.data[edge], 0);
}

bool game_ctrl_e::leave_road(traffic_car_t& car) {
  // Without a traffic no car is ahead.
  traffic_road_services_t* traffic = traffic_roads();
  return !traffic || traffic->leave_road(car);
}

void game_ctrl_e::enter_road(traffic_car_t& car, int32_t road_key, int32_t lane, bool direction) {
  if (traffic_road_services_t* traffic = traffic_roads())
    traffic->enter_road(car, road_key, lane, direction);
}

// Without an economy the window is left as the caller filled it, so the caller must give it a
// valid content beforehand.
void game_ctrl_e::get_route_window(int32_t driver, route_step_t* window) {
  if (auto* economy = neighbour_as<economy_vehicle_services_t>(economy_entity()))
    economy->get_driver_route_window(driver, window);
}

void game_ctrl_e::get_route_lookahead(int32_t driver, route_step_t* window) {
  if (auto* economy = neighbour_as<economy_vehicle_services_t>(economy_entity()))
    economy->get_driver_route_lookahead(driver, window);
}

float game_ctrl_e::random_unit() { return eng::sys_rand(); }
