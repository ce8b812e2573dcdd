// The weather: rolls, cloud drift, intensity steps, fades, truck amounts and the save section.
#include "world/weather.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/save_game.h"
#include "frame/services/save_section.h"

namespace {
// Runs the weather frame by frame on a plain state struct and reports the results through a sink.
// weather_update advances two timers: the long one rolls what falls and which way the clouds
// drift, the short one moves the strengths towards the cloud cover. Precipitation that a roll ends
// is handed to a fade, which fade_step then lowers each frame until it switches the entity off.
// The save and load functions share one field list, and loading changes the state only after the
// whole section was read.
constexpr eng::log_t logger{"environment"};

struct zone_t {
  float rain, snow, third;
};
// Indexed by the climate zone. Row 3 equals the start values in weather_state_t, whose start zone
// is 3, so the two belong together.
constexpr zone_t zones[] = {
    {0.05f, 0.0f, 0.1f}, {0.0f, 0.5f, 0.7f}, {0.15f, 0.0f, 0.5f}, {0.15f, 0.0f, 0.5f}};

// The value moved by `step` towards `target` (unchanged when equal), then limited to 0..1.
float step_towards(float value, float target, float step) {
  // A full step is taken even when the target is nearer, so the value can swing around it: 0.52
  // towards 0.5 by 0.05 gives 0.47, then 0.52 again.
  if (value > target)
    value -= step;
  else if (value < target)
    value += step;
  return std::clamp(value, 0.0f, 1.0f);
}

int32_t level_of(float value) { return value > 0.7f ? 2 : value > 0.5f ? 1 : 0; }

// A cut-off, not a ramp: 0.4 gives 0, while 0.41 passes whole.
float above_threshold(float value) { return value > 0.4f ? value : 0.0f; }

// One fade step of rain or snow: the level loses its share of the frame; below 0 the fade ends
// and the entity goes off. Then the entity and the truck take the level (snow as a negative
// amount).
void fade_step(uint8_t& fading, float& level, float& intensity, float sign, weather_sink_t& sink,
               void (weather_sink_t::*set_active)(bool),
               void (weather_sink_t::*set_intensity)(float)) {
  level -= weather_fade_per_frame;
  if (level < 0.0f) {
    fading = 0;
    // Zeroed because both calls after this branch still send the level, which is slightly negative
    // here.
    level = 0.0f;
    (sink.*set_active)(false);
    // Until now the intensity kept its value from before the fade; cleared, the next start climbs
    // from 0.
    intensity = 0.0f;
    sink.set_truck_amount(0.0f);
  }
  (sink.*set_intensity)(level);
  sink.set_truck_amount(sign * level);
}

// One pass over the section's fields after the tag, shared by writing and reading so that the
// order cannot drift apart. `io` answers the bytes moved or -1; the first -1 ends the pass.
template <typename IO, typename W>
int section_fields(IO& io, W& w) {
  int total = 0;
  auto f = [&](auto& x) {
    if (total >= 0) total = save_add(total, io.f32(x));
  };
  auto b = [&](auto& x) {
    if (total >= 0) total = save_add(total, io.u8(x));
  };
  // This order is the file format. Nine floats and five bytes make 41 bytes, which with the 18 of
  // the tag gives 59.
  f(w.cloud_cover), f(w.cloud_drift);
  f(w.rain_probability), f(w.snow_probability), f(w.third_probability);
  b(w.rain_fading), b(w.snow_fading);
  f(w.snow_fade_level), f(w.rain_fade_level), f(w.snow_intensity), f(w.rain_intensity);
  b(w.raining), b(w.snowing), b(w.third);
  return total;
}

struct writer_t {
  int file;
  int f32(float value) { return save_write_f32(file, value); }
  int u8(uint8_t value) { return eng::vfs_write(file, &value, 1) == 1 ? 1 : -1; }
};

// A value of a read section within lo..hi; anything else (a damaged save) is logged and clamped,
// a value that is no number taken as 0.
void stored_range(float& value, float lo, float hi, const char* what) {
  // A NaN fails both comparisons and so reaches the handling below.
  if (value >= lo && value <= hi) return;
  // std::clamp would hand a NaN back unchanged, hence the separate test.
  const float kept = std::isnan(value) ? 0.0f : std::clamp(value, lo, hi);
  logger.warning("saved %s is %g; taken as %g", what, static_cast<double>(value),
                 static_cast<double>(kept));
  value = kept;
}

struct reader_t {
  int file;
  int f32(float& value) { return save_read_f32(file, &value); }
  int u8(uint8_t& value) { return eng::vfs_read(file, &value, 1) == 1 ? 1 : -1; }
};

}  // namespace

void weather_set_climate(weather_state_t& w, uint8_t zone) {
  w.climate = zone;
  // Guards the table index; the new chances first count at the next roll.
  if (zone >= std::size(zones)) return;
  w.rain_probability = zones[zone].rain;
  w.snow_probability = zones[zone].snow;
  w.third_probability = zones[zone].third;
}

