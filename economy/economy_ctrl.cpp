// economy_ctrl_e: levels, the frame handler, the main HUD, the player's truck, the target marker
// and the services of the other subsystems.
#include "economy/economy_ctrl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "economy/save_images.h"

#include "engine/cvar.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/snd.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "engine/vprocess.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/services/save_section.h"
#include "frame/services/screens.h"
#include "frame/services/traffic.h"
#include "frame/services/trailer.h"
#include "frame/world_proc.h"
#include "physics/physics.h"

namespace {
// Messages logged through this object carry the "economy" name.
constexpr eng::log_t logger{"economy"};

constexpr const char* marker_model = "/models/free_items/target/target.qsm";
constexpr const char* marker_shader = "/models/free_items/target/target.shd";
constexpr const char* marker_animation = "/models/free_items/target/target.qsa";
constexpr const char* hud_script = "/ui/gmainhud.esc";
constexpr const char* trailer_script = "/scripts/game/trailer.esc";
constexpr const char* gameover_script = "/ui/gameover.esc";
constexpr const char* cash_sound = "/sounds/ui/cash.ogg";
constexpr int hud_flags = 4;
// From this damage on, show_damage swaps the condition view for the wreck view. The limit itself
// counts as wrecked, because the comparison there is >=.
constexpr float wreck_damage = 0.8f;
// The box a job trailer takes at its dock place, in the place's frame (cm): the longest trailer of
// the makes (body and hook 1,700 cm from z -1000 to 700, 250 cm wide, 390 cm high) with room
// around it. A neighbouring place of the same dock lies 350 cm beside it, clear of this box.
constexpr vec_t dock_place_low{-150.0f, -100.0f, -1100.0f};
constexpr vec_t dock_place_high{150.0f, 450.0f, 800.0f};

// Every geometry a box query meets.
int accept_every_geometry(void*, cd_geo_t*, cd_geo_t*) { return 1; }

// Whether the box [low, high] of one frame overlaps the points' box in that frame.
bool boxes_overlap(const vec_t& low, const vec_t& high, const vec_t* points, int count) {
  // The points are reduced to their own axis-aligned box, starting from the first one, so count
  // must be at least 1. Boxes that merely touch count as overlapping, since every comparison
  // includes equality.
  vec_t lo = points[0], hi = points[0];
  for (int i = 1; i < count; ++i) {
    lo = vec_min(lo, points[i]);
    hi = vec_max(hi, points[i]);
  }
  return lo.x <= high.x && hi.x >= low.x && lo.y <= high.y && hi.y >= low.y && lo.z <= high.z &&
         hi.z >= low.z;
}

// The eight corners of the box [low, high].
void box_corners(const vec_t& low, const vec_t& high, vec_t (&out)[8]) {
  // The three low bits of i choose low or high for x, y and z. For i = 5 (binary 101) the corner
  // is high.x, low.y, high.z.
  for (int i = 0; i < 8; ++i)
    out[i] = {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z};
}

// Each entry names a level and points to the next one, giving the chain -10, 0, 10, 11. Level 11
// has no work of its own in init() and reaches only entity_t::init.
const level_list_t init_levels[] = {
    {-10, &init_levels[1]}, {0, &init_levels[2]}, {10, &init_levels[3]}, {11, nullptr}};
const level_list_t destroy_levels[] = {{0, nullptr}};

// Runs fn on an interface of the entity in an item (a bridge slot), acquired for the call.
template <typename T, typename F>
void with_neighbour(c_item_t* item, F&& fn) {
  // An empty slot is skipped without a word, so a caller that must know whether fn ran sets a flag
  // inside it, as truck_position and spawn_job_trailer do.
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  // fn runs only if the entity offers the interface T. The reference it gets is good only during
  // the call, because the item is released right after, so it must not be kept.
  if (T* services = neighbour_as<T>(entity)) fn(*services);
  if (entity) citem_release(item);
}

// A short write is a failure like any other: the result is either the full size or -1, and callers
// need only test for a negative value.
int write_all(int file, const void* data, int size) {
  return eng::vfs_write(file, data, size) == size ? size : -1;
}

// Reads exactly the tag's bytes and compares them with it.
bool read_tag(int file, const char* tag, int size) {
  // The buffer limits a tag to 32 bytes; a longer one fails before anything is read. On a mismatch
  // the file has already moved past the bytes, and it is not put back.
  char got[32] = {};
  return size <= static_cast<int>(sizeof got) && eng::vfs_read(file, got, size) == size &&
         std::memcmp(got, tag, static_cast<size_t>(size)) == 0;
}

// How far beyond the bounds of the road map's items a saved vehicle may stand (cm).
constexpr float saved_pose_margin = 100000.0f;

// Whether a saved pose can be taken as it is: numbers everywhere, an orientation that is no zero
// quaternion, and a position within the road map's bounds widened by the margin (any position
// while the map has no items).
bool saved_pose_usable(const vec_t& p, const quat_t& q, const game_ctrl_e* ctrl) {
  // The finiteness test comes first, so the sums and comparisons below never meet a NaN from the
  // file.
  for (const float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w})
    if (!std::isfinite(v)) return false;
  // save_section writes an all-zero orientation when there is no truck, so such a save is turned
  // away here and load_section uses the map's start instead. The length is not otherwise checked:
  // a quaternion that is not normalised passes.
  if (!(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-6f)) return false;
  const aabb_node_t* map = ctrl ? ctrl->index.root() : nullptr;
  if (!map) return true;
  const vec_t lo = map->box_lo(), hi = map->box_hi();
  const float at[3] = {p.x, p.y, p.z}, low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
  // All three axes must fit. With map bounds of -500000 to 500000 on an axis, a coordinate of
  // 590000 passes and 610000 does not.
  for (int a = 0; a < 3; ++a)
    if (!(at[a] >= low[a] - saved_pose_margin && at[a] <= high[a] + saved_pose_margin))
      return false;
  return true;
}

}  // namespace

