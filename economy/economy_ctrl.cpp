// economy_ctrl_e: levels, the frame handler, the main HUD, the player's truck, the target marker
// and the services of the other subsystems.
#include "economy/economy_ctrl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/cvar.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/misc.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/vprocess.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/world_proc.h"

namespace {

constexpr const char* marker_model = "/models/free_items/target/target.qsm";
constexpr const char* marker_shader = "/models/free_items/target/target.shd";
constexpr const char* marker_animation = "/models/free_items/target/target.qsa";
constexpr const char* hud_script = "/ui/gmainhud.esc";
constexpr int hud_flags = 4;
constexpr float wreck_damage = 0.8f;

const level_list_t init_levels[] = {
    {-10, &init_levels[1]}, {0, &init_levels[2]}, {10, &init_levels[3]}, {11, nullptr}};
const level_list_t destroy_levels[] = {{0, nullptr}};

// Runs fn on an interface of the entity in an item (a bridge slot), acquired for the call.
template <typename T, typename F>
void with_neighbour(c_item_t* item, F&& fn) {
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (T* services = neighbour_as<T>(entity)) fn(*services);
  if (entity) citem_release(item);
}

int write_all(int file, const void* data, int size) {
  return eng::vfs_write(file, data, size) == size ? size : -1;
}

// Reads exactly the tag's bytes and compares them with it.
bool read_tag(int file, const char* tag, int size) {
  char got[32] = {};
  return size <= static_cast<int>(sizeof got) && eng::vfs_read(file, got, size) == size &&
         std::memcmp(got, tag, static_cast<size_t>(size)) == 0;
}

}  // namespace

economy_ctrl_e::economy_ctrl_e() { draw_flags |= entity_draw; }

economy_ctrl_e::~economy_ctrl_e() {
  free_marker();
  active_docks.clear();
}

const level_list_t* economy_ctrl_e::get_init_list() { return init_levels; }
const level_list_t* economy_ctrl_e::get_destroy_list() { return destroy_levels; }

game_bridge_t* economy_ctrl_e::bridge() const { return bridge_of(this); }

game_ctrl_e* economy_ctrl_e::game_ctrl() const {
  game_bridge_t* b = bridge();
  if (!b || !b->base_ctrl || !b->base_ctrl->object) return nullptr;
  return dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(b->base_ctrl->object));
}

float economy_ctrl_e::week_clock() const {
  game_ctrl_e* ctrl = game_ctrl();
  return ctrl ? ctrl->get_week_time() : 0.0f;
}

bool economy_ctrl_e::loading_saved_game() const {
  const def_obj_t* context = context_def();
  return context && context->get_value("load_game_name")[0];
}

// --- levels --------------------------------------------------------------------------------------

int economy_ctrl_e::init(int level) {
  const int result = entity_t::init(level);
  if (result != 0) return result;
  const bool loading = loading_saved_game();
  game_bridge_t* b = bridge();
  if (level == -10) {
    if (b) b->register_controller(bridge_slot_t::economy, item);
  } else if (level == 0) {
    loading_screen_message("@@ui_preparing_economy@@");
    if (!loading) {
      void (economy_t::*const loaders[])() = {&economy_t::load_cities, &economy_t::load_cargos,
                                              &economy_t::load_drivers, &economy_t::load_traders,
                                              &economy_t::load_dealers};
      int step = 0;
      for (auto loader : loaders) {
        (this->*loader)();
        loading_screen_progress(static_cast<float>(step++), 7.0f);
      }
      create_trucks(drivers.count);
      loading_screen_progress(static_cast<float>(step++), 7.0f);
      build_market_offers();
      loading_screen_progress(static_cast<float>(step), 7.0f);
    }
    create_marker();
    active_docks.clear();
    node_pool.set_pars(sizeof(vptrlist_t::node_t), 8);
    pool_self = &node_pool;
    active_docks.set_pool(pool_self);
  } else if (level == 10) {
    loading_screen_message("@@ui_generating_jobs@@");
    if (loading) return 0;
    load_ai_data(b ? b->get_map_path() : "");
    generate_jobs();
    loading_screen_progress(0.0f, 3.0f);
    assign_initial_driver_jobs();
    loading_screen_progress(1.0f, 3.0f);
    apply_scenario(context_def());
    loading_screen_progress(2.0f, 3.0f);
  }
  return 0;
}

void economy_ctrl_e::destroy(int level) {
  if (level == 0) {
    release_tables();
    free_marker();
    active_docks.clear();
    main_hud = nullptr;  // the bridge's window list holds and removes it
    // The game controller keeps the stations' economy; it must not outlive the tables.
    if (game_ctrl_e* ctrl = game_ctrl())
      if (ctrl->stations().economy() == static_cast<station_economy_t*>(this))
        ctrl->stations().set_economy(nullptr);
  }
  entity_t::destroy(level);
}

