// The environment: registration, levels, light, weather, thunder, sky drawing and the commands.
#include "world/environment.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/cmd.h"
#include "engine/cvar.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/light.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/registry.h"
#include "frame/services/player_truck.h"
#include "frame/world_proc.h"
#include "frame/world_services.h"
#include "road/road.h"
#include "world/rain_snow.h"
#include "world/world.h"

namespace {
constexpr eng::log_t logger{"environment"};

constexpr const char* sky_shader_folder = "/shaders/skies/";
constexpr const char* thunder_folder = "/sounds/environment";
constexpr float view_near = 64.0f;
constexpr float view_fov = 70.0f;
constexpr float sun_sprite_size = 50.0f;
constexpr uint32_t sky_side_format = r_cache_positions | r_cache_colours | r_cache_texcoords;
constexpr uint32_t sky_cloud_format = sky_side_format | r_cache_indices;
// The formats are tied to these bit values; the index flag accounts for the difference of 32.
static_assert(sky_side_format == 13 && sky_cloud_format == 45, "the sky's packet flags");

// The environment of the current session for the console commands: set at init level -10,
// cleared when that environment goes.
c_item_t* current_environment = nullptr;

const evalue_def_t def_name_def =
    evd<&environment_e::def_name>("def_name", &entity_t::evalue_table);

// Runs visit(entity) on the entity of an item while it is acquired; false for an empty item or
// one that is not a T.
template <typename T, typename F>
bool visit_entity(c_item_t* item, F&& visit) {
  // The entity pointer holds only between acquire and release, so a visitor must not keep it.
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) return false;
  T* target = dynamic_cast<T*>(entity);
  if (target) visit(*target);
  // Reached for an entity of the wrong type too, so that an acquire that succeeded is matched by a
  // release.
  citem_release(item);
  return target != nullptr;
}

// The game controller of the environment's session, for one call.
template <typename F>
bool with_controller(const entity_t& env, F&& visit) {
  game_bridge_t* bridge = bridge_of(&env);
  // Without a bridge, or with something other than a game controller in base_ctrl, visit does not
  // run and the result is false; callers then keep the values they started with.
  return bridge && visit_entity<game_ctrl_e>(bridge->base_ctrl, visit);
}