// Sets the entity's draw flag for draw(), which itself shows nothing until a job is current and
// the marker model is loaded.
economy_ctrl_e::economy_ctrl_e() { draw_flags |= entity_draw; }

// destroy(0) frees the same marker and sound but sets both pointers to null, so running the two in
// turn releases nothing twice, and an object that never reached destroy(0) still gives them back.
economy_ctrl_e::~economy_ctrl_e() {
  free_marker();
  if (cash) eng::snd_delete(cash);
}

const level_list_t* economy_ctrl_e::get_init_list() { return init_levels; }
const level_list_t* economy_ctrl_e::get_destroy_list() { return destroy_levels; }

game_bridge_t* economy_ctrl_e::bridge() const { return bridge_of(this); }

// The pointer is looked up on every call and not stored, since entities can change address (see
// mem_move). It is null while the controller's slot is empty or holds an entity of another type,
// so each caller checks it.
game_ctrl_e* economy_ctrl_e::game_ctrl() const {
  game_bridge_t* b = bridge();
  if (!b || !b->base_ctrl || !b->base_ctrl->object) return nullptr;
  return dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(b->base_ctrl->object));
}

// Without a game controller the clock reads 0, which callers cannot tell from the real start of
// the week.
float economy_ctrl_e::week_clock() const {
  game_ctrl_e* ctrl = game_ctrl();
  return ctrl ? ctrl->get_week_time() : 0.0f;
}

// A non-empty "load_game_name" in the context definition marks a loaded session. init() then
// leaves out the work that load_section does from the saved tables.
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
      // The loaders run in the order listed. They must all come before create_trucks, which takes
      // the number of drivers that load_drivers has put in the table.
      void (economy_t::*const loaders[])() = {&economy_t::load_cities, &economy_t::load_cargos,
                                              &economy_t::load_drivers, &economy_t::load_traders,
                                              &economy_t::load_dealers};
      int step = 0;
      // The step is passed before it is raised: the five loaders report 0 to 4 of 7, the trucks 5
      // and the market offers 6.
      for (auto loader : loaders) {
        (this->*loader)();
        loading_screen_progress(static_cast<float>(step++), 7.0f);
      }
      create_trucks(drivers.count);
      loading_screen_progress(static_cast<float>(step++), 7.0f);
      build_market_offers();
      loading_screen_progress(static_cast<float>(step), 7.0f);
    }
    // The marker is no part of a save, so it is created for new and loaded games alike.
    create_marker();
  } else if (level == 10) {
    loading_screen_message("@@ui_generating_jobs@@");
    // Everything below would overwrite or duplicate what a save brings with it; load_section calls
    // load_ai_data itself once the saved tables are in place.
    if (loading) return 0;
    load_ai_data(b ? b->get_map_path() : "");
    // Jobs are generated after the AI data is read and before drivers are given their first ones;
    // the scenario comes last and so acts on a complete economy.
    generate_jobs();
    loading_screen_progress(0.0f, 3.0f);
    assign_initial_driver_jobs();
    loading_screen_progress(1.0f, 3.0f);
    apply_scenario(context_def());
    loading_screen_progress(2.0f, 3.0f);
  }
  return 0;
}

// Only level 0 has work here, matching destroy_levels. The base class is called last, after this
// class has let go of its own resources.
void economy_ctrl_e::destroy(int level) {
  if (level == 0) {
    release_tables();
    free_marker();
    if (cash) eng::snd_delete(cash);
    cash = nullptr;
    main_hud = nullptr;  // the bridge's window list holds and removes it
    // The game controller keeps the stations' economy; it must not outlive the tables.
    if (game_ctrl_e* ctrl = game_ctrl())
      if (ctrl->stations().economy() == static_cast<station_economy_t*>(this))
        ctrl->stations().set_economy(nullptr);
  }
  entity_t::destroy(level);
}