int32_t economy_ctrl_e::load_ai_data(const char* map_path) { return read_ai_data(map_path); }

void economy_ctrl_e::mem_move(ptrdiff_t delta) {
  if (pool_self)
    pool_self = reinterpret_cast<bmem_manager*>(reinterpret_cast<char*>(pool_self) + delta);
  // The list keeps a pointer to its pool, which the host lets change only while the list is
  // empty; its nodes live in the pool's chunks, which did not move, so they are set aside while
  // the pointer follows the pool.
  vptrlist_t::node_t* head = active_docks.head;
  vptrlist_t::node_t* tail = active_docks.tail;
  const int count = active_docks.count;
  active_docks.head = active_docks.tail = nullptr;
  active_docks.count = 0;
  active_docks.set_pool(pool_self);
  active_docks.head = head;
  active_docks.tail = tail;
  active_docks.count = count;
  // The game controller's stations hold the economy by the address it had.
  if (game_ctrl_e* ctrl = game_ctrl()) {
    auto* before = reinterpret_cast<station_economy_t*>(
        reinterpret_cast<char*>(static_cast<station_economy_t*>(this)) - delta);
    if (ctrl->stations().economy() == before) ctrl->stations().set_economy(this);
  }
  entity_t::mem_move(delta);
}

// --- frame ---------------------------------------------------------------------------------------

void economy_ctrl_e::handler() {
  if (instructions_delay > 0.0f) {
    instructions_delay -= frame_time();
    if (instructions_delay > 0.0f) return;
    instructions_delay = 0.0f;
    show_message(instructions, false);
    return;
  }
  const float clock = week_clock();
  update_next_driver();
  update_opponent();
  spawn_nearby_trailers();
  update_special_offer(clock);
  update_time_limit(clock);
  rearm_dock_slots();
  if (main_hud && econ_round(clock) - hud_clock_stamp >= 61) {
    hud_clock_stamp = econ_round(clock);
    char text[128];
    format_week_clock_12h(clock, text, sizeof text, 0xFFFFFFFFu);
    set_hud_text(hud_clock, text);
  }
}

// WAITING(economy): the hired drivers' deliveries, the opponents, the dock trailers and the time
// limit with the game over come with the rest of the economy; until then these steps of the
// frame handler do nothing.
void economy_ctrl_e::update_next_driver() {}
void economy_ctrl_e::update_opponent() {}
void economy_ctrl_e::spawn_nearby_trailers() {}
void economy_ctrl_e::update_time_limit(float) {}
void economy_ctrl_e::rearm_dock_slots() {}

void economy_ctrl_e::draw() {
  if (current_job == -1 || !target_model) return;
  eng::gfx_push();
  eng::gfx_translate(target_pos.x, target_pos.y, target_pos.z);
  eng::qsm_add_time(target_model, frame_time());
  eng::qsm_draw(target_model, 1, 0xFFFFFFFFu);
  eng::gfx_pop();
}

void economy_ctrl_e::create_marker() {
  free_marker();
  target_model = eng::qsm_alloc(marker_model, 0, 0, 16);
  if (!target_model) {
    eng::error("<economy> cannot load the target marker %s", marker_model);
    return;
  }
  eng::qsm_set_shader(target_model, 0, marker_shader);
  eng::qsm_set_shader(target_model, 1, marker_shader);
  if (qsm_info_t* info = eng::qsm_get_info(target_model))
    eng::qsm_anim_add_file(info, marker_animation, nullptr);
  target_anim = eng::qsm_adesc_create(target_model, 0, 0, 0, -1);
  eng::qsm_adesc_set_wspeeds(target_model, target_anim, 2.0f, -2.0f);
  eng::qsm_adesc_loop_forever(target_model, target_anim);
  eng::qsm_set_light_callback(target_model, model_light_callback, process);
}

void economy_ctrl_e::free_marker() {
  if (target_model) eng::qsm_free(target_model);
  target_model = nullptr;
  target_anim = -1;
}

// --- session hooks
// ---------------------------------------------------------------------------------

double economy_ctrl_e::world_time() { return process ? process->running_time : 0.0; }

float economy_ctrl_e::frame_time() {
  return process ? static_cast<float>(process->frame_time) : 0.0f;
}

void economy_ctrl_e::show_message(const char* text, bool sound) {
  game_bridge_t* b = bridge();
  if (b)
    with_neighbour<player_truck_services_t>(
        b->avatar, [&](player_truck_services_t& truck) { truck.show_message(text, sound); });
}

int32_t economy_ctrl_e::player_city() {
  game_ctrl_e* ctrl = game_ctrl();
  return ctrl ? ctrl->view_range().state().city : -1;
}

