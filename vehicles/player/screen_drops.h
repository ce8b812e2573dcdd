// screen_drops_t: the rain or snow drops on one wiper's area of the player truck's windscreen,
// drawn in the cabin view as one batch of textured quads. Drops appear one by one after their
// waiting time, run down (below 20 mph) or up (above it), pass through four texture stages while
// they shrink to half their size, streak, fade out after 3 s and die at 5 s; the wiper wipes the
// drops in the sector it swept since its last call. A dead or waiting drop stays in the arrays
// with zero texture coordinates, so the batch never changes its size.
//
// Units: the area's x and y in the windscreen plane (cm) around the wiper pivot, seconds, miles
// per hour, wiper angles in radians. Random numbers from the host's sys_rand.
//
// Life: construct (inactive, nothing held); init allocates the drops and precaches both
// shaders; each frame set the amount and speed, update, and draw with the interior; release
// (also by init and the destructor) frees them again.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"
#include "engine/render.h"

struct screen_drop_t {
  float x = 0.0f;  // from the pivot
  float y = 0.0f;
  float timer = 0.0f;  // s until it appears
  float age = 0.0f;    // s
  uint8_t alive = 0;
  uint8_t variant = 0;  // 0..3: the cell of its stage's quadrant
  uint8_t stage = 0;    // 0..3
};

// The draw record's format: positions, colours, texture coordinates, indices, blended.
constexpr uint32_t screen_drops_packet_kind = 301;
static_assert(screen_drops_packet_kind == (r_cache_positions | r_cache_colours | r_cache_texcoords |
                                           r_cache_indices | r_cache_blend),
              "the drops' record carries positions, colours, uvs and indices, blended");

class screen_drops_t {
 public:
  static constexpr float slide_free_mph = 20.0f;  // no slide at this speed
  static constexpr float speed_max_mph = 50.0f;

  screen_drops_t();
  ~screen_drops_t();
  screen_drops_t(const screen_drops_t&) = delete;
  screen_drops_t& operator=(const screen_drops_t&) = delete;

  // The wiper pivot, the area a x b, the share c of a that drops reach beyond the pivot in -x
  // and the share d of b below which they never lie, and the drop count (the truck gives 60,
  // 60, 0.5, 0.05 and 350: x from -30 to 60, y from 3 to 60). Drops wait 0 to 13.5 s at first.
  void init(const vec_t& origin, float a, float b, float c, float d, int32_t count);
  void release();
  // The wiper's end moved to the angle (radians): the drops in the swept sector are wiped.
  void set_wiper_angle(float angle);
  // One frame: births, ageing, sliding, stages and death; inactive once precipitation stopped
  // and no drop was alive.
  void update(float dt);
  // Hands the batch to the renderer while active.
  void draw();
  // Puts drop i at a random place of the area with a random size (half size 1.1 to 2.2).
  void place_drop(int i);

  int32_t count() const { return drop_count; }
  const screen_drop_t& drop(int i) const { return drops[i]; }
  // The quad of drop i: four corners, four uvs (u, v), four ARGB colours.
  const vec_t* corners(int i) const { return positions + 4 * i; }
  const float* uvs(int i) const { return texcoords + 8 * i; }
  const uint32_t* colours_of(int i) const { return colours + 4 * i; }
  const uint16_t* indices_of(int i) const { return indices + 6 * i; }
  const gfx_cache_t& packet() const { return packet_; }

  float amount = 0.0f;  // -1..1: rain above 0, snow below, 0 none
  float speed = 0.0f;   // mph, at most 50 (the wiper update sets it)
  c_item_t* rain_shader = nullptr;
  c_item_t* snow_shader = nullptr;
  vec_t origin{};
  float width = 0.0f;   // a
  float height = 0.0f;  // b
  float x_start = 0.0f, x_span = 0.0f;
  float y_start = 0.0f, y_span = 0.0f;
  float wiper_line[2] = {};     // current end of the wiper (x, y)
  float previous_line[2] = {};  // at the previous angle
  float previous_angle = 0.0f;
  bool sweep_up = true;  // the last wiper move increased the angle
  bool active = false;

 private:
  void set_stage_uvs(int i, int stage);
  void clear_uvs(int i);
  void kill(int i);
  void shrink(int i, float factor);
  void move_corners(int i, float low_edge, float high_edge);
  vec_t drop_position(int i) const;

  void* buffer = nullptr;  // drops, positions, uvs, colours, indices
  screen_drop_t* drops = nullptr;
  vec_t* positions = nullptr;
  float* texcoords = nullptr;
  uint32_t* colours = nullptr;
  uint16_t* indices = nullptr;
  int32_t drop_count = 0;
  gfx_cache_t packet_{};
};