// Reads the map's AI data and rebuilds trader_docks, a text of "trader:edge" pairs parted by
// blanks. If trader 0 has its dock on edge 17 and trader 2 on edge 42, it becomes "0:17 2:42". A
// trader whose dock index is out of range is left out.
int32_t economy_ctrl_e::load_ai_data(const char* map_path) {
  const int32_t result = read_ai_data(map_path);
  size_t used = 0;
  trader_docks[0] = '\0';
  for (int32_t t = 0; t < traders.count; ++t) {
    const int32_t dock = traders[t].dock;
    if (dock < 0 || dock >= docks.count || used >= sizeof trader_docks) continue;
    // snprintf returns the length the text would have needed, so after a cut-off pair used can
    // reach or pass the buffer's size. The test above then skips the remaining traders, which also
    // keeps the subtraction for the space left from wrapping around.
    const int n = std::snprintf(trader_docks + used, sizeof trader_docks - used, "%s%d:%d",
                                used ? " " : "", t, docks[dock].edge);
    if (n > 0) used += static_cast<size_t>(n);
  }
  return result;
}

// Publishes trader_docks as a hidden value placed in front of the base entity's table. The
// definition is static, so it is built on the first call and shared by every later one.
const evalue_def_t* economy_ctrl_e::get_evalue_root() {
  static const evalue_def_t docks_def =
      evd<&economy_ctrl_e::trader_docks>("trader_docks", &entity_t::evalue_table).hidden();
  return &docks_def;
}

void economy_ctrl_e::mem_move(ptrdiff_t delta) {
  // The game controller's stations hold the economy by the address it had.
  if (game_ctrl_e* ctrl = game_ctrl()) {
    // The object already stands at its new address here, so taking delta away gives the old one.
    // That address is only compared, never read through. Stations that hold another economy, or
    // none, are left alone.
    auto* before = reinterpret_cast<station_economy_t*>(
        reinterpret_cast<char*>(static_cast<station_economy_t*>(this)) - delta);
    if (ctrl->stations().economy() == before) ctrl->stations().set_economy(this);
  }
  entity_t::mem_move(delta);
}

// --- frame ---------------------------------------------------------------------------------------

void economy_ctrl_e::handler() {
  // While the delay runs, the economy stands still: neither run_frame_steps nor the clock is
  // reached, not even in the frame that shows the message. With a delay of 0.5 and frames of 0.25,
  // the second frame shows the instructions and the third is the first to run the steps.
  if (instructions_delay > 0.0f) {
    instructions_delay -= frame_time();
    if (instructions_delay > 0.0f) return;
    instructions_delay = 0.0f;
    show_message(instructions, false);
    return;
  }
  const float clock = week_clock();
  run_frame_steps(clock);
  // The text is formatted again only when the rounded clock is at least 61 past the last stamp,
  // not on every frame. After a stamp of 1000 the next update comes at 1061.
  if (main_hud && econ_round(clock) - hud_clock_stamp >= 61) {
    hud_clock_stamp = econ_round(clock);
    char text[128];
    format_week_clock_12h(clock, text, sizeof text, 0xFFFFFFFFu);
    set_hud_text(hud_clock, text);
  }
}

void economy_ctrl_e::draw() {
  // A current_job of -1 means there is no job and so no target to mark. The marker's animation
  // time also moves on only in frames that get past this test.
  if (current_job == -1 || !target_model) return;
  // The translation to target_pos is enclosed by push and pop, so it does not carry over to
  // whatever is drawn next.
  eng::gfx_push();
  eng::gfx_translate(target_pos.x, target_pos.y, target_pos.z);
  eng::qsm_add_time(target_model, frame_time());
  eng::qsm_draw(target_model, 1, 0xFFFFFFFFu);
  eng::gfx_pop();
}

void economy_ctrl_e::create_marker() {
  // Frees an earlier marker first, so a second call replaces the model and does not leak it.
  free_marker();
  target_model = eng::qsm_alloc(marker_model, 0, 0, 16);
  // A missing model is logged but does not stop the level: draw() simply leaves the marker out.
  if (!target_model) {
    logger.error("cannot load the target marker %s", marker_model);
    return;
  }
  eng::qsm_set_shader(target_model, 0, marker_shader);
  eng::qsm_set_shader(target_model, 1, marker_shader);
  if (qsm_info_t* info = eng::qsm_get_info(target_model))
    eng::qsm_anim_add_file(info, marker_animation, nullptr);
  // The animation file has to be added before this point, because the descriptor is made for an
  // animation of the model. Its handle is needed for the two calls below and is reset by
  // free_marker.
  target_anim = eng::qsm_adesc_create(target_model, 0, 0, 0, -1);
  eng::qsm_adesc_set_wspeeds(target_model, target_anim, 2.0f, -2.0f);
  eng::qsm_adesc_loop_forever(target_model, target_anim);
  eng::qsm_set_light_callback(target_model, model_light_callback, process);
}

// May be called at any time and repeatedly, since the pointer and the animation handle are reset
// to their empty values.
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

// The text is shown by the player's truck. Without a truck in the avatar slot the message is
// dropped, not queued.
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

// Lends out the bridge's own colour array, which the caller must not free. Without a bridge the
// count is 0 and the pointer null, so a loop over the count stays valid.
const uint32_t* economy_ctrl_e::car_colours(int32_t& count) {
  game_bridge_t* b = bridge();
  count = b ? b->colour_count : 0;
  return b ? b->colours : nullptr;
}

