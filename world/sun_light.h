// The sun light of the time of day: the sun table ("/defs/sun.def", one row per full hour) and
// the light update that turns a time of the week into the sun light, the sky colour, the clear
// colour, the sun sprite and the night flag. Pure: the environment (world/environment.h) reads
// the table, draws the lightning roll and writes the results where they go.
//
// Times in game seconds of the week; table colours 0..255, light colours 0..1; packed colours
// 0xAABBGGRR (red in the lowest byte).
#pragma once
#include <cstdint>

#include "engine/math_types.h"

class def_pool_t;

constexpr int sun_hours = 24;

// The sun table, one entry per full hour 0..23: the direction towards the sun and the ambient,
// diffuse and specular colours of its light (0..255). Zero until a table is read.
struct sun_table_t {
  vec_t dir[sun_hours];
  vec_t amb[sun_hours];
  vec_t diff[sun_hours];
  vec_t spec[sun_hours];
};

// Reads the object "sun_data" of the pool: "dir%d", "amb%d", "diff%d" and "spec%d" for every
// hour. False (the table unchanged) when the object is missing; a missing key leaves its entry.
bool sun_table_read(const def_pool_t& pool, sun_table_t& table);

// The factors of the clear colour (sun tint 0; tint 1 is black).
constexpr vec_t sun_tints[2] = {{0.19140625f, 0.3359375f, 0.36328125f}, {0.0f, 0.0f, 0.0f}};

// What the light update keeps between updates: the sun sprite's place, colour and scale, the
// sun's visibility and the night flag. The sun scale is set only in the evening and at night and
// the direction only when the sun stands off the view axis, so both carry over.
struct sun_state_t {
  vec_t position{0.0f, 0.0f, 200.0f};  // sky-dome coordinates
  vec_t direction{0.0f, 0.0f, 1.0f};   // unit vector towards `position`
  float visibility = 1.0f;             // 0..1
  float scale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;  // of the sun sprite
  uint8_t night = 0;
};

// One update's light.
struct sun_light_t {
  int32_t hour;           // 0..23: the hour the interpolation starts from
  float fraction;         // 0..1 into that hour
  vec_t direction;        // D
  vec_t ambient;          // A
  vec_t diffuse;          // F: (5, 5, 5) in a flash
  vec_t specular;         // S
  vec_t lit_diffuse;      // F darkened by the clouds: max(0, F - 0.5 x cloud cover)
  uint32_t sky_colour;    // min(1, A + F' |D.y|) packed, alpha 255
  uint32_t clear_colour;  // the sky colour times the sun tint, alpha 255
};

// The light at `seconds` (any value: the hour is taken modulo 24, negative times included) under
// `cloud_cover` (0..1); `flash` is a lightning flash in this update, which keeps the night flag
// as it was. Updates the sun state.
sun_light_t sun_light_update(const sun_table_t& table, float seconds, float cloud_cover, bool flash,
                             sun_state_t& sun);

// A colour of three floats 0..1 (limited to that range) packed as 0xFFBBGGRR, rounding each
// channel to the nearest byte.
uint32_t sun_pack_colour(const vec_t& colour);