gfx_sprite_t* new_sprite() {
  // Comes from the engine's allocator, so it is given back with mem_sys_free. It may be null, and
  // the places that use the sprites test for that.
  auto* sprite = static_cast<gfx_sprite_t*>(eng::mem_sys_alloc(sizeof(gfx_sprite_t)));
  if (sprite)
    *sprite = {{0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, 1.0f, 0.0f, {0.0f, 0.0f}, {1.0f, 1.0f}, 0};
  return sprite;
}

void drop_item(c_item_t*& item) {
  if (item) eng::ci_dec_refs(item);
  // Clearing the pointer makes a second call do nothing, which lets destroy(0) and the destructor
  // both go through the same items.
  item = nullptr;
}

c_item_t* precache_sky_shader(const char* name) {
  // "up" becomes "/shaders/skies/up.shd"; a name too long for the buffer is cut off, not written
  // past its end.
  char path[96];
  std::snprintf(path, sizeof path, "%s%s.shd", sky_shader_folder, name);
  return eng::mm_precache(path);
}

// What the weather decides, carried out on the session: the rain and snow entities and the
// player's truck.
class environment_sink_t final : public weather_sink_t {
 public:
  // Keeps a reference to the environment, so a sink must not outlive it; init and update_weather
  // make one on the stack for a single call.
  explicit environment_sink_t(environment_e& env) : env_(env) {}
  float random() override { return eng::sys_rand(); }
  void set_rain_active(bool on) override {
    visit_entity<env_rain_e>(env_.rain, [on](env_rain_e& r) { r.active = on ? 1 : 0; });
  }
  void set_snow_active(bool on) override {
    visit_entity<env_snow_e>(env_.snow, [on](env_snow_e& s) { s.active = on ? 1 : 0; });
  }
  void set_rain_intensity(float value) override { env_.set_rain_intensity(value); }
  void set_snow_intensity(float value) override { env_.set_snow_intensity(value); }
  void set_truck_amount(float amount) override {
    game_bridge_t* bridge = bridge_of(&env_);
    if (!bridge) return;
    // If the avatar is no truck, the cast fails and the amount is dropped.
    visit_entity<player_truck_services_t>(bridge->avatar, [amount](player_truck_services_t& truck) {
      truck.set_rain_amount(amount);
    });
  }

 private:
  environment_e& env_;
};

// The command's argument as a whole number from `low` to `high` (blanks around it allowed);
// false (with a log line) for anything else.
bool command_number(const char* command, const char* text, long low, long high, int32_t& out) {
  char* end = nullptr;
  errno = 0;
  const long value = text ? std::strtol(text, &end, 10) : 0;
  // end == text means no digit was read, and errno reports a number too big for long. "12 "
  // passes, while "12x" stops at the x and an empty argument has no digits.
  bool ok = text && end != text && errno == 0 && value >= low && value <= high;
  while (ok && *end == ' ') ++end;
  // ok is tested first because end is still null when there was no text.
  if (!ok || *end != '\0') {
    logger.warning("%s: \"%s\" is not a whole number from %ld to %ld; nothing changed", command,
                   text ? text : "", low, high);
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The environment of the current session for a command with exactly one argument.
template <typename F>
void environment_command(const char* command, long low, long high, F&& act) {
  // The count includes the command's own name, so 2 means one argument. A wrong count or a missing
  // environment is passed over without a log line.
  if (eng::cmd_argc() != 2 || !current_environment) return;
  int32_t value = 0;
  if (!command_number(command, eng::cmd_argv(1), low, high, value)) return;
  visit_entity<environment_e>(current_environment, [&](environment_e& env) { act(env, value); });
}

}  // namespace

const evalue_def_t environment_e::evalue_table =
    evd<&environment_e::start_hour>("start_hour", &def_name_def);

constinit const module_class_t environment_class =
    module_class<environment_e, module_hooks_lock, module_hooks_unlock>("environment", 1);

// Only forgets the pointer: the environment held no reference through it, so none is given back.
void world_module_reset() { current_environment = nullptr; }

// --- console commands --------------------------------------------------------------------------

// Hours as far as their seconds fit a 32-bit number; the clock brings them into the week.
void environment_cmd_set_time() {
  // INT_MAX / 3600 is 596523, and 596523 * 3600 = 2147482800 still fits; one hour more would
  // overflow the multiplication in the lambda.
  environment_command("g_set_time", -(INT_MAX / 3600), INT_MAX / 3600,
                      [](environment_e& env, int32_t hours) { env.set_clock(hours * 3600); });
}

// A field of view the projection can take.
void environment_cmd_set_fov() {
  // At 180 degrees the half angle is 90, where the tangent that a perspective projection needs has
  // no finite value.
  environment_command("g_set_fov", 1, 179,
                      [](environment_e& env, int32_t degrees) { env.set_fov(degrees); });
}

// --- the entity --------------------------------------------------------------------------------

environment_e::environment_e() {
  draw_flags &= static_cast<uint8_t>(~entity_draw);  // drawn as the world process's sky
  sun_sprite = new_sprite();
  halo_sprite = new_sprite();
  weather_set_climate(weather, 3);
}

environment_e::~environment_e() {
  // An environment destroyed without its level 0 gives its memory back all the same.
  eng::mem_sys_free(sun_sprite);
  eng::mem_sys_free(halo_sprite);
  eng::mem_sys_free(sky);
  release_sky_layers();
  for (c_item_t** held :
       {&sun_shader, &halo_shader, &up_shader, &low_cloud_shader, &high_cloud_shader})
    drop_item(*held);
  for (snd_t*& t : thunder) {
    if (t) eng::snd_delete(t);
    t = nullptr;
  }
  // A later environment may have taken the place, and its pointer must stay.
  if (item && current_environment == item) current_environment = nullptr;
}

const evalue_def_t* environment_e::get_evalue_root() { return &evalue_table; }

const level_list_t* environment_e::get_init_list() {
  // The list is linked from back to front: -10, then 0, then 10, then the base's levels. The nodes
  // are static because the lists refer to each other by address.
  static const level_list_t ten{10, entity_t::get_init_list()};
  static const level_list_t zero{0, &ten};
  static const level_list_t first{-10, &zero};
  return &first;
}

const level_list_t* environment_e::get_destroy_list() {
  static const level_list_t zero{0, entity_t::get_destroy_list()};
  return &zero;
}

int environment_e::init(int level) {
  const int result = entity_t::init(level);
  if (result != 0) return result;
  game_bridge_t* bridge = bridge_of(this);
  // Null when the process is not a world process; the steps that need one are then left out and
  // init still succeeds.
  auto* world = dynamic_cast<world_proc_t*>(process);
  // The early level makes the environment known to the console commands, the bridge and the world
  // process; the sky, light and weather wait for level 0.
  if (level == -10) {
    current_environment = item;
    if (bridge) bridge->register_controller(bridge_slot_t::environment, item);
    if (world) world->set_sky(item);
    load_thunder_sounds();
  } else if (level == 0) {
    build_sky();
    // In floats: an hour far outside the week does not overflow; the clock brings it in.
    const float start = static_cast<float>(start_hour) * 3600.0f;
    with_controller(*this, [start](game_ctrl_e& ctrl) { ctrl.clock().set(start); });
    // Has to come before update_light, which computes the light from sun_table. A failed read is
    // logged but does not stop init.
    load_sun_data();
    set_view();
    // Here the entity's host mode word would become 2; our host's entity has no mode word and
    // nothing reads one, so this step sets nothing.
    if (world && !sun_light) sun_light = world->add_light();
    if (!sun_shader) sun_shader = eng::mm_precache("/shaders/skies/sun.shd");
    if (!halo_shader) halo_shader = eng::mm_precache("/shaders/skies/halo1.shd");
    update_light(start);
    if (!rain) rain = spawn_weather("/scripts/game/rain.esc");
    if (!snow) snow = spawn_weather("/scripts/game/snow.esc");
    // Both entities have to be spawned by now, since the sink reaches them through rain and snow.
    // They stay inactive until the weather turns them on.
    environment_sink_t sink(*this);
    sink.set_rain_active(false);
    sink.set_snow_active(false);
  }
  return 0;
}

void environment_e::destroy(int level) {
  if (level == 0) {
    auto* world = dynamic_cast<world_proc_t*>(process);
    if (sun_light) {
      // The world process gives up the light; without one the pointer is just forgotten.
      if (world) world->remove_light(sun_light);
      sun_light = nullptr;
    }
    drop_item(sun_shader);
    drop_item(halo_shader);
    eng::mem_sys_free(sun_sprite);
    eng::mem_sys_free(halo_sprite);
    // Cleared so that the destructor and later light updates find no sprite.
    sun_sprite = halo_sprite = nullptr;
    // Another sky entity that came later keeps its place.
    if (world && world->sky == item) world->clear_sky();
    drop_item(up_shader);
    drop_item(low_cloud_shader);
    drop_item(high_cloud_shader);
    release_sky_layers();
    eng::mem_sys_free(sky);
    sky = nullptr;
    for (snd_t*& t : thunder) {
      if (t) eng::snd_delete(t);
      t = nullptr;
    }
    if (current_environment == item) current_environment = nullptr;
    // The rain and snow blocks go with the world process.
    rain = snow = nullptr;
  }
  entity_t::destroy(level);
}

void environment_e::load_thunder_sounds() {
  // n runs from 1 because the file names do, so am_thunder01.ogg lands in slot 0. Slots already
  // filled are skipped.
  for (int n = 1; n <= environment_thunders; ++n) {
    if (thunder[n - 1]) continue;
    char path[96];
    std::snprintf(path, sizeof path, "%s/am_thunder0%d.ogg", thunder_folder, n);
    thunder[n - 1] = eng::snd_new(path, 0, 10);
  }
}

void environment_e::set_view() {
  const cvar_t* view_dist = eng::cvar_get("g_view_dist");
  const char* text = view_dist ? view_dist->get() : nullptr;
  // A missing or empty variable counts as 1.
  const float v = text && *text ? v_atof(text) : 1.0f;
  view_far_distance = view_range_distance(v);
  set_view_distance(view_far_distance);
  gfx_view_t view{};
  // The view is read, changed and written back, so that its other fields keep their values.
  game_view_get(view);
  view.znear = view_near;
  view.zfar = view_far_distance;
  view.fov = view_fov;
  game_view_set(view);
}

c_item_t* environment_e::spawn_weather(const char* script) {
  auto* world = dynamic_cast<world_proc_t*>(process);
  c_item_t* block = world ? world->spawn_entity(script) : nullptr;
  // Without a world process block is null, and the test stops before world is used.
  if (!block || !world->init_eblock(block)) {
    logger.error("%s cannot be spawned; no weather of it", script);
    return nullptr;
  }
  // The entity wanted is the first of the script's block.
  return eblock_entity(block, 0);
}

bool environment_e::load_sun_data() {
  // Two things are held here: the reference from mm_precache and the acquire. If the acquire
  // fails, only the reference goes back. The table is read before either is given up.
  c_item_t* file = eng::mm_precache(def_name);
  auto* pool = file ? static_cast<def_pool_t*>(citem_acquire(file)) : nullptr;
  if (!pool) {
    eng::log_t{name}.error("failed to read sun data.");
    if (file) eng::ci_dec_refs(file);
    return false;
  }
  const bool read = sun_table_read(*pool, sun_table);
  if (!read) eng::log_t{name}.error("failed to read sun data.");
  citem_release(file);
  eng::ci_dec_refs(file);
  return read;
}

// --- light ---------------------------------------------------------------------------------------

void environment_e::update_light(float seconds) {
  // Without a light the whole update is skipped, including the sky colour, the background and the
  // chance of lightning.
  if (!sun_light) return;
  // A flash lasts from one light update to the next, because it is cleared here.
  flash = 0;
  // The random number is drawn only in rain under heavy cloud; if it is spread evenly over 0..1,
  // about one update in 200 flashes.
  if (weather.raining && weather.cloud_cover > 0.8f && eng::sys_rand() > 0.995f) {
    thunder_pending = 1;
    // handler() counts the thunder's delay from this time. A second flash before the thunder
    // restarts the wait, so the two share one sound.
    lightning_time = process ? static_cast<float>(process->running_time) : 0.0f;
    flash = 1;
  }
  // Also updates sun, whose position and colour the sprites take over further down.
  const sun_light_t light =
      sun_light_update(sun_table, seconds, weather.cloud_cover, flash != 0, sun);
  last_light = light;

  if (auto* record = static_cast<r_light_t*>(citem_acquire(sun_light))) {
    const auto put = [](float* out, const vec_t& v, float w) {
      out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = w;
    };
    // The fourth number is 0 for a direction and 1 for the colours.
    put(record->vector, light.direction, 0.0f);
    put(record->ambient, light.ambient, 1.0f);
    put(record->diffuse, light.lit_diffuse, 1.0f);
    put(record->specular, light.specular, 1.0f);
    citem_release(sun_light);
  }
  env_light_colour = light.sky_colour;
  // Props are lit separately, so they get the same direction and colours as the light record;
  // otherwise they would not match the rest of the scene.
  with_controller(*this, [&light](game_ctrl_e& ctrl) {
    ctrl.relight_props(light.direction, light.lit_diffuse, light.ambient);
  });
  if (sky) sky_block_set_colour(*sky, light.sky_colour);
  if (game_bridge_t* bridge = bridge_of(this)) bridge->background_colour = light.clear_colour;
  for (gfx_sprite_t* sprite : {sun_sprite, halo_sprite})
    if (sprite) sprite->position = sun.position;
  if (sun_sprite) sun_sprite->colour = sun.colour;
}

void environment_e::set_clock(int32_t seconds) {
  float now = static_cast<float>(seconds);
  with_controller(*this, [&now](game_ctrl_e& ctrl) {
    ctrl.clock().set(now);
    // Reads the time back because the clock may have changed it on setting, and the light has to
    // follow the clock. Without a controller the given seconds are used as they are.
    now = ctrl.clock().get();
  });
  update_light(now);
}

void environment_e::set_fov(int32_t degrees) {
  gfx_view_t view{};
  // Works on the engine's current view and changes the angle alone; the near and far distances
  // from set_view stay.
  eng::gfx_view_get(&view);
  view.fov = static_cast<float>(degrees);
  eng::gfx_view_set(&view);
}

// --- weather -------------------------------------------------------------------------------------

void environment_e::set_climate(uint8_t zone) { weather_set_climate(weather, zone); }

void environment_e::set_rain_intensity(float value) {
  // Does nothing while rain is null, as it is before level 0 or after a failed spawn.
  visit_entity<env_rain_e>(rain, [value](env_rain_e& r) { r.set_intensity(value); });
}

void environment_e::set_snow_intensity(float value) {
  visit_entity<env_snow_e>(snow, [value](env_snow_e& s) { s.set_intensity(value); });
}

void environment_e::update_weather() {
  environment_sink_t sink(*this);
  weather_update(weather, process ? static_cast<float>(process->frame_time) : 0.0f, sink);
  // The dome gets the new cover at once, but the light takes it up at its next timed update.
  if (sky) sky_block_set_cloud_cover(*sky, weather.cloud_cover);
}

void environment_e::handler() {
  entity_t::handler();
  light_timer -= process ? static_cast<float>(process->frame_time) : 0.0f;
  if (light_timer <= 0.0f) {
    // Adding the interval, not assigning it, carries the overshoot on: with an interval of 1, a
    // timer of 0.02 and a frame of 0.05 give -0.03 and then 0.97. After a long frame the following
    // frames catch up, one update each.
    light_timer += environment_light_every;
    float now = 0.0f;
    // Without a controller there is no time of day, so the light stays as it was.
    if (with_controller(*this, [&now](game_ctrl_e& ctrl) { now = ctrl.get_week_time(); }))
      update_light(now);
  }
  update_weather();
  const double clock = process ? process->running_time : 0.0;
  if (thunder_pending && clock - lightning_time > environment_thunder_after) {
    // Cleared before the sound is chosen, so a sound that failed to load does not leave the
    // thunder waiting.
    thunder_pending = 0;
    snd_t* sound = eng::sys_rand() > 0.5f ? thunder[0] : thunder[1];
    if (sound) eng::snd_play(sound);
  }
}

// --- sky -----------------------------------------------------------------------------------------

void environment_e::build_sky() {
  // Each part is made only if it is not there yet, so a second call neither leaks nor rebuilds. If
  // memory runs out, the shaders are still loaded and draw_sky draws nothing.
  if (!sky) {
    sky = static_cast<sky_block_t*>(eng::mem_sys_alloc(sizeof(sky_block_t)));
    if (!sky) {
      eng::log_t{name}.error("no memory for the sky dome");
    } else {
      // The allocator returns raw memory, so the block is constructed in it before sky_block_build
      // fills it.
      new (sky) sky_block_t;
      sky_block_build(*sky);
    }
  }
  if (!up_shader) up_shader = precache_sky_shader("up");
  if (!low_cloud_shader) low_cloud_shader = precache_sky_shader("scll");
  if (!high_cloud_shader) high_cloud_shader = precache_sky_shader("sclh");
}

void environment_e::update_sky_dome() {
  if (sky) sky_block_set_heights(*sky, sky_blend, sky_height_scale);
}

void environment_e::release_sky_layers() {
  for (c_item_t*& layer : sky_layers) drop_item(layer);
}

void environment_e::set_sky(int32_t index, c_item_t* shader) {
  release_sky_layers();
  sky_index = index;
  for (c_item_t*& layer : sky_layers) {
    layer = shader;
    // One reference per layer, because release_sky_layers drops one for each of them.
    if (layer) eng::ci_inc_refs(layer);
  }
}

void environment_e::set_sky(int32_t index) {
  c_item_t* shader = nullptr;
  // With no controller the shader stays null, but the index is still stored.
  with_controller(*this, [index, &shader](game_ctrl_e& ctrl) { shader = ctrl.sky_shader(index); });
  set_sky(index, shader);
}

void environment_e::draw() {
  eng::gfx_push_identity();
  // Moves the sky to the camera's position without its rotation, so the dome stays centred on the
  // viewer and looks infinitely far. Without a camera it is drawn around the origin.
  if (const mat_sq_t* placement = eng::gfx_camera_inverse())
    eng::gfx_translate(placement->m[3][0], placement->m[3][1], placement->m[3][2]);
  draw_sky();
  eng::gfx_pop();
}

void environment_e::draw_piece(const vec_t* vertices, const uint32_t* colours, int count,
                               c_item_t* shader) {
  // The packet is shared with the cloud layers, so it is emptied first; otherwise their indices
  // and counts could carry over.
  sky_packet = gfx_cache_t{};
  sky_packet.format = sky_side_format;
  sky_packet.mode = r_cache_mode_fan;
  sky_packet.tex_dim = 2;
  sky_packet.shader = shader;
  sky_packet.vertex_count = count;
  sky_packet.positions = vertices;
  sky_packet.colours = colours;
  // All sides and the cap use the same texture coordinates.
  sky_packet.texcoords = &sky->side_uv[0][0];
  eng::gfx_cache_data(&sky_packet);
}

void environment_e::draw_sky() {
  // An index of -1 stands for no sky; the dome test also covers a failed build_sky.
  if (sky_index == -1 || !sky) return;
  for (int i = 0; i < sky_pieces; ++i) {
    const sky_piece_t& piece = sky->pieces[i];
    // The first four pieces wear the layers chosen by set_sky, and any further piece the "up"
    // shader.
    draw_piece(piece.vertices, piece.colours, sky_piece_vertices,
               i < 4 ? sky_layers[i] : up_shader);
  }
  draw_piece(sky->cap_vertices, sky->cap_colours, sky_cap_vertices, up_shader);

  // The sprite grows with the sun's scale: 1.5 gives 0.3.
  const float s = 0.2f * sun.scale;
  if (sun_sprite)
    eng::gfx_sprite(sun_shader, &sun.position, sun_sprite_size, 1, sun_sprite, s, s, 0, -1.0f);
  // Comes after the sun and before the clouds, which are sent last because they lie in front of
  // it.
  eng::gfx_path_flush();

  const auto cloud_layer = [this](const uint32_t* colours, c_item_t* shader) {
    sky_packet = gfx_cache_t{};
    sky_packet.format = sky_cloud_format;
    sky_packet.tex_dim = 2;
    sky_packet.shader = shader;
    sky_packet.vertex_count = sky_cloud_vertices;
    sky_packet.index_count = sky_cloud_indices;
    sky_packet.positions = sky->cloud_vertices;
    sky_packet.colours = colours;
    sky_packet.texcoords = &sky->cloud_uv[0][0];
    sky_packet.indices = sky->cloud_indices;
    eng::gfx_cache_data(&sky_packet);
  };
  // Between 0.1 and 0.9 both layers are drawn, so one can pass into the other. A cover of 0.05
  // draws the low layer alone, and 0.95 the high one alone.
  if (weather.cloud_cover < 0.9f) cloud_layer(sky->low_colours, low_cloud_shader);
  if (weather.cloud_cover > 0.1f) cloud_layer(sky->high_colours, high_cloud_shader);
}