void weather_update(weather_state_t& w, float dt, weather_sink_t& sink) {
  w.weather_timer += dt;
  w.step_timer += dt;

  if (w.weather_timer > weather_roll_every) {
    w.weather_timer = 0.0f;
    w.cloud_drift = sink.random() > 0.5f ? weather_cloud_drift : -weather_cloud_drift;
    // The fades must be set up before the flags are cleared, as they depend on what was falling
    // until now. If the same kind is rolled again, its fade is cancelled below and the intensity
    // carries on from where it was.
    if (w.raining) {
      w.rain_fading = 1;
      w.rain_fade_level = w.rain_intensity;
    }
    if (w.snowing) {
      w.snow_fading = 1;
      w.snow_fade_level = w.snow_intensity;
    }
    w.raining = w.snowing = w.third = 0;
    // Snow is drawn only when rain missed, so a roll takes three random numbers with rain and four
    // without. A chance of 0 can't hit, since the draw is never below 0.
    if (sink.random() < w.rain_probability) {
      w.raining = 1;
      w.rain_fading = 0;
      sink.set_rain_active(true);
    } else if (sink.random() < w.snow_probability) {
      w.snowing = 1;
      w.snow_fading = 0;
      sink.set_snow_active(true);
    }
    if (sink.random() < w.third_probability) w.third = 1;
  }

  // At 0.05 per second the cover goes from 0.5 to a limit in about 10 s, then stays there until a
  // roll turns the drift.
  w.cloud_cover = std::clamp(w.cloud_cover + w.cloud_drift * dt, 0.0f, 1.0f);

  if (w.step_timer > weather_step_every) {
    w.step_timer = 0.0f;
    if (w.raining) {
      // Going from 0 to 1 takes about 20 steps, so at least 100 s.
      w.rain_intensity = step_towards(w.rain_intensity, w.cloud_cover, 0.05f);
      sink.set_rain_intensity(w.rain_intensity);
    }
    if (w.snowing) {
      w.snow_intensity = step_towards(w.snow_intensity, w.cloud_cover, dt);
      sink.set_snow_intensity(w.snow_intensity);
    }
  }

  if (w.raining) sink.set_truck_amount(above_threshold(w.rain_intensity));
  if (w.rain_fading) sink.set_truck_amount(above_threshold(w.rain_fade_level));
  if (w.snowing) sink.set_truck_amount(-above_threshold(w.snow_intensity));
  if (w.snow_fading) sink.set_truck_amount(-above_threshold(w.snow_fade_level));

  // Runs after the roll, so a fade begun in this frame already loses its first share.
  if (w.rain_fading)
    fade_step(w.rain_fading, w.rain_fade_level, w.rain_intensity, 1.0f, sink,
              &weather_sink_t::set_rain_active, &weather_sink_t::set_rain_intensity);
  if (w.snow_fading)
    fade_step(w.snow_fading, w.snow_fade_level, w.snow_intensity, -1.0f, sink,
              &weather_sink_t::set_snow_active, &weather_sink_t::set_snow_intensity);
}

int32_t weather_rain_level(const weather_state_t& w) {
  if (w.raining) return level_of(w.rain_intensity);
  return w.rain_fading ? level_of(w.rain_fade_level) : 0;
}

int32_t weather_snow_level(const weather_state_t& w) {
  if (w.snowing) return level_of(w.snow_intensity);
  return w.snow_fading ? level_of(w.snow_fade_level) : 0;
}

int weather_save_section(const weather_state_t& weather, int file) {
  writer_t writer{file};
  const int tag = save_write_tag(file, save_tag_environment);
  if (tag < 0) return -1;
  return save_add(tag, section_fields(writer, weather));
}

int weather_load_section(weather_state_t& weather, int file) {
  const int tag = save_read_tag(file, save_tag_environment);
  if (tag < 0) return -1;
  reader_t reader{file};
  // Read into a copy so that a section cut short leaves the caller's state untouched; the zone and
  // timers, which aren't stored, keep their current values through it.
  weather_state_t loaded = weather;
  const int total = save_add(tag, section_fields(reader, loaded));
  if (total < 0) return -1;
  stored_range(loaded.cloud_cover, 0.0f, 1.0f, "cloud cover");
  stored_range(loaded.cloud_drift, -weather_cloud_drift, weather_cloud_drift, "cloud drift");
  stored_range(loaded.rain_probability, 0.0f, 1.0f, "rain chance");
  stored_range(loaded.snow_probability, 0.0f, 1.0f, "snow chance");
  stored_range(loaded.third_probability, 0.0f, 1.0f, "third chance");
  stored_range(loaded.snow_fade_level, 0.0f, 1.0f, "snow fade level");
  stored_range(loaded.rain_fade_level, 0.0f, 1.0f, "rain fade level");
  stored_range(loaded.snow_intensity, 0.0f, 1.0f, "snow strength");
  stored_range(loaded.rain_intensity, 0.0f, 1.0f, "rain strength");
  weather = loaded;
  return total;
}
