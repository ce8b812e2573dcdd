// Recorder of what the module submits for drawing: queued render prototypes (resolved through
// their packets' descriptors at queue time), immediate draw records (gfx_cache_data) and sprite
// batches (gfx_sprite). Host-internal (test kit, runner, tests).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gfx.h"
#include "engine/light.h"
#include "engine/math.h"
#include "engine/render.h"

namespace host {

enum class draw_kind { proto, light_proto, cache, sprite };

// One submission as the renderer saw it. Bounds are over the positions in the model frame
// (`lo`, `hi`) and over the eight corners taken to world space by `matrix` (`world_lo`,
// `world_hi`); both are empty (has_bounds false) without positions.
struct render_record {
  int frame = 0;  // gfx_begin_frame count at submission
  draw_kind kind = draw_kind::proto;
  const c_item_t* shader = nullptr;
  std::string shader_name;  // the shader item's name, "" without one
  std::string descriptor;   // vertex descriptor name of a prototype's first packet
  uint32_t format = 0;      // format code of a cache record
  uint32_t mode = 0;        // mode value of a cache record
  int vertex_count = 0;
  int index_count = 0;
  uint32_t slots = 0;  // bit i: vertex attribute slot i was resolved (prototypes)
  bool has_bounds = false;
  vec_t lo{}, hi{};
  vec_t world_lo{}, world_hi{};
  float extra[4] = {};  // what the descriptor's extra accessor wrote (origin or sphere), or the
                        // position of a cache record that carries one
  mat_sq_t matrix{};    // model matrix (top of the stack) at submission
  uint32_t colour = 0xFFFFFFFF;  // the shared or first vertex colour, the sprite's colour
  gfx_view_t view{};
  const void* user = nullptr;  // first vertex packet's user pointer and index
  int user_index = 0;
  uintptr_t user_word = 0;           // the prototype's user word
  const void* lights = nullptr;      // light list of a prototype or cache record
  const void* lmap = nullptr;        // light block of a lightmapped prototype (set_lmap)
  const r_light_t* light = nullptr;  // the light of a light prototype, and its value
  float light_value = 0.0f;
  int faults = 0;  // problems found while resolving (each logged)
};

const std::vector<render_record>& render_records();
// Records of one frame, optionally of one kind and of one shader name.
std::vector<const render_record*> render_records(int frame, draw_kind kind,
                                                 const char* shader = nullptr);
void render_records_clear();
// Keeps only the records of the last `frames` frames (0, as at start: every record), so that a
// long run does not hold every draw it ever made.
void render_records_keep_frames(int frames);
// Whether submissions are recorded at all (the default); a run that reports nothing keeps none.
void render_records_enable(bool on);

// Packets and prototypes handed out and not yet given back.
int live_packets();
int live_protos();

// Empties the stack of saved cameras (gfx_camera_push).
void camera_stack_reset();

// Frees every live packet and prototype, forgets the records and the saved cameras (between
// tests).
void render_reset();

}  // namespace host
