// Collision triangles of a city road (edge kind 0): the city-road template's collision part
// stretched once over the whole straight edge, and the collision parts of the street lamps on
// both sides, all in one part.
//
// Part layout: one mesh block at fixed places: vertices from byte 0, indices from byte 12,000,
// materials from byte 18,000, so the part holds at most 1,000 vertices and 3,000 indices.
#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road_subseg_t"};

constexpr int32_t city_max_vertices = 1000;
constexpr int32_t city_max_indices = 3000;
constexpr size_t city_index_offset = 12000;
constexpr size_t city_material_offset = 18000;
constexpr size_t city_block_bytes = city_material_offset + city_max_indices / 3 * sizeof(int32_t);
static_assert(city_max_vertices * sizeof(vec_t) <= city_index_offset, "vertex area");
static_assert(city_index_offset + city_max_indices * sizeof(uint16_t) <= city_material_offset,
              "index area");

constexpr float lamp_side_offset = 1300.0f;  // cm from the centre line, in units of the side vector
constexpr float lamp_spacing = 4000.0f;      // cm between lamps of one side
constexpr float right_lamp_shift = 2000.0f;  // right lamps stand between the left ones

const vec_t world_up{0.0f, 1.0f, 0.0f};

// Lamp distances of one side: from `first` down in steps while above 0, then from `first` +
// spacing up while below the length. The first distance is used only when above 0.
template <class F>
void for_lamp_distances(float first, float length, F&& place) {
  for (float s = first; s > 0.0f; s -= lamp_spacing)
    if (!place(s)) return;
  for (float s = first + lamp_spacing; s < length; s += lamp_spacing)
    if (!place(s)) return;
}

}  // namespace

