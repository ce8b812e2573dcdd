// Collision triangles of a fork, cross or prefab edge (kinds 2, 3 and 4): the definition's
// collision parts placed at the edge's origin node in the edge's orientation, one sub-segment part
// each, and for a cross with traffic lights one more part holding every light.
//
// Parts share mesh blocks: a part follows the previous one in its block while the bytes used there
// plus the part's size estimate (12 a vertex, 2 an index, 4 a triangle) stay below 65,500;
// otherwise it starts a new block. Only the part that starts a block owns it.
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/misc.h"
#include "road/collision/road_subseg.h"
#include "road/lanes.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road_subseg_t"};

constexpr size_t junction_block_fill = 65500;  // bytes a block is filled to by the estimates
constexpr int32_t cross_light_slots = map_field_use_lights;  // light model fields 0-3 of a cross
const vec_t world_up{0.0f, 1.0f, 0.0f};

size_t part_estimate(int32_t vertex_count, int32_t index_count) {
  return static_cast<size_t>(index_count / 3) * 4 + static_cast<size_t>(vertex_count) * 12 +
         static_cast<size_t>(index_count) * 2;
}

// Rotations of the lights of a definition without light places, by the node they stand at.
const quat_t& fixed_light_rotation(int32_t node) {
  static const auto table = [] {
    struct table_t {
      quat_t q[4];
    } t{};
    const float degrees[4] = {-90.0f, 90.0f, 0.0f, 180.0f};
    for (int i = 0; i < 4; ++i) t.q[i].set(world_up, degrees[i]);
    return t;
  }();
  return table.q[node & 3];
}

// The light that slot k of a cross names, when it has collision triangles to place.
const seg_traffic_light_t* slot_light(road_coll_source_t& source, const map_edge_t& edge, int32_t k,
                                      int32_t index) {
  const int32_t model = edge.fields[k];
  if (model == -1) return nullptr;
  const seg_traffic_light_t* light = source.traffic_light(model);
  if (!light) {
    logger.error(
        "cross %d names traffic light %d in slot %d, which the segment server "
        "lacks",
        index, model, k);
    return nullptr;
  }
  const seg_coll_copy_t& c = light->coll;
  if (c.vertex_count <= 0) return nullptr;
  if (!road_coll_copy_usable(c.vertex_count, c.index_count, c.positions, c.indices)) {
    logger.error("collision part of traffic light %s is malformed (%d vertices, %d indices)",
                 light->name, c.vertex_count, c.index_count);
    return nullptr;
  }
  return light;
}

}  // namespace

