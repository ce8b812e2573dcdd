// The sky dome's block.
#include "world/sky_dome.h"

#include <algorithm>

namespace {

// Fills and updates a sky model held in one block that the caller owns. sky_block_build comes
// first: it clears the block, lays down the fixed parts and calls the height and colour functions
// for the rest. Heights, colour and cloud cover can then change in any order, because the colour
// and cover functions preserve each other's share of the cloud centres.
constexpr float lower_top = 60.0f;
constexpr float lower_bottom = -70.0f;
constexpr float upper_top = 300.0f;
constexpr float cloud_height = 100.0f;

// The outline points in (x, z), in the cap's order.
constexpr float outline[8][2] = {{-352, 0}, {-256, 256}, {0, 352},  {256, 256},
                                 {352, 0},  {256, -256}, {0, -352}, {-256, -256}};

// Piece 0's six points in (x, z) and whether each is at the top (true) or the bottom height.
struct piece_point_t {
  float x, z;
  bool top;
};
constexpr piece_point_t piece0[sky_piece_vertices] = {{-352, 0, true},     {-256, -256, true},
                                                      {-256, -256, false}, {-352, 0, false},
                                                      {-256, 256, false},  {-256, 256, true}};

constexpr float side_uv[sky_pieces][2] = {{0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 1.0f},
                                          {0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
// Entry k belongs to outline[k] and the ninth to the centre, so both tables must keep the same
// order.
constexpr float cloud_uv[sky_cloud_vertices][2] = {
    {0.0f, 0.5f},     {0.125f, 0.875f}, {0.5f, 1.0f},     {0.875f, 0.875f}, {1.0f, 0.5f},
    {0.875f, 0.125f}, {0.5f, 0.0f},     {0.125f, 0.125f}, {0.5f, 0.5f}};

uint32_t with_alpha(uint32_t colour, uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | alpha << 24;
}

}  // namespace

void sky_block_set_heights(sky_block_t& block, float blend, float height_scale) {
  // Blend 0.25 with scale 40 gives a = 30: the lower band runs from -100 to 30, the upper from 30
  // to 300. Both bands use the same height for their common edge, so no gap opens.
  const float a = (1.0f - blend) * height_scale;
  for (int piece = 0; piece < sky_pieces; ++piece) {
    const bool upper = piece >= 4;
    const float top = upper ? upper_top : lower_top - a;
    const float bottom = upper ? lower_top - a : lower_bottom - a;
    for (int v = 0; v < sky_piece_vertices; ++v) {
      // Piece n is piece 0 turned by n x 90 degrees: (x, z) -> (-z, x) per quarter turn.
      float x = piece0[v].x, z = piece0[v].z;
      // Pieces 4-7 take the same turns as 0-3 and so stand straight above them.
      for (int turn = 0; turn < piece % 4; ++turn) {
        const float old_x = x;
        x = -z;
        z = old_x;
      }
      block.pieces[piece].vertices[v] = {x, piece0[v].top ? top : bottom, z};
    }
  }
}

void sky_block_build(sky_block_t& block) {
  block = sky_block_t{};
  sky_block_set_heights(block, 1.0f, 0.0f);
  std::copy(&side_uv[0][0], &side_uv[0][0] + 2 * sky_pieces, &block.side_uv[0][0]);
  for (int k = 0; k < sky_cap_vertices; ++k) {
    block.cap_vertices[k] = {outline[k][0], upper_top, outline[k][1]};
    block.cloud_vertices[k] = {outline[k][0], cloud_height, outline[k][1]};
  }
  block.cloud_vertices[8] = {0.0f, cloud_height, 0.0f};
  std::copy(&cloud_uv[0][0], &cloud_uv[0][0] + 2 * sky_cloud_vertices, &block.cloud_uv[0][0]);
  // The modulo closes the ring: the last triangle is 8, 7, 0.
  for (int k = 0; k < 8; ++k) {
    block.cloud_indices[3 * k] = 8;
    block.cloud_indices[3 * k + 1] = static_cast<uint16_t>(k);
    block.cloud_indices[3 * k + 2] = static_cast<uint16_t>((k + 1) % 8);
  }
  sky_block_set_colour(block, 0xFFFFFFFFu);
}

void sky_block_set_colour(sky_block_t& block, uint32_t sky_colour) {
  for (sky_piece_t& piece : block.pieces)
    std::fill_n(piece.colours, sky_piece_vertices, sky_colour);
  std::fill_n(block.cap_colours, sky_cap_vertices, sky_colour);
  for (uint32_t* layer : {block.low_colours, block.high_colours}) {
    for (int k = 0; k < 8; ++k) layer[k] = with_alpha(sky_colour, 0);
    // The alpha is read back from the entry being replaced. In a freshly cleared block it is 0, so
    // both layers stay transparent until a cover is set.
    layer[8] = with_alpha(sky_colour, layer[8] >> 24);
  }
}

void sky_block_set_cloud_cover(sky_block_t& block, float cover) {
  const float c = std::clamp(cover, 0.0f, 1.0f);
  // Cover 0.25 gives alpha 191 here and 63 in the high layer.
  block.low_colours[8] =
      with_alpha(block.low_colours[8], static_cast<uint32_t>((1.0f - c) * 255.0f));
  block.high_colours[8] = with_alpha(block.high_colours[8], static_cast<uint32_t>(c * 255.0f));
}