bool road_subseg_t::build_city_road_parts(road_coll_source_t& source, int32_t index) {
  piece_count = 0;
  const map_edge_t* edge = source.edge(index);
  if (!edge) {
    logger.error("edge %d is not in the map", index);
    return false;
  }
  if (edge->model == -1) return false;
  const seg_road_def_t* def = source.city_road_def(edge->model);
  if (!def) {
    logger.error("city road %d names template %d, which the segment server lacks", index,
                 edge->model);
    return false;
  }
  const seg_mesh_part_t& coll = def->coll;
  if (!road_coll_copy_usable(coll.vertex_count, coll.index_count, coll.positions, coll.indices) ||
      (coll.vertex_count > 0 && !coll.fractions)) {
    logger.error(
        "collision part of city-road template %s is malformed (%d vertices, %d "
        "indices)",
        def->path, coll.vertex_count, coll.index_count);
    return false;
  }
  if (coll.vertex_count > city_max_vertices || coll.index_count > city_max_indices) {
    logger.error(
        "collision part of city-road template %s has %d vertices and %d indices; a "
        "city road "
        "holds %d and %d",
        def->path, coll.vertex_count, coll.index_count, city_max_vertices, city_max_indices);
    return false;
  }
  const map_node_t* n0 = source.node(edge->node[0]);
  const map_node_t* n1 = source.node(edge->node[1]);
  if (!n0 || !n1) {
    logger.error("city road %d names nodes %d and %d outside the map", index, edge->node[0],
                 edge->node[1]);
    return false;
  }
  bmem_manager* mesh = source.mesh_pool();
  if (!mesh || mesh->block_size() < city_block_bytes) {
    logger.error("city road %d needs a mesh block of %zu bytes", index, city_block_bytes);
    return false;
  }

  if (!alloc_parts(1)) return false;
  void* block = take_block(source);
  if (!block) return false;
  road_subseg_part_t& p = parts_[0];
  char* base = static_cast<char*>(block);
  p.block = block;
  p.vertices = reinterpret_cast<vec_t*>(base);
  p.indices = reinterpret_cast<uint16_t*>(base + city_index_offset);
  p.materials = reinterpret_cast<int32_t*>(base + city_material_offset);
  p.vertex_count = coll.vertex_count;
  p.index_count = coll.index_count;
  p.bounds = map_bounds_t{};

  if (coll.index_count > 0)
    std::memcpy(p.indices, coll.indices, static_cast<size_t>(coll.index_count) * sizeof(uint16_t));
  v_memset32(p.materials, static_cast<uint32_t>(road_material_city_road),
             static_cast<size_t>(coll.index_count / 3));

  // The template spans the edge from end to end: each vertex lies between its places across the
  // two nodes by its length fraction.
  const vec_t& p0 = n0->position;
  const vec_t& p1 = n1->position;
  const vec_t u0 = vec_cross(n0->direction, world_up);
  const vec_t u1 = vec_cross(n1->direction, world_up);
  for (int32_t v = 0; v < coll.vertex_count; ++v) {
    const vec_t& q = coll.positions[v];
    const vec_t a = p0 - u0 * q.x + vec_t{0.0f, q.y, 0.0f};
    const vec_t b = p1 - u1 * q.x + vec_t{0.0f, q.y, 0.0f};
    p.vertices[v] = vec_lerp(a, b, coll.fractions[v]);
    grow_bounds(0, p.vertices[v]);
  }

  // Street lamps, unrotated, along the line between the nodes.
  const vec_t along = p1 - p0;
  const float along_len_sq = vec_len_sq(along);
  const vec_t e =
      along_len_sq > 1e-12f ? along * (1.0f / std::sqrt(along_len_sq)) : vec_t{0.0f, 0.0f, 0.0f};
  const float length = std::isfinite(edge->length) ? edge->length : 0.0f;
  const float half = length * 0.5f;

  struct side_t {
    int32_t field;
    float sign;   // of the side offset along u0
    float first;  // first lamp distance
  };
  const side_t sides[2] = {{map_field_left_lamps, -1.0f, half},
                           {map_field_right_lamps, 1.0f, half - right_lamp_shift}};
  for (const side_t& side : sides) {
    const int32_t lamp_index = edge->fields[side.field];
    if (lamp_index == -1) continue;
    const seg_city_lamp_t* lamp = source.city_lamp(lamp_index);
    if (!lamp) {
      logger.error("city road %d names lamp %d, which the segment server lacks", index, lamp_index);
      continue;
    }
    const seg_coll_copy_t& lc = lamp->coll;
    if (lc.vertex_count <= 0) continue;
    if (!road_coll_copy_usable(lc.vertex_count, lc.index_count, lc.positions, lc.indices)) {
      logger.error("collision part of lamp %d is malformed (%d vertices, %d indices)", lamp_index,
                   lc.vertex_count, lc.index_count);
      continue;
    }
    const vec_t offset = u0 * (side.sign * lamp_side_offset);
    // Every lamp of a side has the same size, so once one does not fit, none of the later ones
    // does either. The index check keeps the indices out of the material area.
    for_lamp_distances(side.first, length, [&](float s) {
      if (p.vertex_count + lc.vertex_count >= city_max_vertices ||
          p.index_count + lc.index_count > city_max_indices)
        return false;
      const vec_t at = p0 + e * s + offset;
      const int32_t first_vertex = p.vertex_count;
      for (int32_t v = 0; v < lc.vertex_count; ++v) {
        p.vertices[first_vertex + v] = lc.positions[v] + at;
        grow_bounds(0, p.vertices[first_vertex + v]);
      }
      for (int32_t i = 0; i < lc.index_count; ++i)
        p.indices[p.index_count + i] = static_cast<uint16_t>(lc.indices[i] + first_vertex);
      v_memset32(p.materials + p.index_count / 3, static_cast<uint32_t>(road_material_item),
                 static_cast<size_t>(lc.index_count / 3));
      p.vertex_count += lc.vertex_count;
      p.index_count += lc.index_count;
      return true;
    });
  }
  return true;
}
