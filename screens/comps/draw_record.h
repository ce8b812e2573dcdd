// Screen-space draw records of the drawn components: fixed vertex arrays that a component fills
// and hands to the host once per draw (gfx_cache_data). The host record is made at each draw from
// the arrays, so it never points into an object the host may have moved since.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"
#include "engine/render.h"

// Host draw kinds of the records (format bits of gfx_cache_t).
constexpr uint32_t comp_kind_strip = r_cache_positions | r_cache_colours | r_cache_texcoords;
constexpr uint32_t comp_kind_indexed = comp_kind_strip | r_cache_indices;
constexpr uint32_t comp_kind_blended = comp_kind_strip | r_cache_blend;

// A record of up to N vertices with one colour each and the texture corners (0,0), (1,0), (0,1),
// (1,1) repeated per quad: quads of four vertices in strip order.
template <int N>
struct comp_quads_t {
  vec_t positions[N] = {};
  uint32_t colours[N] = {};
  float uvs[2 * N] = {};
  int32_t count = N;  // vertices drawn
  uint32_t kind = comp_kind_strip;
  c_item_t* shader = nullptr;

  comp_quads_t() {
    for (int i = 0; i < N; ++i) {
      uvs[2 * i] = (i & 1) ? 1.0f : 0.0f;
      uvs[2 * i + 1] = (i & 2) ? 1.0f : 0.0f;
    }
  }
  void set_colours(int from, int to, uint32_t colour) {
    for (int i = from; i < to && i < N; ++i) colours[i] = colour;
  }
  // The host record over the arrays, valid until the object moves.
  gfx_cache_t record() const {
    gfx_cache_t r{};
    r.format = kind;
    r.mode = r_cache_mode_quads;
    r.vertex_count = count;
    r.shader = shader;
    r.positions = positions;
    r.colours = colours;
    r.texcoords = uvs;
    return r;
  }
};

// Loads a shader item (null for an empty name), holding one reference.
c_item_t* comp_load_shader(const char* path);
// Drops the reference of a loaded shader and clears the handle.
void comp_release_shader(c_item_t*& shader);
// The texture size of a shader in texels; false when the shader has none (or does not load).
bool comp_shader_texture(c_item_t* shader, int32_t& width, int32_t& height);
// Hands a record to the host when it has a shader and vertices.
template <int N>
void comp_draw(const comp_quads_t<N>& quads);
void comp_draw_record(const gfx_cache_t& record);

template <int N>
void comp_draw(const comp_quads_t<N>& quads) {
  if (!quads.shader || quads.count <= 0) return;
  comp_draw_record(quads.record());
}
