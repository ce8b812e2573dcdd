// The sky dome of the environment: one block holding an eight-sided band of sides in two rings, a
// cap and a cloud layer, modelled around the camera (sky-dome units, y up) and drawn without
// any allocation per frame.
//
// The outline is the octagon (-352, 0), (-256, -256), (0, -352), (256, -256), (352, 0),
// (256, 256), (0, 352), (-256, 256) in the (x, z) plane. Each side piece is a fan of six vertices
// around its first that covers the two sides meeting at one outline point; pieces 0-3 form the
// lower band, 4-7 the upper band. With a = (1 - blend) x height scale the lower band runs from
// -70 - a to 60 - a and the upper band from 60 - a to 300; the cap closes the top at 300 and the
// cloud layer (eight ring points and a centre) lies at 100.
//
// Colours are packed 0xAABBGGRR.
#pragma once
#include <cstdint>

#include "engine/math_types.h"

constexpr int sky_pieces = 8;
constexpr int sky_piece_vertices = 6;
constexpr int sky_cap_vertices = 8;
constexpr int sky_cloud_vertices = 9;
constexpr int sky_cloud_indices = 24;

struct sky_piece_t {
  vec_t vertices[sky_piece_vertices];
  uint32_t colours[sky_piece_vertices];
};

// The one block, in the order of its parts.
struct sky_block_t {
  sky_piece_t pieces[sky_pieces];
  float side_uv[sky_pieces][2];  // the first six pairs are the pieces' texture coordinates
  vec_t cap_vertices[sky_cap_vertices];
  uint32_t cap_colours[sky_cap_vertices];
  float cloud_uv[sky_cloud_vertices][2];
  uint16_t cloud_indices[sky_cloud_indices];
  vec_t cloud_vertices[sky_cloud_vertices];
  uint32_t low_colours[sky_cloud_vertices];  // the eight ring colours, then the centre
  uint32_t high_colours[sky_cloud_vertices];
};

// Fills every part as built: heights with a = 0, colours white with the clouds' ring
// transparent.
void sky_block_build(sky_block_t& block);
// Recomputes the 48 side vertices for the sky blend (0..1) and the height scale.
void sky_block_set_heights(sky_block_t& block, float blend, float height_scale);
// The sky colour on the sides and the cap, and as the clouds' red, green and blue: the ring
// transparent, the centres keeping their alpha.
void sky_block_set_colour(sky_block_t& block, uint32_t sky_colour);
// The centres' alpha from the cloud cover (0..1): the low layer trunc((1 - cover) x 255), the
// high layer trunc(cover x 255).
void sky_block_set_cloud_cover(sky_block_t& block, float cover);
