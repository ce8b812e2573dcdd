// Fork, cross and prefab render meshes (edge kinds 2, 3, 4): the definition's visual parts turned
// by the edge's quarter turns and moved so that its origin node sits on the edge's first map
// node; in a normal build also the definition's signs with texts from their destination nodes,
// a cross's traffic lights and a fork's loading dock.
#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/base_ctrl.h"
#include "road/render/segment_mesh.h"
#include "road/render/segment_visual.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road render"};

constexpr int board_first_text_view = 120;
constexpr int board_second_text_view = 130;
// Caps a definition's node count before that count is used to index edge.node, edge.fields and
// quarter_turn_quats; raising it means checking that those arrays are long enough.
constexpr int max_junction_nodes = 4;

// The quarter turn R(r) about the up axis.
vec_t quarter_turn(int r, const vec_t& v) {
  // Turning swaps and negates components instead of using trigonometry, so it adds no rounding.
  // The mask folds counts outside 0 to 3: r = 5 acts as 1 and takes (1, 0, 0) to (0, 0, -1).
  switch (r & 3) {
    case 1:
      return {v.z, v.y, -v.x};
    case 2:
      return {-v.x, v.y, -v.z};
    case 3:
      return {-v.z, v.y, v.x};
    default:
      return v;
  }
}

// The same turn as a quaternion, for signs and lights whose template rotations are combined with
// it. It has to agree with quarter_turn in sense and masking, or a board would stand in its place
// but face the wrong way.
quat_t turn_quat(int r) {
  quat_t q;
  q.set(world_up, 90.0f * static_cast<float>(r & 3));
  return q;
}

// What a sign board shows of one destination node.
struct destination_t {
  int32_t road_name = -1;
  uint32_t direction = 0;
  int32_t first = -1, second = -1;
};

bool visual_readable(const seg_prefab_visual_t& v) {
  if (v.vertex_count < 0 || v.index_count < 0 || v.index_count % 3 != 0) return false;
  // An empty part passes before its arrays are looked at, so null pointers are accepted there, but
  // it may not carry indices.
  if (v.vertex_count == 0) return v.index_count == 0;
  if (!v.positions || !v.normals || !v.uvs || (v.index_count > 0 && !v.indices)) return false;
  for (int32_t i = 0; i < v.index_count; ++i)
    if (v.indices[i] >= v.vertex_count) return false;
  return true;
}

}  // namespace

