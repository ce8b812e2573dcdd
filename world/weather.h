// The weather of a game session, as the environment (world/environment.h) runs it every frame:
// a roll every 120 s that may start rain or snow by the probabilities of the climate zone, a
// cloud cover that drifts at 0.05 per second, rain and snow strengths that step towards the cloud
// cover every 5 s, fades that end rain and snow after a roll chose something else, the amounts of
// precipitation handed to the player's truck, and the weather's section of the save game.
//
// Pure: what the weather switches and sets goes through weather_sink_t, which also draws its
// random numbers, so that tests can script them.
//
// Times in seconds; strengths, fade levels and the cloud cover 0..1. The fades lose 0.001 a frame
// whatever the frame time (about 500 frames from 0.5), and the snow strength steps by the frame
// time rather than by 0.05.
#pragma once
#include <cstdint>

// Members in the environment's order; the values are the start values.
struct weather_state_t {
  float cloud_cover = 0.5f;
  float weather_timer = 1000.0f;  // since the last roll: the first frame rolls at once
  float step_timer = 1000.0f;     // since the last intensity step
  float cloud_drift = 0.0f;       // +0.05 or -0.05 per second
  uint8_t climate = 3;
  float rain_probability = 0.15f;
  float snow_probability = 0.0f;
  float third_probability = 0.5f;
  uint8_t raining = 0;
  uint8_t snowing = 0;
  uint8_t third = 0;  // rolled and saved; nothing else reads it
  uint8_t rain_fading = 0;
  uint8_t snow_fading = 0;
  float snow_fade_level = 0.0f;
  float rain_fade_level = 0.0f;
  float snow_intensity = 0.0f;
  float rain_intensity = 0.0f;
};

// Where the weather's decisions go.
class weather_sink_t {
 public:
  // The next random number, uniform in [0, 1) (the engine's sys_rand).
  virtual float random() = 0;
  // The active flags of the rain and snow entities.
  virtual void set_rain_active(bool on) = 0;
  virtual void set_snow_active(bool on) = 0;
  // The strengths of the rain and snow entities.
  virtual void set_rain_intensity(float value) = 0;
  virtual void set_snow_intensity(float value) = 0;
  // The precipitation on the player truck's windscreen: positive rain, negative snow, 0 none.
  virtual void set_truck_amount(float amount) = 0;

 protected:
  ~weather_sink_t() = default;
};

constexpr float weather_roll_every = 120.0f;
constexpr float weather_step_every = 5.0f;
constexpr float weather_cloud_drift = 0.05f;  // per second
constexpr float weather_fade_per_frame = 0.001f;

// The probabilities of a climate zone (the surface class of the road under the truck): zones
// 0 to 3 have their own, a higher zone keeps the ones it had.
void weather_set_climate(weather_state_t& weather, uint8_t zone);
// One frame of dt seconds.
void weather_update(weather_state_t& weather, float dt, weather_sink_t& sink);
// 2 above 0.7, 1 above 0.5, else 0: of the intensity while it rains (snows), of the fade level
// while it fades, else 0.
int32_t weather_rain_level(const weather_state_t& weather);
int32_t weather_snow_level(const weather_state_t& weather);

// The environment's section of the save game, 59 bytes (little-endian): the tag
// "3nv1r0nm3nth34d3r" with its zero byte, f32 cloud cover, f32 cloud drift, f32 rain, snow and
// third probabilities, u8 rain fading, u8 snow fading, f32 snow fade level, f32 rain fade level,
// f32 snow intensity, f32 rain intensity, u8 raining, u8 snowing, u8 third flag. The climate zone,
// the timers and the entities' flags are not kept.
constexpr int weather_section_size = 59;
// Answers the bytes written (59), or -1 when a write failed.
int weather_save_section(const weather_state_t& weather, int file);
// Answers the bytes read (59), or -1 when the tag differs (after its 18 bytes) or the section is
// cut short; the weather then keeps every value it had. Read values out of their range (0..1, the
// drift within 0.05 a second) are logged and clamped, a value that is no number taken as 0.
int weather_load_section(weather_state_t& weather, int file);
