// The sun table and the light update.
#include "world/sun_light.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/def.h"
#include "engine/misc.h"

namespace {

constexpr float day_seconds = 86400.0f;
// Green or blue below this byte of the sky colour makes it night; red does not count.
constexpr uint32_t night_below = 192;

// A grey of the level 0..1 at full alpha.
uint32_t grey(float level) {
  const auto v = static_cast<uint32_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * 255.0f));
  return 0xFF000000u | v << 16 | v << 8 | v;
}

uint32_t byte_of(uint32_t colour, int shift) { return colour >> shift & 0xFFu; }

}  // namespace

bool sun_table_read(const def_pool_t& pool, sun_table_t& table) {
  const def_obj_t* data = pool.find("sun_data");
  if (!data) return false;
  for (int h = 0; h < sun_hours; ++h) {
    char key[16];
    std::snprintf(key, sizeof key, "dir%d", h);
    data->get_point(key, table.dir[h]);
    std::snprintf(key, sizeof key, "amb%d", h);
    data->get_point(key, table.amb[h]);
    std::snprintf(key, sizeof key, "diff%d", h);
    data->get_point(key, table.diff[h]);
    std::snprintf(key, sizeof key, "spec%d", h);
    data->get_point(key, table.spec[h]);
  }
  return true;
}

uint32_t sun_pack_colour(const vec_t& colour) {
  const auto byte = [](float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return 0xFF000000u | byte(colour.x) | byte(colour.y) << 8 | byte(colour.z) << 16;
}

sun_light_t sun_light_update(const sun_table_t& table, float seconds, float cloud_cover, bool flash,
                             sun_state_t& sun) {
  // The time of day: the whole week (and any time before it) maps onto one day, so that the
  // hour is always a row of the table.
  double day = std::isfinite(seconds) ? std::fmod(static_cast<double>(seconds), day_seconds) : 0.0;
  if (day < 0.0) day += day_seconds;
  const double minutes = day / 60.0;
  const int a = static_cast<int>(minutes / 60.0) % sun_hours;
  const int b = (a + 1) % sun_hours;
  const auto f = static_cast<float>(std::fmod(minutes, 60.0) / 60.0);

  sun_light_t light{};
  light.hour = a;
  light.fraction = f;
  const auto blend = [f, a, b](const vec_t* rows, float scale) {
    return (rows[a] + (rows[b] - rows[a]) * f) * scale;
  };
  constexpr float per_byte = 1.0f / 255.0f;
  light.direction = blend(table.dir, 1.0f);
  light.ambient = blend(table.amb, per_byte);
  light.diffuse = flash ? vec_t{5.0f, 5.0f, 5.0f} : blend(table.diff, per_byte);
  light.specular = blend(table.spec, per_byte);

  const float darkening = 0.5f * cloud_cover;
  const vec_t& d = light.diffuse;
  light.lit_diffuse = {std::max(0.0f, d.x - darkening), std::max(0.0f, d.y - darkening),
                       std::max(0.0f, d.z - darkening)};
  const float k = std::fabs(light.direction.y);
  light.sky_colour = sun_pack_colour(light.ambient + light.lit_diffuse * k);

  const vec_t& tint = sun_tints[0];
  const auto tinted = [&](int shift, float factor) {
    const long v = std::lround(static_cast<float>(byte_of(light.sky_colour, shift)) * factor);
    return static_cast<uint32_t>(std::min(v, 255L));
  };
  light.clear_colour =
      0xFF000000u | tinted(0, tint.x) | tinted(8, tint.y) << 8 | tinted(16, tint.z) << 16;

  // The sun stands above the dome's side in the plane of the light's direction and the up axis.
  const vec_t across{light.direction.x, light.direction.y, 0.0f};
  const float across_length = vec_len(across);
  const vec_t p = across_length > 0.0f ? across * (1.0f / across_length) : vec_t{};
  sun.position = {100.0f * p.x, 100.0f * p.y, 200.0f};
  if (const float length = vec_len(sun.position); length > 0.0f)
    sun.direction = sun.position * (1.0f / length);

  if (a < 6 || a > 20) {
    sun.visibility = 0.0f;
    sun.scale = 1.0f;
    sun.colour = 0;
  } else if (a == 6) {
    sun.visibility = f;
    sun.colour = rgb_scale(light.sky_colour, grey(f));
  } else if (a < 20) {
    sun.visibility = 1.0f;
    sun.colour = light.sky_colour;
  } else {
    sun.visibility = 1.0f - f;
    sun.colour = rgb_scale(light.sky_colour, grey(1.0f - f));
    sun.scale = 2.0f * f + 1.0f;
  }

  if (!flash)
    sun.night =
        byte_of(light.sky_colour, 8) < night_below || byte_of(light.sky_colour, 16) < night_below;
  return light;
}