const uint32_t* economy_ctrl_e::car_colours(int32_t& count) {
  game_bridge_t* b = bridge();
  count = b ? b->colour_count : 0;
  return b ? b->colours : nullptr;
}

void economy_ctrl_e::adjust_view_distance() {
  gfx_view_t view{};
  game_view_get(view);
  if (view.zfar >= 45000.0f) return;
  const cvar_t* factor = eng::cvar_get("g_view_dist");
  const float configured = 20000.0f + 30000.0f * (factor ? v_atof(factor->get()) : 1.0f);
  const float wanted = 0.7f * configured;
  view.zfar = wanted > 20000.0f ? wanted : 20000.0f;
  game_view_set(view);
}

// --- the main HUD --------------------------------------------------------------------------------

template <typename F>
void economy_ctrl_e::with_hud_view(int id, F&& fn) {
  if (!main_hud) return;
  auto* window = static_cast<entity_t*>(citem_acquire(main_hud));
  if (!window) return;
  if (auto* group = dynamic_cast<ui_group_t*>(window)) {
    if (c_item_t* component = find_component(group, id, true)) {
      if (auto* entity = static_cast<entity_t*>(citem_acquire(component))) {
        if (auto* view = dynamic_cast<ui_view_t*>(entity)) fn(*view);
        citem_release(component);
      }
    }
  }
  citem_release(main_hud);
}

void economy_ctrl_e::set_hud_text(int id, const char* text) {
  with_hud_view(id, [text](ui_view_t& view) { evalue_set(&view, "text", text); });
}

void economy_ctrl_e::show_hud_view(int id, bool shown) {
  with_hud_view(id, [shown](ui_view_t& view) { view.show(shown); });
}

c_item_t* economy_ctrl_e::open_main_hud() {
  game_bridge_t* b = bridge();
  if (!b) return nullptr;
  c_item_t* window = b->find_window("game3", "mainhud");
  if (!window) window = b->insert_window("game3", "mainhud", hud_flags, hud_script);
  if (!window) eng::error("<economy> the main HUD %s cannot be opened", hud_script);
  return window;
}

void economy_ctrl_e::add_money(int32_t amount, bool show) {
  economy_t::add_money(amount, show);
  if (!main_hud || !show) return;
  char text[128];
  format_money(companies[0].money, text, sizeof text, 0xFFFFFFFFu);
  set_hud_text(hud_money, text);
}

void economy_ctrl_e::add_prestige(float amount, bool show) {
  float& prestige = companies[0].prestige;
  prestige += amount;
  if (prestige < 0.0f) prestige = 0.0f;
  if (prestige > 100.0f) prestige = 100.0f;
  if (!main_hud || !show) return;
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(prestige * 0.01f * 5.0f));
  set_hud_text(hud_prestige, text);
}

void economy_ctrl_e::show_damage(float damage) {
  if (!main_hud) return;
  const bool wrecked = damage >= wreck_damage;
  if (!wrecked) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(1.0f - damage));
    set_hud_text(hud_condition, text);
  }
  show_hud_view(hud_condition, !wrecked);
  show_hud_view(hud_wreck, wrecked);
}

void economy_ctrl_e::show_main_hud(bool show) { show_hud_view(hud_panel, show); }

void economy_ctrl_e::apply_player_truck(int to_start) {
  company_t& player = companies[0];
  if (player.fleet[0] == -1) {
    // The first truck that no fleet holds becomes the player's.
    for (int32_t t = 0; t < trucks.count && player.fleet[0] == -1; ++t)
      if (!(trucks[t].state & truck_in_fleet)) assign_fleet_slot(0, 0, t);
    if (player.fleet[0] == -1 && trucks.count > 0)
      eng::error("<economy> every truck is in a fleet; the player has none");
  }
  const truck_record_t* record = trucks.valid(player.fleet[0]) ? &trucks[player.fleet[0]] : nullptr;
  game_bridge_t* b = bridge();
  if (b)
    with_neighbour<player_truck_services_t>(b->avatar, [&](player_truck_services_t& truck) {
      vec_t position{};
      quat_t orientation = quat_t::identity();
      if (!to_start) {
        truck.get_position(position);
        truck.get_orientation(orientation);
      }
      if (record) {
        truck.build(record->make, record->accessories);
        truck.set_color(static_cast<uint32_t>(record->color));
      }
      if (to_start) {
        truck.move_to_start();
      } else {
        truck.set_pose(position, orientation);
        truck.drop_to_ground(0);
      }
    });

  main_hud = open_main_hud();
  if (time_limit < 0.0f) {
    show_hud_view(hud_time_limit, false);
  } else {
    char text[64];
    format_days_time(time_limit, text, sizeof text);
    set_hud_text(hud_time_limit, text);
    show_hud_view(hud_time_limit, true);
    time_limit_clock = week_clock();
  }
  if (main_hud) ui_wshow(main_hud, 0);
  add_money(0, true);
  add_prestige(0.0f, true);
  show_damage(0.0f);
}

