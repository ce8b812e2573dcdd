// The world process: physics pieces, sessions, pause, drawing from the avatar, sky and decals.
#include "frame/world_proc.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "engine/engine_api.h"
#include "engine/math.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/file_replace.h"
#include "frame/frame.h"
#include "frame/object.h"
#include "frame/services/decal_pool.h"
#include "frame/shell.h"

namespace {

constexpr int world_decal_limit = 1024;
constexpr int world_decal_class1_limit = 512;

// Materials whose polygons the world's decals never cover.
const int32_t world_decal_excluded[] = {1, 2, 5};

// The world presentation's decal pool behind the interface the world process uses.
class presentation_decal_pool_t final : public decal_pool_services_t {
 public:
  void init(int32_t limit) override { decal_pool_init(limit); }
  void release() override { decal_pool_release(); }
  void set_limit(uint8_t decal_class, uint32_t limit) override {
    decal_pool_set_limit(decal_class, limit);
  }
  c_item_t* spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                  const phys_collide_cb_t* collide, const char* script, const decal_spawn_t* params,
                  uint8_t keep, float size) override {
    return decal_pool_spawn(process, from, to, collide, script, params, keep, size);
  }
  bool fade(c_item_t* item) override { return decal_pool_fade(item); }
};

presentation_decal_pool_t presentation_decal_pool;
decal_pool_services_t* replaced_decal_pool = nullptr;

// The acquired object of an item as an entity, or null; pair with citem_release when not null.
entity_t* acquire_entity(c_item_t* item) {
  return item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
}

}  // namespace

decal_pool_services_t& world_decal_pool() {
  return replaced_decal_pool ? *replaced_decal_pool : presentation_decal_pool;
}

void world_decal_pool_replace(decal_pool_services_t* pool) { replaced_decal_pool = pool; }

bool mirror_pass_active = false;

world_proc_t::world_proc_t() {
  world_decal_pool().init(world_decal_limit);
  world_decal_pool().set_limit(1, world_decal_class1_limit);
  kept_decals = static_cast<c_item_t**>(eng::mem_sys_alloc(sizeof(c_item_t*) * world_kept_decals));
  if (kept_decals) {
    for (int i = 0; i < world_kept_decals; ++i) kept_decals[i] = nullptr;
  } else {
    error("kept decal slots could not be allocated; decals are not kept");
  }
}

world_proc_t::~world_proc_t() {
  // A session that was never closed still gives its bridge back.
  if (bridge) {
    bridge->~game_bridge_t();
    eng::mem_sys_free(bridge);
    bridge = nullptr;
  }
  // Dropped before the blocks go, so that a sky entity's destroy finds it cleared already.
  clear_sky();
  eng::mem_sys_free(kept_decals);
  // The blocks go while the physics process is still whole: an entity may take its collision
  // geometry out of it when it is destroyed.
  while (!blocks().empty()) destroy_eblock(blocks().back());
  world_decal_pool().release();
}

// --- frame
// ----------------------------------------------------------------------------------------

void world_proc_t::step_physics(float dt) { physics.step(dt); }

double world_proc_t::usable_frame_time() {
  const double dt = frame_time;
  if (std::isfinite(dt) && dt >= 0.0 && dt <= world_frame_time_limit) return dt;
  // A float accumulator no longer changes when 0.02 is taken from 2^19 s or from infinity, and
  // a huge frame would step millions of pieces: such frames step at most the limit.
  const bool usable = std::isfinite(dt) && dt > 0.0;
  if (!frame_time_refused) {
    frame_time_refused = true;
    if (usable)
      error("frame time %g s is longer than %g s; a frame steps only %g s of physics", dt,
            world_frame_time_limit, world_frame_time_limit);
    else
      error("frame time %g s is not a usable time; the physics does not step by it", dt);
  }
  return usable ? world_frame_time_limit : 0.0;
}

