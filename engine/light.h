// The engine's dynamic light and fog records. A light lives in the memory of a resource item
// (140 bytes, ci_alloc_mem_fix) that an entity process hands out (client_proc_t::add_light); the
// renderer reads the process's light list when it lights a render prototype. Colours are RGBA in
// 0..1; `vector` is a direction (w = 0) or a position (w = 1) in world centimetres.
#pragma once
#include <cstdint>

struct r_light_t {
  r_light_t() = default;

  int32_t kind = 0;  // the engine's light kind; 0 is a plain directional light
  float ambient[4] = {};
  float diffuse[4] = {};
  float specular[4] = {};
  float vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint8_t engine_data[72] = {};  // the renderer's own use (cached transforms and such)
};
static_assert(sizeof(r_light_t) == 140, "light records are 140 bytes in the engine's item memory");

// Fog record: filled by its owner after client_proc_t::add_fog, never constructed by the process.
// Distances in centimetres from the camera; density for the exponential modes.
struct r_fog_t {
  int32_t mode;  // 0 off, 1 linear, 2 exponential, 3 squared exponential
  float colour[4];
  float start;
  float end;
  float density;
};
static_assert(sizeof(r_fog_t) == 32, "fog records are 32 bytes");
