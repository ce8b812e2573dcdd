// "environment" (environment_e): the time of day and the weather of a game session. One exists per
// session (the game script creates it); it registers in the bridge's environment slot and as the
// world process's sky entity at init level -10, and at level 0 builds its sky dome, sets the game
// controller's week clock to its start hour, reads the sun table, sets the game's view, takes a
// light of the world process and spawns the rain and the snow (switched off).
//
// Every 0.2 s of frame time (and at once on set_clock) the light update turns the controller's
// week clock into the sun light (world/sun_light.h): the light record of the world process, the
// sky colour of the dome and of the road meshes, the clear colour of the bridge (0xFFBBGGRR), the
// sun sprite, the night flag, and the lit props of the game controller. Every frame the weather
// (world/weather.h) runs, and a thunder follows a lightning flash after 1.5 s.
//
// The sky is drawn by the world process around the camera before everything else: the lower band
// in the sky layer shaders (set with the sky index by the game controller), the upper band and
// the cap in the up shader, the sun, then the cloud layers by the cloud cover. Sky index -1 draws
// nothing.
//
// The console commands "g_set_time <hours>" and "g_set_fov <degrees>" reach the environment of
// the current session (frame/world_services.h).
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/render.h"
#include "frame/services/environment.h"
#include "road/game_ctrl/game_ctrl.h"
#include "world/sky_dome.h"
#include "world/sun_light.h"
#include "world/weather.h"

struct snd_t;

constexpr int environment_sky_layers = 4;
constexpr int environment_thunders = 2;
constexpr float environment_light_every = 0.2f;  // seconds of frame time
constexpr float environment_thunder_after = 1.5f;

class environment_e : public entity_t,
                      public environment_services_t,
                      public environment_vehicle_services_t,
                      public sky_swap_env_t {
 public:
  environment_e();
  ~environment_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override { return "environment"; }
  const char* get_class_name() { return "environment"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  // The world process's sky entity: the sky around the camera.
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // --- sky ---
  // The sky index (-1 none) and its shader in all four sky layers (the environment holds it).
  void set_sky(int32_t index, c_item_t* shader);
  // The game controller's sky swaps: the sky of an index with the segment server's sky shader
  // of that index (none for an index outside its list), the blend, the dome's heights.
  int32_t current_sky() override { return sky_index; }
  void set_sky(int32_t index) override;
  void set_blend(float blend) override { sky_blend = blend; }
  void update_sky_dome() override;
  void build_sky();
  void draw_sky();

  // --- time of day ---
  // Sets the game controller's week clock and the light at once.
  void set_clock(int32_t seconds);
  // The field of view (degrees) of the host's current view.
  void set_fov(int32_t degrees);
  // The light at `seconds` of the week (world/sun_light.h); nothing without the sun light.
  void update_light(float seconds);
  // Reads def_name; false (the table unchanged, "failed to read sun data.") when it cannot.
  bool load_sun_data();

  // --- weather ---
  void update_weather();
  void set_rain_intensity(float value);
  void set_snow_intensity(float value);
  void set_climate(uint8_t zone) override;
  bool is_night() override { return sun.night != 0; }
  int32_t get_rain_level() override { return weather_rain_level(weather); }
  int32_t get_snow_level() override { return weather_snow_level(weather); }
  int save_section(int file) override { return weather_save_section(weather, file); }
  int load_section(int file) override { return weather_load_section(weather, file); }

  static const evalue_def_t evalue_table;  // the root record, "start_hour"

  char def_name[64] = "/defs/sun.def";
  int32_t start_hour = 8;
  c_item_t* sun_light = nullptr;  // a light of the world process (r_light_t)
  c_item_t* sun_shader = nullptr;
  sun_state_t sun;                     // the sun's place, visibility, colour and the night flag
  gfx_sprite_t* sun_sprite = nullptr;  // mem_sys_alloc
  c_item_t* halo_shader = nullptr;
  gfx_sprite_t* halo_sprite = nullptr;  // follows the sun; not drawn
  float light_timer = 0.0f;
  uint32_t sun_tint = 0;  // index into sun_tints
  sun_table_t sun_table{};
  sky_block_t* sky = nullptr;  // mem_sys_alloc
  float sky_blend = 1.0f;
  float sky_height_scale = 64.0f;
  int32_t sky_index = -1;
  gfx_cache_t sky_packet{};
  c_item_t* up_shader = nullptr;
  c_item_t* low_cloud_shader = nullptr;
  c_item_t* high_cloud_shader = nullptr;
  c_item_t* sky_layers[environment_sky_layers] = {};
  c_item_t* rain = nullptr;  // the first entity of each spawned block, held by its block
  c_item_t* snow = nullptr;
  weather_state_t weather;
  snd_t* thunder[environment_thunders] = {};
  uint8_t thunder_pending = 0;
  float lightning_time = 0.0f;  // the process clock at the last flash
  uint8_t flash = 0;
  // The light of the last update (the light record's values, for tests and the report).
  sun_light_t last_light{};

 private:
  void load_thunder_sounds();
  void set_view();
  c_item_t* spawn_weather(const char* script);
  void release_sky_layers();
  void draw_piece(const vec_t* vertices, const uint32_t* colours, int count, c_item_t* shader);
};
