// City-block building instances of the segment server: the buildings generated along a block's
// outline from its city look and seed, and the wall shell that goes into the light process's
// physics.
//
// Layout on this 64-bit build: an instance holds its buildings and its collision arrays inline
// (sized for the largest outline) and links to its neighbours with pointers; it is allocated on its
// own, not from a fixed-size pool.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "road/map_records.h"

class cd_geo_mesh_t;
class physproc_t;

constexpr int seg_city_max_buildings = 128;
// Edges of the largest outline: a block of 16 points builds on edges 1 to 14.
constexpr int seg_city_max_edges = map_block_points - 2;
constexpr int seg_city_max_vertices = 4 + 8 * seg_city_max_edges;
constexpr int seg_city_max_indices = 6 + 24 * seg_city_max_edges;
constexpr int seg_city_max_triangles = 2 + 8 * seg_city_max_edges;

// Building rows keep this far (cm) from the corners; walls are this high and this deep.
constexpr float seg_city_setback = 2000.0f;
// A last building that overshoots its edge by less than this (cm) is kept.
constexpr float seg_city_overshoot = 200.0f;

// Material codes of the shell: ground, wall faces, wall caps.
constexpr uint8_t seg_city_material_ground = 3;
constexpr uint8_t seg_city_material_wall = 5;
constexpr uint8_t seg_city_material_end = 4;

struct seg_city_building_t {
  int32_t slot;  // model slot in the block's city look
  vec_t position;
  quat_t rotation;
  float stretch;  // scale along the building's own z
};

struct seg_city_block_t {
  seg_city_block_t* next;
  seg_city_block_t* prev;
  int32_t block_index;
  int32_t refs;
  int32_t building_count;
  seg_city_building_t buildings[seg_city_max_buildings];
  vec_t outline[4];
  int32_t edge_count;
  int32_t vertex_count;
  int32_t index_count;
  vec_t vertices[seg_city_max_vertices];
  uint16_t indices[seg_city_max_indices];
  uint8_t materials[seg_city_max_triangles];
  cd_geo_mesh_t* geometry;  // null without a light process or without a shell
  physproc_t* physics;      // where the geometry is filed
};