void world_proc_t::handler() {
  physics_accumulator = static_cast<float>(physics_accumulator + usable_frame_time());
  // The count bounds the pieces whatever rounding leaves in the accumulator.
  constexpr int most_pieces = static_cast<int>(world_frame_time_limit / world_physics_piece) + 1;
  for (int piece = 0; physics_accumulator > world_physics_piece && piece < most_pieces; ++piece) {
    step_physics(world_physics_piece);
    physics_accumulator -= world_physics_piece;
  }
  step_physics(physics_accumulator);
  physics_accumulator = 0.0f;
  // The game process draws this frame after the entities ran, the loading screen with it.
  splash_frame_loop_begin();
  entity_proc_t::handler();
  splash_frame_loop_end();
}

// --- sessions
// -------------------------------------------------------------------------------------

bool world_proc_t::check_map(const char* name) {
  // A map saved by the editor and cut off among its renames left its files aside.
  frame_settle_maps();
  char path[128];
  const int length = std::snprintf(path, sizeof path, "/maps/%s.mbd", name ? name : "");
  // The bridge keeps the path in 64 characters: a longer one would be cut there.
  const bool fits = name && length > 0 && length < bridge_map_path_size;
  const int file = fits ? eng::vfs_open(path, vfs_o_rdonly, 438) : -1;
  if (file < 0) {
    error("map name : %s is not valid!", name ? name : "");
    return false;
  }
  eng::vfs_close(file);
  return true;
}

bool world_proc_t::make_bridge(uint32_t mode, const char* allocation_error) {
  if (bridge) {
    error("a session is already spawned in this process");
    return false;
  }
  void* memory = eng::mem_sys_alloc(sizeof(game_bridge_t));
  if (!memory) {
    error("%s", allocation_error);
    return false;
  }
  bridge = new (memory) game_bridge_t(this, mode);
  return true;
}

c_item_t* world_proc_t::spawn_block(const char* path) {
  c_item_t* block = spawn_entity(path);
  return block && init_eblock(block) ? block : nullptr;
}

bool world_proc_t::spawn_game(const char* name, uint32_t mode) {
  if (!check_map(name)) return false;
  if (!make_bridge(mode, "can't allocate bridge")) {
    error("map %s cannot be spawned", name);
    return false;
  }
  set_name(name);
  bridge->set_map_path(name);  // fits: check_map refused longer names
  if (!spawn_block("/scripts/game/game.esc")) {
    error("map %s cannot be spawned", name);
    return false;
  }
  eng::inp_set_mouse_state(1);
  return true;
}

bool world_proc_t::spawn_editor(const char* name) {
  if (!make_bridge(session_editor, "error allocating bridge")) {
    error("map %s cannot be spawned", name ? name : "");
    return false;
  }
  set_name("editor");
  if (!bridge->set_map_path(name) || !spawn_block("/scripts/editor/edit.esc")) {
    error("map %s cannot be spawned", name ? name : "");
    return false;
  }
  eng::inp_set_mouse_state(0);
  return true;
}

bool world_proc_t::spawn_menu() {
  if (!make_bridge(session_menu, "can't allocate bridge")) return false;
  set_name("menu");
  if (c_item_t* window = bridge->insert_window("menu", "main", 0, "/ui/mmain.esc"))
    ui_wshow(window, 0);
  ui_pshow(0);
  return true;
}

c_item_t* world_proc_t::spawn_first_entity(const char* path, const char* what) {
  c_item_t* block = bridge ? spawn_block(path) : nullptr;
  c_item_t* entity = block ? eblock_entity(block, 0) : nullptr;
  if (!entity) error("%s %s cannot be spawned", what, path ? path : "");
  return entity;
}

bool world_proc_t::spawn_avatar(const char* path) {
  c_item_t* avatar = spawn_first_entity(path, "avatar");
  if (!avatar) return false;
  bridge->set_avatar(avatar);
  return true;
}

bool world_proc_t::spawn_police(const char* path) {
  c_item_t* police = spawn_first_entity(path, "police");
  if (!police) return false;
  if (bridge->police) {
    // The first police keeps the slot; the second would live on unseen.
    error("<game_bridge_t> police already registered");
    destroy_eblock(police);
    return false;
  }
  bridge->police = police;
  eng::ci_inc_refs(police);
  return true;
}