// Works out one turn r and one offset o, then moves the visual parts, signs and template lights
// through that same pair. Visual part i becomes piece i with a single sub-part. False can come
// back after some pieces are already written; an unknown look or shipper and a full handle table
// are logged and the build goes on.
bool segment_visual_t::build_prefab(base_ctrl_e& controller, map_edge_t& edge, bool preview) {
  if (edge.model == -1) return false;
  road_map_t& map = controller.map;
  const int32_t index = map_edge_index(map, edge);
  // A server that is not loaded counts as none, so the one null test on def below covers both
  // cases.
  seg_server_t* server =
      controller.server && controller.server->loaded() ? controller.server : nullptr;
  const seg_prefab_def_t* def = server ? controller.get_edge_def(edge, 0) : nullptr;
  if (!def) {
    logger.error("Junction edge %d names template %d, which the segment server lacks", index,
                 edge.model);
    return false;
  }
  const int32_t n = def->node_count;
  const int32_t origin_node = edge.fields[map_field_origin];
  if (n < 1 || n > max_junction_nodes || origin_node < 0 || origin_node >= n || !def->nodes) {
    logger.error("Junction edge %d: origin node %d of a template with %d nodes", index, origin_node,
                 n);
    return false;
  }
  // A preview may stand on node -1, the hidden record in front of the node array (the editor keeps
  // its cursor there); every other build needs nodes of the map.
  const bool hidden_ok = preview && map.nodes.data;
  for (int32_t i = 0; i < n; ++i)
    if (!(edge.node[i] >= 0 && edge.node[i] < map.nodes.count) &&
        !(hidden_ok && edge.node[i] == -1)) {
      logger.error("Junction edge %d: node %d is map node %d of %d", index, i, edge.node[i],
                   map.nodes.count);
      return false;
    }
  const int r = map_edge_orientation(static_cast<uint32_t>(edge.fields[map_field_flags]));
  const vec_t first = map.nodes.data[edge.node[0]].position;
  // With a single node the same node is taken twice, so the midpoint is that node itself.
  origin = (first + map.nodes.data[edge.node[n > 1 ? 1 : 0]].position) * 0.5f;
  // Solves "turned origin node + o = first". With r = 1, the origin node at (10, 0, 0) and first
  // at (100, 0, 50), the turned node is (0, 0, -10) and o is (100, 0, 60), which brings the node
  // back to (100, 0, 50).
  const vec_t o = first - quarter_turn(r, def->nodes[origin_node].position);

  // Shaders: the look's slot of each part; a fork with a shipper shows its label on part 0.
  const int32_t look = edge.look;
  const seg_prefab_look_t* looks =
      look >= 0 && look < server->prefab_look_count ? &server->prefab_looks[look] : nullptr;
  if (!looks)
    logger.error("Junction edge %d names look %d of %d", index, look, server->prefab_look_count);
  const int32_t shipper = edge.kind == map_edge_fork ? edge.fields[map_field_shipper] : -1;
  c_item_t* label = nullptr;
  if (shipper != -1) {
    if (shipper >= 0 && shipper < server->trader_count)
      label = server->traders[shipper].label_shader;
    else
      logger.error("Fork edge %d names shipper %d of %d", index, shipper, server->trader_count);
  }

  if (!allocate_arrays(def->visual_count, 1)) return false;
  for (int32_t i = 0; i < def->visual_count; ++i) {
    const seg_prefab_visual_t& part = def->visuals[i];
    if (!visual_readable(part)) {
      logger.error("Junction template %s: visual part %d is not usable", def->path, i);
      return false;
    }
    void* block = take_vertex_block(controller, i);
    if (!block) return false;
    segment_writer_t w(index, block, controller.mesh_pool().block_size());
    segment_subpart_t& s = *subpart(i, 0);
    // Shader -1 stands for a missing look, a slot out of range or a bad table value. The flag and
    // shader tables are then read at -1, so both need an entry in front of element 0.
    int32_t shader = -1;
    if (looks && part.shader_slot >= 0 && part.shader_slot < seg_prefab_look_slots)
      shader = looks->slots[part.shader_slot];
    if (shader < -1 || shader >= server->prefab_shader_count) shader = -1;
    const bool labelled = i == 0 && shipper != -1;
    const bool lit = labelled || server->prefab_flags[shader] != 0;
    if (!make_packets(i, 0, !lit)) return false;
    s.shader = labelled ? label : server->prefab_shaders[shader];
    if (!w.carve(s, part.vertex_count, part.index_count)) return false;
    for (int32_t v = 0; v < part.vertex_count; ++v) {
      const vec_t p = quarter_turn(r, part.positions[v]) + o;
      // The normal's length carries the shade factor, so normalising it later would lose the
      // shading. The uvs are pairs: vertex 3 reads entries 6 and 7.
      w.vertex(s, p, quarter_turn(r, part.normals[v]) * segment_shade(p), part.uvs[2 * v],
               part.uvs[2 * v + 1]);
      segment_grow_bounds(pieces[i].bounds, p);
    }
    for (int32_t k = 0; k < part.index_count; ++k) w.index(s, part.indices[k]);
    if (!w.complete(s)) return false;
    // The centre needs the same turn and offset as the vertices; the radius stays, since neither
    // changes distances.
    s.centre = quarter_turn(r, part.centre) + o;
    s.radius = part.radius;
  }
  if (preview) return true;

  const quat_t turn = turn_quat(r);
  // The template's signs depend on the edge having a first record: with -1 none of them is placed,
  // whatever def->sign_count says.
  if (edge.first_sign != -1) {
    int32_t record = edge.first_sign;
    for (int32_t d = 0; d < def->sign_count; ++d) {
      if (sign_count >= segment_sign_handles) {
        logger.warning("Junction edge %d has more than %d signs; the rest are not placed", index,
                       segment_sign_handles);
        break;
      }
      const seg_prefab_sign_t& sign = def->signs[d];
      // The map keeps one record per template sign; past the last one of this edge the boards
      // take their destination nodes' texts alone.
      const map_sign_t* texts =
          record >= 0 && record < map.signs.count && map.signs[record].edge == index
              ? &map.signs[record]
              : nullptr;
      seg_sign_instance_t* instance = server->add_sign_instance(sign.model_id);
      if (!instance) continue;
      instance->position = quarter_turn(r, sign.position) + o;
      instance->rotation = r == 0 ? sign.rotation : sign.rotation * turn;
      destination_t dest[3];
      for (int b = 0; b < 3; ++b) {
        const int32_t node = sign.dest[b];
        if (node < 0 || node >= n) continue;
        // Sign destinations are template node numbers, while edge.node starts at the origin node.
        // With n = 4 and origin 1, template node 0 is edge node (0 + 4 - 1) % 4 = 3; adding n
        // keeps the dividend from going negative.
        const map_node_t& m = map.nodes[edge.node[(node + n - origin_node) % n]];
        dest[b].road_name = m.road_name;
        dest[b].direction = map_node_compass(m.flags);
        // Places are stored one higher than the text index, so a stored 0 becomes -1, the same "no
        // text" value that destination_t starts with.
        dest[b].first = static_cast<int32_t>(map_node_place(m.flags, 0)) - 1;
        dest[b].second = static_cast<int32_t>(map_node_place(m.flags, 1)) - 1;
      }
      int32_t first_row[3], second_row[3];
      for (int b = 0; b < 3; ++b) {
        // Decided for each board and row separately: a record may override one row and leave the
        // other to the destination node.
        first_row[b] = texts && texts->first_text[b] != -1 ? texts->first_text[b] : dest[b].first;
        second_row[b] =
            texts && texts->second_text[b] != -1 ? texts->second_text[b] : dest[b].second;
        instance->arrows[b] = sign.arrow[b];
      }
      controller.set_board_road_names(instance->boards, instance->road_kinds, dest[0].road_name,
                                      dest[1].road_name, dest[2].road_name);
      controller.set_board_texts(instance->boards, board_first_text_view, first_row[0],
                                 first_row[1], first_row[2]);
      controller.set_board_texts(instance->boards, board_second_text_view, second_row[0],
                                 second_row[1], second_row[2]);
      controller.set_board_directions(instance->boards, dest[0].direction, dest[1].direction,
                                      dest[2].direction);
      instance->record = texts ? record : -1;
      if (texts) ++record;
      // The controller hears of the sign before the slot tries to hold it, so a refusal has to be
      // undone in reverse: sign_released first, while the instance still exists, then removal from
      // the server.
      controller.sign_placed(*instance);
      if (!hold_sign(instance)) {
        controller.sign_released(*instance);
        server->remove_sign_instance(instance);
      }
    }
  }

  if (edge.kind == map_edge_cross && edge.fields[map_field_use_lights] != 0) {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t light = edge.fields[k];
      if (light == -1) continue;
      // The reverse of the sign mapping: k counts from the edge's first node, j is the template
      // node. With n = 4 and origin 3, k = 2 gives j = 1.
      const int32_t j = (origin_node + k) % n;
      const bool placed = def->lights && j < def->light_count;
      // Without a template light for node j, the light goes to the point opposite that node
      // through the template's own origin and takes a fixed quarter turn chosen by j.
      const vec_t at =
          quarter_turn(r, placed ? def->lights[j].position : -def->nodes[j].position) + o;
      const quat_t q = (placed ? def->lights[j].rotation : quarter_turn_quats[j]) * turn;
      if (prop_count >= segment_prop_handles) {
        logger.warning("Cross edge %d: the slot holds %d props; no more traffic lights", index,
                       segment_prop_handles);
        break;
      }
      seg_light_instance_t* instance =
          server->add_traffic_light(at, q, j >= 2, light, n == 3 && j == 0);
      // A light the slot cannot hold is removed at once, or the server would keep an instance that
      // this slot has no handle for.
      if (instance && !hold_prop(instance)) server->remove_traffic_light(instance);
    }
  }

  if (edge.kind == map_edge_fork && shipper != -1 && def->dock_count >= 1)
    announce_dock(controller, edge);
  return true;
}