// Only ever acts on a far plane nearer than 45000. The new one is 70 percent of the configured
// distance but at least 20000: a factor of 1 gives 0.7 * 50000 = 35000, while a factor of 0 gives
// 14000 and is raised to 20000. A missing variable counts as 1.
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
  // Finds the component with this id in the HUD window and calls fn on it as a view. The window
  // stays acquired while the component is used, and each successful acquire has its release on
  // every path. If the window, the component or its type does not fit, fn is not called and
  // nothing is reported.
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

// A view's text property: the "value" of a common text (whose look draws it, the prestige as
// stars and the condition as a bar), else the markup "text" of a plain text view.
void economy_ctrl_e::set_hud_text(int id, const char* text) {
  with_hud_view(id, [text](ui_view_t& view) {
    const evalue_def_t* value = evalue_find(view.get_evalue_root(), "value");
    if (value)
      evalue_set_def(&view, *value, text);
    else
      evalue_set(&view, "text", text);
  });
}

void economy_ctrl_e::show_hud_view(int id, bool shown) {
  with_hud_view(id, [shown](ui_view_t& view) { view.show(shown); });
}

// Looks for the window before inserting it, so repeated calls share one HUD. The bridge's window
// list owns the result; main_hud is only a reference to it.
c_item_t* economy_ctrl_e::open_main_hud() {
  game_bridge_t* b = bridge();
  if (!b) return nullptr;
  c_item_t* window = b->find_window("game3", "mainhud");
  if (!window) window = b->insert_window("game3", "mainhud", hud_flags, hud_script);
  if (!window) logger.error("the main HUD %s cannot be opened", hud_script);
  return window;
}

// The sum is booked in every case, while show decides only about the HUD. Calling it with 0 and
// true is therefore a plain redraw, which is how apply_player_truck and load_section use it.
void economy_ctrl_e::add_money(int32_t amount, bool show) {
  economy_t::add_money(amount, show);
  if (!main_hud || !show) return;
  char text[128];
  format_money(companies[0].money, text, sizeof text, 0xFFFFFFFFu);
  set_hud_text(hud_money, text);
}

void economy_ctrl_e::add_prestige(float amount, bool show) {
  economy_t::add_prestige(amount, show);
  const float prestige = companies[0].prestige;
  if (!main_hud || !show) return;
  char text[64];
  // Turns prestige on a scale of 100 into one of 5 for the star display: 60 becomes 3.0 and 100
  // becomes 5.0.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(prestige * 0.01f * 5.0f));
  set_hud_text(hud_prestige, text);
}