bool world_proc_t::set_avatar(c_item_t* item) {
  if (!item || !bridge) return false;
  bridge->set_avatar(item);
  return true;
}

void world_proc_t::close_session() {
  if (bridge) {
    bridge->~game_bridge_t();
    eng::mem_sys_free(bridge);
    bridge = nullptr;
  }
  shutdown();
}

void world_proc_t::force_paused(bool pause, bool hide) {
  const uint8_t allowed = pausing_allowed;
  pausing_allowed = 1;
  set_paused(pause, hide);
  pausing_allowed = allowed;
}

void world_proc_t::set_paused(bool pause, bool hide) {
  if (!pausing_allowed) return;
  if (paused && !pause) {
    eng::process_wakeup(this);
    paused = 0;
  } else if (!paused && pause) {
    eng::process_sleep(this);
    paused = 1;
  }
  draw_enabled = hide ? 0 : 1;
}

// --- drawing
// --------------------------------------------------------------------------------------

void world_proc_t::load_camera(bool full) {
  entity_t* entity = acquire_entity(bridge->avatar);
  if (!entity) return;
  if (auto* object = dynamic_cast<object_e*>(entity)) {
    mat_sq_t world{}, inverse{};
    if (full) eng::gfx_camera_reset();
    object->get_transform(world, inverse);
    if (full) {
      const vec_t position = mult_zero_matrix(world);
      const vec_t still{0.0f, 0.0f, 0.0f};
      eng::snd_listener(&position, &world, &still);
    }
    eng::gfx_camera_load(&inverse, &world);
  }
  citem_release(bridge->avatar);
}

void world_proc_t::draw_world() {
  if (entity_t* sky_entity = acquire_entity(sky)) {
    sky_entity->draw();
    citem_release(sky);
    eng::gfx_path_flush();
    eng::gfx_clear(2, 0);
  }
  client_proc_t::draw();
}

void world_proc_t::draw() {
  if (!draw_enabled) return;
  if (bridge && bridge->avatar) {
    load_camera(true);
    draw_world();
  }
  if (!kept_decals) return;
  for (int i = 0; i < world_kept_decals; ++i) {
    if (!kept_decals[i]) continue;
    world_decal_pool().fade(kept_decals[i]);
    kept_decals[i] = nullptr;
  }
}

void world_proc_t::draw_secondary() {
  if (!draw_enabled || !bridge || !bridge->avatar) return;
  load_camera(false);
  draw_world();
}

void world_proc_t::set_sky(c_item_t* item) {
  if (sky) eng::ci_dec_refs(sky);
  sky = item;
  if (sky) eng::ci_inc_refs(sky);
}

void world_proc_t::clear_sky() {
  if (sky) eng::ci_dec_refs(sky);
  sky = nullptr;
}

c_item_t* world_proc_t::spawn_decal(bool keep, const vec_t& from, const vec_t& to, const char* name,
                                    const decal_request_t& request) {
  decal_spawn_t params;
  params.set_defaults();
  params.width = request.width;
  params.height = request.length;
  params.depth = request.depth;
  params.rotation = request.angle;
  params.max_angle = request.max_angle;
  params.flags = request.flags;
  params.colour = request.colour;
  params.direction = {0.0f, 1.0f, 0.0f};
  params.excluded_count = static_cast<int32_t>(std::size(world_decal_excluded));
  params.excluded = world_decal_excluded;
  const float larger = request.width > request.length ? request.width : request.length;
  const phys_collide_cb_t ground{collide_cb_ground_only, nullptr};
  c_item_t* decal =
      world_decal_pool().spawn(this, from, to, &ground, name, &params, 0, larger * 0.5f);
  if (!decal || !keep) return decal;
  if (!kept_decals) return nullptr;
  for (int i = 0; i < world_kept_decals; ++i)
    if (kept_decals[i] == decal) return nullptr;
  for (int i = 0; i < world_kept_decals; ++i) {
    if (!kept_decals[i]) {
      kept_decals[i] = decal;
      break;
    }
  }
  return nullptr;
}