// --- save sections
// ---------------------------------------------------------------------------------

// WAITING(economy): the section's tables, the controller's state and the player truck's block
// come with the rest of the economy; until then the section is its tag alone.
int economy_ctrl_e::save_section(int file) {
  return write_all(file, save_tag_economy, sizeof save_tag_economy);
}

int economy_ctrl_e::load_section(int file) {
  return read_tag(file, save_tag_economy, sizeof save_tag_economy) ? sizeof save_tag_economy : -1;
}

int economy_ctrl_e::save_time_stamp(int file) {
  const int32_t week = week_number;
  const float clock = week_clock();
  if (write_all(file, save_tag_time_stamp, sizeof save_tag_time_stamp) < 0 ||
      write_all(file, &week, 4) < 0 || write_all(file, &clock, 4) < 0)
    return -1;
  return sizeof save_tag_time_stamp + 8;
}

int economy_ctrl_e::load_time_stamp(int file) {
  if (!read_tag(file, save_tag_time_stamp, sizeof save_tag_time_stamp)) return -1;
  char values[8];
  if (eng::vfs_read(file, values, sizeof values) != sizeof values) return -1;
  return sizeof save_tag_time_stamp + 8;
}

// --- vehicles
// --------------------------------------------------------------------------------------

void economy_ctrl_e::set_current_job(int32_t job, const vec_t* target) {
  const bool known = job >= 0 && job <= jobs.count && jobs.data;
  if (target) {
    current_job = job;
    target_pos = *target;
    if (known) jobs[job].flags |= job_taken;
    return;
  }
  if (job != current_job) return;
  current_job = -1;
  target_pos = vec_t{};
  if (!known) return;
  jobs[job].flags &= ~job_taken;
  if (job == jobs.count) jobs[job].cargo = -1;  // the special job is given up
}

// WAITING(economy): the delivery's payment and the dock slots come with the rest of the economy.
void economy_ctrl_e::deliver_player_job(int32_t, float) { calls.note("deliver_player_job"); }
void economy_ctrl_e::release_dock_slot(int32_t, int32_t) { calls.note("release_dock_slot"); }

bool economy_ctrl_e::get_driver_string(int32_t driver, const char* key, char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
  if (!drivers.valid(driver)) return false;
  return get_driver_string(drivers[driver].name, key, out, size) && out && size > 0 && out[0];
}

int32_t economy_ctrl_e::get_driver_voice(int32_t driver) {
  if (driver == -1)
    for (int32_t d = 0; d < drivers.count; ++d)
      if (drivers[d].flags & driver_own) return drivers[d].voice;
  return drivers.valid(driver) ? drivers[driver].voice : 0;
}

int32_t economy_ctrl_e::get_driver_company(int32_t driver) {
  return drivers.valid(driver) ? drivers[driver].owner : -1;
}

bool economy_ctrl_e::drives_company_truck(int32_t driver) {
  if (!drivers.valid(driver)) return false;
  const int32_t owner = drivers[driver].owner;
  return owner >= 0 && owner < economy_companies &&
         companies[owner].fleet[0] == drivers[driver].truck;
}

bool economy_ctrl_e::get_company_name(int32_t company, char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
  if (company < 0 || company >= economy_companies || !out || size <= 0) return false;
  std::snprintf(out, static_cast<size_t>(size), "%s", companies[company].name);
  return true;
}

// --- game controller and stations ---------------------------------------------------------------

bool economy_ctrl_e::get_city_int(int32_t city, const char* key, int32_t& out) {
  return cities.valid(city) && get_city_int(cities[city].def_name, key, &out);
}

int32_t economy_ctrl_e::compute_job_payment(int32_t job) {
  return compute_job_payment(job, 0, 0, 0.0f, true, nullptr, nullptr);
}

bool economy_ctrl_e::is_job_overweight(int32_t job) {
  return job >= 0 && job <= jobs.count && jobs.data && (jobs[job].flags & job_overweight);
}

void economy_ctrl_e::mark_dealer_known(int32_t dealer) {
  if (dealers.valid(dealer)) dealers[dealer].flags |= dealer_known;
}

void economy_ctrl_e::report_offence(int32_t offence, int32_t fine) {
  game_bridge_t* b = bridge();
  if (b)
    with_neighbour<traffic_vehicle_services_t>(b->traffic, [&](traffic_vehicle_services_t& t) {
      t.report_offence(static_cast<uint8_t>(offence), fine);
    });
}