void economy_ctrl_e::show_damage(float damage) {
  if (!main_hud) return;
  // Shows one of two views. Damage of 0.25 sets the condition bar to 0.75, the part still whole;
  // from wreck_damage on the bar is hidden with its text left as it was, and the wreck view takes
  // its place.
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

// Gives the player's vehicle the make, accessories and colour of the company's first truck and
// then refreshes the HUD. A non-zero to_start places it at the map's start; with 0 it keeps the
// place where it stands.
void economy_ctrl_e::apply_player_truck(int to_start) {
  company_t& player = companies[0];
  // Has to come before the lookup below, which reads the first fleet slot only after the truck has
  // been taken.
  take_player_truck();
  const truck_record_t* record = trucks.valid(player.fleet[0]) ? &trucks[player.fleet[0]] : nullptr;
  game_bridge_t* b = bridge();
  if (b)
    with_neighbour<player_truck_services_t>(b->avatar, [&](player_truck_services_t& truck) {
      vec_t position{};
      quat_t orientation = quat_t::identity();
      // The pose is read before build() and put back after it, so the rebuilt truck returns to the
      // old place. drop_to_ground then settles it there, as the new build need not stand at the
      // same height.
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

  // main_hud must be set before the calls below, because all of the HUD helpers return at once
  // while it is null.
  main_hud = open_main_hud();
  // A negative time limit means there is none, so the view is hidden. Otherwise time_limit_clock
  // is set to the present week time, from which the limit counts.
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

int economy_ctrl_e::save_section(int file) {
  std::vector<uint8_t> tables;
  write_section_tables(tables);
  byte_writer_t w;
  // The tag, tables and pose values are gathered in memory and written in one go. The truck's
  // block cannot join them, because save_state writes straight to the file, so the buffer must be
  // out before it is called.
  w.bytes.assign(save_tag_economy, save_tag_economy + sizeof save_tag_economy);
  w.bytes.insert(w.bytes.end(), tables.begin(), tables.end());
  // The player's truck and its coupled trailer, zeros without them.
  vec_t position{}, trailer_position{};
  // Zero quaternions, not the identity, stand for a missing truck or trailer; saved_pose_usable
  // refuses them on loading.
  quat_t orientation{0.0f, 0.0f, 0.0f, 0.0f}, trailer_orientation{0.0f, 0.0f, 0.0f, 0.0f};
  bool coupled = false;
  float trailer_damage = 0.0f, tank = 0.0f, fuel = 0.0f;
  bool has_truck = false;
  c_item_t* avatar = bridge() ? bridge()->avatar : nullptr;
  with_neighbour<player_truck_services_t>(avatar, [&](player_truck_services_t& t) {
    has_truck = true;
    t.get_position(position);
    t.get_orientation(orientation);
    coupled = t.has_trailer();
    if (coupled) {
      t.get_trailer_position(trailer_position);
      t.get_trailer_orientation(trailer_orientation);
      t.get_trailer_damage(trailer_damage);
    }
    t.get_fuel(tank, fuel);
  });
  const auto put_vec = [&w](const vec_t& v) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
  };
  const auto put_quat = [&w](const quat_t& q) {
    w.f32(q.x);
    w.f32(q.y);
    w.f32(q.z);
    w.f32(q.w);
  };
  // From here to the fuel there are seventeen four-byte values: 3 + 4 for the truck, the coupled
  // mark, 3 + 4 for the trailer, its damage and the fuel. load_section skips them by
  // image_pose_items, so that constant must agree with what is written. The tank size is fetched
  // but not saved.
  put_vec(position);
  put_quat(orientation);
  w.i32(coupled ? 1 : 0);
  put_vec(trailer_position);
  put_quat(trailer_orientation);
  w.f32(trailer_damage);
  w.f32(fuel);
  const int size = static_cast<int>(w.bytes.size());
  if (write_all(file, w.bytes.data(), size) < 0) return -1;
  int32_t block = 0;
  if (has_truck)
    with_neighbour<player_truck_services_t>(
        avatar, [&](player_truck_services_t& t) { block = t.save_state(file); });
  if (block < 0) return -1;
  // The block always takes its 248 bytes: zeros without a truck or after a shorter block.
  static const uint8_t empty[image_truck_block] = {};
  // A block of 200 bytes is followed by 48 zeros. The fixed length lets load_section find the end
  // of the section without knowing how much the truck wrote.
  const int pad = static_cast<int>(image_truck_block) - block;
  if (pad > 0 && write_all(file, empty, pad) < 0) return -1;
  return size + block + (pad > 0 ? pad : 0);
}

// Restores the tables first, then all that depends on them: the truck, the HUD, the AI data, the
// trailer, the drivers' routes and the truck's own state. Returns the bytes the section takes, or
// -1 if the tag, the file's size, the read or the tables fail; a bad pose or route is logged and
// replaced by a default.
int economy_ctrl_e::load_section(int file) {
  if (!read_tag(file, save_tag_economy, sizeof save_tag_economy)) return -1;
  // The rest of the file is read at once; the section's parts are taken from it with bounds.
  const int at = eng::vfs_seek(file, 0, vfs_seek_cur);
  vfs_stat_t stat{};
  if (at < 0 || eng::vfs_fstat(file, &stat) != 0 || stat.size < static_cast<uint32_t>(at)) {
    logger.error("save: the section's file cannot be measured");
    return -1;
  }
  // The size cannot wrap around, as the test above has turned away a file shorter than the present
  // position.
  std::vector<uint8_t> rest(stat.size - static_cast<uint32_t>(at));
  if (!rest.empty() && eng::vfs_read(file, rest.data(), static_cast<int>(rest.size())) !=
                           static_cast<int>(rest.size()))
    return -1;
  // The last argument is the size of the two parts that follow the tables. The result is the
  // number of bytes the tables took, and all offsets below are counted from it.
  const int32_t used =
      read_section_tables(rest.data(), rest.size(), image_pose_items + image_truck_block);
  if (used < 0) return -1;
  byte_reader_t r(rest.data() + used, rest.size() - static_cast<size_t>(used));
  // The braces matter: values in a braced list are evaluated from left to right, so x, y and z are
  // read in file order. Ordinary function arguments would give no such promise.
  const auto get_vec = [&r] { return vec_t{r.f32(), r.f32(), r.f32()}; };
  const auto get_quat = [&r] {
    quat_t q{};
    q.x = r.f32();
    q.y = r.f32();
    q.z = r.f32();
    q.w = r.f32();
    return q;
  };
  const vec_t position = get_vec();
  const quat_t orientation = get_quat();
  const bool coupled = r.i32() != 0;
  const vec_t trailer_position = get_vec();
  const quat_t trailer_orientation = get_quat();
  const float trailer_damage = r.f32();
  const float fuel = r.f32();
  // The truck's block follows; the file is put back at its start.
  eng::vfs_seek(file, at + used + static_cast<int>(image_pose_items), vfs_seek_set);
  int total = static_cast<int>(sizeof save_tag_economy) + used + static_cast<int>(image_pose_items);

  game_bridge_t* b = bridge();
  c_item_t* avatar = b ? b->avatar : nullptr;
  with_neighbour<player_truck_services_t>(avatar,
                                          [&](player_truck_services_t& t) { t.set_fuel(fuel); });
  // init() leaves the market offers out for a saved game, so they are built here from the tables
  // just read.
  build_market_offers();
  apply_difficulty(difficulty);
  const truck_record_t* record =
      trucks.valid(companies[0].fleet[0]) ? &trucks[companies[0].fleet[0]] : nullptr;
  // A pose that is no number or lies off the map (a damaged save) puts the truck at the start.
  const bool pose_usable = saved_pose_usable(position, orientation, game_ctrl());
  if (!pose_usable)
    logger.warning(
        "save: the truck's pose (%g %g %g) is not on the map; the truck starts "
        "at the map's start",
        static_cast<double>(position.x), static_cast<double>(position.y),
        static_cast<double>(position.z));
  with_neighbour<player_truck_services_t>(avatar, [&](player_truck_services_t& t) {
    if (record) {
      t.build(record->make, record->accessories);
      t.set_color(static_cast<uint32_t>(record->color));
    }
    if (pose_usable)
      t.set_pose(position, orientation);
    else
      t.move_to_start();
  });
  main_hud = open_main_hud();
  if (time_limit < 0.0f) {
    set_time_limit_view(nullptr);
  } else {
    const int32_t left = econ_round(time_limit);
    // The whole part of the limit is split into days, hours and minutes, and seconds are dropped.
    // A limit of 93784 gives 1 day, 02 hours and 03 minutes. The days are taken modulo 7.
    const int32_t days = (left / 86400) % 7;
    char text[64];
    std::snprintf(text, sizeof text, "%d %s   %02d : %02d", days,
                  days == 1 ? "@@ui_day@@" : "@@ui_days@@", (left / 3600) % 24, (left / 60) % 60);
    set_time_limit_view(text);
    time_limit_clock = week_clock();
  }
  if (main_hud) ui_wshow(main_hud, 0);
  add_money(0, true);
  add_prestige(0.0f, true);
  // init() skips this at level 10 for a saved game. It has to precede the trailer and the routes
  // below, and it also fills trader_docks from the saved traders.
  load_ai_data(b ? b->get_map_path() : "");
  const double now = world_time();
  for (int32_t d = 0; d < drivers.count; ++d) {
    // The stamps are restarted from this process's running time, as a saved one would refer to
    // another run. The traffic mark is cleared because nothing here brings the drivers' vehicles
    // back into traffic.
    drivers[d].stamp = now;
    drivers[d].state &= static_cast<uint8_t>(~driver_in_traffic);
  }
  const bool trailer_usable = saved_pose_usable(trailer_position, trailer_orientation, game_ctrl());
  if (coupled && job_has_cargo(current_job) && !trailer_usable)
    logger.error("save: the trailer's pose (%g %g %g) is not on the map; it is not placed",
                 static_cast<double>(trailer_position.x), static_cast<double>(trailer_position.y),
                 static_cast<double>(trailer_position.z));
  // All three conditions are needed: the truck was coupled, the current job has a cargo to choose
  // the trailer by, and the pose can be used. If the destination has no valid dock, the trailer is
  // still placed, with a zero target.
  if (coupled && job_has_cargo(current_job) && trailer_usable) {
    const job_t& job = jobs[current_job];
    vec_t target{};
    if (traders.valid(job.destination) && docks.valid(traders[job.destination].dock))
      target = docks[traders[job.destination].dock].target;
    // Dock and slot are -1 because this trailer stands at its saved pose behind the truck, not at
    // a dock place.
    c_item_t* trailer = spawn_job_trailer(cargos[job.cargo], trailer_position, trailer_orientation,
                                          -1, -1, current_job, target, 1);
    with_neighbour<trailer_services_t>(
        trailer, [&](trailer_services_t& t) { t.set_damage(trailer_damage); });
  }
  // Comes after the trailer has been spawned, so that there is one in the world to couple to.
  with_neighbour<player_truck_services_t>(avatar,
                                          [](player_truck_services_t& t) { t.begin_reattach(); });
  for (int32_t d = 0; d < drivers.count; ++d) {
    driver_t& driver = drivers[d];
    // The saved position is copied first, since set_driver_route starts the driver at the
    // beginning of the route and would otherwise lose it.
    const uint16_t next = driver.next_edge, current = driver.current_edge;
    const float distance = driver.edge_distance;
    route_t route;
    bool backwards = false;
    if (!get_job_route(driver.jobs[0], route, backwards)) {
      // Without a route, the pointers, the count and the flag are cleared together, so that no
      // driver claims a route with nothing behind it.
      driver.route_edge_list = driver.route_distances = nullptr;
      driver.route_edges = 0;
      driver.state &= static_cast<uint8_t>(~driver_has_route);
      continue;
    }
    set_driver_route(driver, route, backwards);
    // The positions along the route stay as saved while they lie on it.
    if (current < route.count) {
      driver.next_edge = next;
      driver.current_edge = current;
      driver.edge_distance = distance;
    } else if (d != player_driver()) {
      // The player's driver drives no route of the economy's: a delivery puts the player's job
      // into his first slot and leaves the position of his last route, so starting over is all
      // there is to do.
      logger.warning("save: driver %s stands at edge %d of a route of %d; at its start",
                     driver.name, current, route.count);
    }
  }
  int32_t block = 0;
  with_neighbour<player_truck_services_t>(
      avatar, [&](player_truck_services_t& t) { block = t.load_state(file); });
  // Whatever of the 248 bytes the truck did not read (or without a truck) is passed over.
  if (block < static_cast<int32_t>(image_truck_block))
    eng::vfs_seek(file, at + used + static_cast<int>(image_pose_items + image_truck_block),
                  vfs_seek_set);
  total += static_cast<int>(image_truck_block);
  // The damage is read only now, after load_state, and replaces whatever the HUD showed before.
  with_neighbour<player_truck_services_t>(
      avatar, [this](player_truck_services_t& t) { show_damage(t.get_damage()); });
  return total;
}

// Writes the tag, then the week number and the week clock as four raw bytes each, in the machine's
// own byte order. Any short write makes the whole call fail.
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

bool economy_ctrl_e::get_driver_string(int32_t driver, const char* key, char* out, int32_t size) {
  // The output is emptied before any check, so a caller that ignores the result still finds a
  // terminated string. A key that yields an empty text counts as not found.
  if (out && size > 0) out[0] = 0;
  if (!drivers.valid(driver)) return false;
  return get_driver_string(drivers[driver].name, key, out, size) && out && size > 0 && out[0];
}

int32_t economy_ctrl_e::get_driver_voice(int32_t driver) {
  // A driver of -1 asks for the player's side: the first driver carrying driver_own gives the
  // voice. An index that is not valid gives voice 0.
  if (driver == -1)
    for (int32_t d = 0; d < drivers.count; ++d)
      if (drivers[d].flags & driver_own) return drivers[d].voice;
  return drivers.valid(driver) ? drivers[driver].voice : 0;
}

int32_t economy_ctrl_e::get_driver_company(int32_t driver) {
  return drivers.valid(driver) ? drivers[driver].owner : -1;
}

// Only the first fleet slot of the owning company counts. A driver whose truck stands in a later
// slot gets false.
bool economy_ctrl_e::drives_company_truck(int32_t driver) {
  if (!drivers.valid(driver)) return false;
  const int32_t owner = drivers[driver].owner;
  return owner >= 0 && owner < economy_companies &&
         companies[owner].fleet[0] == drivers[driver].truck;
}

// A name longer than the buffer is cut to fit and still ends with a zero byte. An unknown company
// leaves an empty string and returns false.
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

// Hands the job to the full calculation with the first truck of the player's company and asks for
// none of its optional outputs.
int32_t economy_ctrl_e::compute_job_payment(int32_t job) {
  return compute_job_payment(job, 0, companies[0].fleet[0], 0.0f, true, nullptr, nullptr);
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
      // The offence is narrowed to one byte, so callers must keep it within 0 to 255.
      t.report_offence(static_cast<uint8_t>(offence), fine);
    });
}

// --- docks, drivers, the week and the end of the game --------------------------------------------

bool economy_ctrl_e::truck_position(vec_t& out) {
  bool found = false;
  game_bridge_t* b = bridge();
  with_neighbour<player_truck_services_t>(b ? b->avatar : nullptr,
                                          [&](player_truck_services_t& truck) {
                                            truck.get_position(out);
                                            found = true;
                                          });
  return found;
}

// Tells whether a trailer can be put at a dock place without meeting a vehicle. A coarse box query
// in world axes collects candidates, and each vehicle is then tested more closely. In a process
// that is not a world there is nothing to query, and the place counts as clear.
bool economy_ctrl_e::dock_place_clear(const vec_t& position, const quat_t& orientation) {
  auto* world = dynamic_cast<world_proc_t*>(process);
  if (!world) return true;
  // The place's box in the world, and the geometries near its world-aligned bounds.
  vec_t place[8];
  box_corners(dock_place_low, dock_place_high, place);
  for (vec_t& corner : place) corner = position + quat_rotate(orientation, corner);
  vec_t lo = place[0], hi = place[0];
  for (const vec_t& corner : place) {
    lo = vec_min(lo, corner);
    hi = vec_max(hi, corner);
  }
  vptrlist_t found;
  const phys_collide_cb_t every{accept_every_geometry, nullptr};
  phys_query_box(&world->physics, lo, hi, &found, &every);
  bool clear = true;
  // The conjugate undoes the rotation only for a unit quaternion, so the orientation passed in
  // must be normalised.
  const quat_t back = orientation.conjugate();
  for (vptrlist_t::node_t* node = found.head; node && clear; node = node->next) {
    auto* geo = static_cast<cd_geo_t*>(node->data);
    // Ground, buildings and other geometries that belong to no vehicle are ignored; otherwise the
    // dock itself could block its own place.
    if (!geo || !owner_code_is_vehicle(geo->owner_code())) continue;
    // The vehicle's bounds (world axes about its position) against the place's box, in the world
    // and in the place's frame: both must overlap.
    const aabb_node_t* b = geo->get_bounds();
    if (!b) continue;
    vec_t corners[8];
    box_corners({b->min[0], b->min[1], b->min[2]}, {b->max[0], b->max[1], b->max[2]}, corners);
    for (vec_t& corner : corners) corner = corner + geo->position();
    // Two box tests in different frames narrow the result without missing an overlap of the boxes,
    // though they can report one where a turned vehicle is only close by. With no rotation, a 250
    // cm wide vehicle 350 cm to the side spans 225 to 475, beyond the place's edge at 150, and
    // does not block it.
    if (!boxes_overlap(lo, hi, corners, 8)) continue;
    for (vec_t& corner : corners) corner = quat_rotate(back, corner - position);
    if (boxes_overlap(dock_place_low, dock_place_high, corners, 8)) clear = false;
  }
  // The loop ends through the clear flag and not by a return, so the list is emptied after an
  // early hit too.
  found.clear();
  return clear;
}

c_item_t* economy_ctrl_e::spawn_job_trailer(const cargo_t& cargo, const vec_t& position,
                                            const quat_t& orientation, int32_t dock, int32_t slot,
                                            int32_t job, const vec_t& target, int32_t mode) {
  auto* world = dynamic_cast<world_proc_t*>(process);
  c_item_t* block = world ? world->spawn_entity(trailer_script) : nullptr;
  // world needs no check of its own here, because block can be non-null only if world is. The
  // trailer is the first entity of the block made from the script.
  c_item_t* trailer = block && world->init_eblock(block) ? eblock_entity(block, 0) : nullptr;
  bool placed = false;
  with_neighbour<trailer_services_t>(trailer, [&](trailer_services_t& t) {
    t.setup_job(cargo.trailer, cargo.variant, cargo.fragility, cargo.weight, position, orientation,
                dock, slot, job, target, mode);
    // The flag is set only if the entity exists and offers the trailer services, so a script that
    // yields something else is reported as a failure and not returned as a trailer.
    placed = true;
  });
  if (!placed) {
    logger.error("the trailer of job %d cannot be spawned (%s)", job, trailer_script);
    return nullptr;
  }
  return trailer;
}

// The decision lies with the trailer: one that is still coupled is left as it is.
void economy_ctrl_e::release_trailer(c_item_t* trailer) {
  with_neighbour<trailer_services_t>(trailer,
                                     [](trailer_services_t& t) { t.release_if_uncoupled(); });
}

void economy_ctrl_e::play_cash_sound() {
  // One sound made on the first payment and played again for every later one.
  if (!cash) cash = eng::snd_new(cash_sound, 32, snd_tag_game);
  if (cash) eng::snd_play(cash);
}

// Has two endings: a game-over dialog, opened if it does not exist yet, or the competition page of
// the notebook. The notebook is never created here, so without one the second way does nothing.
void economy_ctrl_e::show_game_over(bool to_notebook) {
  game_bridge_t* b = bridge();
  if (!b) return;
  if (!to_notebook) {
    c_item_t* window = b->find_window("dialog", "game_over");
    if (!window) window = b->insert_window("dialog", "game_over", 1, gameover_script);
    if (window)
      ui_wshow(window, 0x20000000u);
    else
      logger.error("the game-over window %s cannot be opened", gameover_script);
    return;
  }
  c_item_t* notebook = b->find_window("menu", "notebook");
  if (!notebook) return;
  ui_wshow(notebook, 0x20000000u);
  // The window is shown first and the page chosen afterwards through its handler; a handler
  // without the notebook services leaves the page unchanged.
  if (auto* pages = neighbour_as<notebook_services_t>(ui_whandler(notebook)))
    pages->show_page(notebook_page_competition);
}

// A null text hides the view and leaves its old text in place. Otherwise the text is set before
// the view is shown, so the old one does not appear.
void economy_ctrl_e::set_time_limit_view(const char* text) {
  if (text) set_hud_text(hud_time_limit, text);
  show_hud_view(hud_time_limit, text != nullptr);
}

// The index is checked against the map's edge count before use. On false, out is left as it was.
bool economy_ctrl_e::edge_start(int32_t edge, vec_t& out) {
  game_ctrl_e* ctrl = game_ctrl();
  if (!ctrl || edge < 0 || edge >= ctrl->map.edges.count) return false;
  ctrl->get_edge_start(edge, out);
  return true;
}

// Passes a driver's truck to the traffic as a vehicle for this edge. Both the driver and his truck
// must be valid. The first job slot decides the trailer: without a cargo there, an empty trailer
// name and variant 0 are passed.
void economy_ctrl_e::offer_driver_truck(int32_t edge, int32_t driver) {
  game_bridge_t* b = bridge();
  if (!b || !drivers.valid(driver)) return;
  const driver_t& d = drivers[driver];
  if (!trucks.valid(d.truck)) return;
  const truck_record_t& truck = trucks[d.truck];
  const int32_t job = d.jobs[0];
  const cargo_t* cargo = job_has_cargo(job) ? &cargos[jobs[job].cargo] : nullptr;
  with_neighbour<traffic_vehicle_services_t>(b->traffic, [&](traffic_vehicle_services_t& t) {
    t.spawn_driver_truck(edge, driver, cargo ? cargo->trailer : "", cargo ? cargo->variant : 0,
                         truck.make, truck.accessories, truck.color);
  });
}

void economy_ctrl_e::clear_headquarters() {
  if (game_ctrl_e* ctrl = game_ctrl()) ctrl->clear_headquarters();
}