bool road_subseg_t::build_junction_parts(road_coll_source_t& source, int32_t index) {
  piece_count = 0;
  const map_edge_t* edge = source.edge(index);
  if (!edge) {
    logger.error("edge %d is not in the map", index);
    return false;
  }
  if (edge->model == -1) return false;
  const seg_prefab_def_t* def = source.junction_def(*edge);
  if (!def) {
    logger.error("junction %d of kind %d names template %d, which the segment server lacks", index,
                 edge->kind, edge->model);
    return false;
  }
  if (def->coll_count < 0 || (def->coll_count > 0 && !def->colls) || def->node_count <= 0 ||
      !def->nodes) {
    logger.error("junction template %s has %d collision parts and %d nodes", def->path,
                 def->coll_count, def->node_count);
    return false;
  }
  for (int32_t i = 0; i < def->coll_count; ++i) {
    const seg_prefab_coll_t& c = def->colls[i];
    if (!road_coll_copy_usable(c.vertex_count, c.index_count, c.positions, c.indices)) {
      logger.error(
          "collision part %d of junction template %s is malformed (%d vertices, %d "
          "indices)",
          i, def->path, c.vertex_count, c.index_count);
      return false;
    }
  }
  const int32_t origin = edge->fields[map_field_origin];
  if (origin < 0 || origin >= def->node_count) {
    logger.error("junction %d has origin node %d; its template %s has %d nodes", index, origin,
                 def->path, def->node_count);
    return false;
  }
  const map_node_t* first = source.node(edge->node[0]);
  if (!first) {
    logger.error("junction %d names node %d outside the map", index, edge->node[0]);
    return false;
  }

  // Traffic lights of a cross: node slots 0 .. node count - 1 of the edge's fields, which hold
  // light models only up to the use-lights field.
  int32_t light_slots = 0;
  int32_t light_vertices = 0, light_indices = 0;
  if (edge->kind == map_edge_cross && edge->fields[map_field_use_lights] != 0) {
    light_slots = def->node_count;
    if (light_slots > cross_light_slots) {
      logger.error("cross %d: template %s has %d nodes; lights are read for the first %d", index,
                   def->path, def->node_count, cross_light_slots);
      light_slots = cross_light_slots;
    }
    for (int32_t k = 0; k < light_slots; ++k) {
      if (const seg_traffic_light_t* light = slot_light(source, *edge, k, index)) {
        light_vertices += light->coll.vertex_count;
        light_indices += light->coll.index_count;
      }
    }
  }
  const bool has_lights = light_vertices > 0;
  const int32_t total = def->coll_count + (has_lights ? 1 : 0);
  if (total == 0) return true;  // nothing to collide with
  if (!alloc_parts(total)) return false;

  bmem_manager* mesh = source.mesh_pool();
  const size_t block_size = mesh ? mesh->block_size() : 0;
  void* block = nullptr;
  size_t used = 0;
  // Lays part `i` out after the previous one or at the start of a new block.
  auto lay_out = [&](int32_t i, int32_t vertex_count, int32_t index_count) {
    const size_t estimate = part_estimate(vertex_count, index_count);
    bool owns = false;
    if (!block || used + estimate >= junction_block_fill) {
      block = take_block(source);
      if (!block) return false;
      used = 0;
      owns = true;
    }
    if (!place_part(i, block, owns, used, block_size, vertex_count, index_count)) {
      // A block that no part owns yet goes straight back.
      if (owns) mesh->free(block);
      block = nullptr;
      return false;
    }
    used += road_subseg_part_bytes(vertex_count, index_count);
    return true;
  };

  const int o = map_edge_orientation(static_cast<uint32_t>(edge->fields[map_field_flags]));
  const vec_t shift = first->position - junction_rotate(def->nodes[origin].position, o);

  for (int32_t i = 0; i < def->coll_count; ++i) {
    const seg_prefab_coll_t& c = def->colls[i];
    if (!lay_out(i, c.vertex_count, c.index_count)) return false;
    road_subseg_part_t& p = parts_[i];
    for (int32_t v = 0; v < c.vertex_count; ++v) {
      p.vertices[v] = junction_rotate(c.positions[v], o) + shift;
      grow_bounds(i, p.vertices[v]);
    }
    if (c.index_count > 0)
      std::memcpy(p.indices, c.indices, static_cast<size_t>(c.index_count) * sizeof(uint16_t));
    v_memset32(p.materials, static_cast<uint32_t>(c.kind), static_cast<size_t>(c.index_count / 3));
  }

  if (has_lights) {
    const int32_t li = def->coll_count;
    if (!lay_out(li, light_vertices, light_indices)) return false;
    road_subseg_part_t& p = parts_[li];
    v_memset32(p.materials, static_cast<uint32_t>(road_material_item),
               static_cast<size_t>(light_indices / 3));
    quat_t turn_q;
    turn_q.set(world_up, static_cast<float>(o) * 90.0f);
    int32_t vertex_at = 0, index_at = 0;
    for (int32_t k = 0; k < light_slots; ++k) {
      const seg_traffic_light_t* light = slot_light(source, *edge, k, index);
      if (!light) continue;
      const int32_t j = (k + origin) % def->node_count;
      vec_t position;
      quat_t rotation;
      if (def->light_count > 0 && def->lights && j < def->light_count) {
        position = def->lights[j].position;
        rotation = def->lights[j].rotation;
      } else {
        if (def->light_count > 0)
          logger.error("junction template %s has no light place for node %d", def->path, j);
        // The light stands on the opposite side of the junction's origin.
        position = def->nodes[j].position * -1.0f;
        rotation = fixed_light_rotation(j);
      }
      position = junction_rotate(position, o) + shift;
      rotation = turn_q * rotation;
      const mat_sq_t m =
          mult_matrix_matrix_no(matrix_set_quat(rotation), matrix_set_translate(position));
      const seg_coll_copy_t& c = light->coll;
      mult_point_matrix_fast(m, c.positions, p.vertices + vertex_at, c.vertex_count);
      for (int32_t v = 0; v < c.vertex_count; ++v) grow_bounds(li, p.vertices[vertex_at + v]);
      for (int32_t i = 0; i < c.index_count; ++i)
        p.indices[index_at + i] = static_cast<uint16_t>(c.indices[i] + vertex_at);
      vertex_at += c.vertex_count;
      index_at += c.index_count;
    }
  }
  return set_part_count(total);
}
