/*
 * Keeps the holder and light of each semaphore and switches the lights of lit crosses in groups.
 * light_groups_t::add turns a cross's lanes into semaphore numbers once and leaves the group's
 * number in the edge; of_edge follows that number back. apply_phase then writes lights into the
 * table through the stored numbers, so a group must be added before a phase can reach its cross.
 * The holders stored by reserve feed back into this: while one of a junction's semaphores is held,
 * its lanes stay at stop.
 */
#include "road/game_ctrl/semaphores.h"

#include <cstring>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/map_file.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};
}  // namespace

semaphore_t* semaphore_table_t::find(int32_t index) const {
  if (index == -1 || index < -1 || index >= count || !entries) {
    if (index == -1)
      logger.error("Wrong semaphore index");
    else
      logger.error("Wrong semaphore index %d of %d", index, count);
    return nullptr;
  }
  return &entries[index];
}

// For a bad index the stop point is left untouched, so the caller's vector must already hold
// something usable.
int32_t semaphore_table_t::get(int32_t index, vec_t& stop) const {
  const semaphore_t* s = find(index);
  if (!s) return semaphore_free;
  stop = s->stop;
  return s->holder;
}

// The new holder replaces the old one without a check; a caller that cares who holds the semaphore
// asks get first.
uint32_t semaphore_table_t::reserve(int32_t index, int32_t holder, float& wait) const {
  semaphore_t* s = find(index);
  if (!s) return 0;
  s->holder = holder;
  wait = s->wait;
  uint32_t bits;
  // Copies the bit pattern and does not convert the number: a wait of 1.0 answers 0x3F800000,
  // while 0.0 answers 0, the same as a bad index.
  std::memcpy(&bits, &s->wait, sizeof bits);
  return bits;
}

int32_t semaphore_table_t::get_light(int32_t index) const {
  const semaphore_t* s = find(index);
  // 0 is neither semaphore_go nor semaphore_stop, so a caller can tell a bad index from a real
  // light.
  return s ? s->light : 0;
}

semaphore_t* semaphore_table_alloc(int32_t count) {
  if (count == 0) return nullptr;
  // Tested before the cast to size_t, which would turn a negative count into a huge size.
  if (count < 0) {
    logger.error("Semaphore table of %d entries refused", count);
    return nullptr;
  }
  void* block = eng::mem_sys_alloc(sizeof(semaphore_t) * static_cast<size_t>(count));
  if (!block) {
    logger.error("No memory for %d semaphores", count);
    return nullptr;
  }
  auto* entries = static_cast<semaphore_t*>(block);
  // The block is raw memory; constructing each entry in place gives it its unset holder and go
  // light.
  for (int32_t i = 0; i < count; ++i) new (&entries[i]) semaphore_t;
  return entries;
}

traffic_light_group_t* light_groups_t::of_edge(const road_map_t& map, int32_t edge) {
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  const int32_t ref = map.edges[edge].noise_row;
  if (ref <= 0 || ref > static_cast<int32_t>(groups_.size())) return nullptr;
  traffic_light_group_t& g = groups_[static_cast<size_t>(ref - 1)];
  // A reference can outlive its group or point at a reused slot, so the group must name the same
  // edge. The pointer is good only until add grows the vector or clear empties it.
  return g.edge == edge ? &g : nullptr;
}

traffic_light_group_t* light_groups_t::add(road_map_t& map, int32_t edge,
                                           const seg_prefab_def_t* def) {
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  map_edge_t& e = map.edges[edge];
  if (e.kind != map_edge_cross || !e.fields[map_field_use_lights] || of_edge(map, edge) || !def)
    return nullptr;
  // The node count is the divisor of the approach calculation below.
  if (def->node_count <= 0) return nullptr;
  // Freed slots are reused before the vector grows.
  size_t slot = 0;
  while (slot < groups_.size() && groups_[slot].edge != -1) ++slot;
  if (slot == groups_.size()) groups_.emplace_back();
  traffic_light_group_t& g = groups_[slot];
  // 0 can be a real semaphore number, so lanes that get none must read -1, also in a reused slot.
  for (int32_t& s : g.semaphores) s = -1;
  g.skip = 0;
  g.edge = edge;
  const int32_t origin = e.fields[map_field_origin];
  const int32_t n = def->node_count;
  for (int32_t i = 0; i < n && i < 4; ++i) {
    for (int32_t j = 0; j < seg_prefab_lanes; ++j) {
      const int32_t* curves = seg_server_t::get_lane_curves(*def, i, j, origin);
      // Turns the template's node by the edge's origin. With 4 nodes and origin 1, node 3 becomes
      // approach 0; with 3 nodes and origin -1, node 0 gives -1, which the next line lifts to 2.
      int32_t approach = (i + origin) % n;
      if (approach < 0) approach += n;
      if (approach > 3) continue;
      // The lane's first curve picks its semaphore: with the edge's base at 40, curve 3 gives 43.
      g.semaphores[4 * approach + j] = curves && curves[0] != -1 ? e.semaphore + curves[0] : -1;
    }
  }
  e.noise_row = static_cast<int32_t>(slot) + 1;
  return &g;
}

void light_groups_t::remove(road_map_t& map, int32_t edge) {
  traffic_light_group_t* g = of_edge(map, edge);
  if (!g) return;
  // The slot is marked unused and not erased, because erasing would shift the group numbers other
  // edges hold.
  g->edge = -1;
  map.edges[edge].noise_row = 0;
}

int32_t light_groups_t::live_count() const {
  int32_t n = 0;
  for (const auto& g : groups_) n += g.edge != -1;
  return n;
}

// Lanes that a mask opens: per approach, a bit per lane.
static void opened_lanes(uint8_t mask, int32_t nodes, uint8_t lanes[4]) {
  // Bit l stands for lane l: 0x0E opens lanes 1 to 3, 0x01 lane 0 alone. With three nodes,
  // approach 0 gets lane 0 together with its other lanes under 0x20, not under 0x80. Any other
  // mask opens nothing.
  lanes[0] = lanes[1] = lanes[2] = lanes[3] = 0;
  switch (mask) {
    case 0x02:
      lanes[2] = lanes[3] = 0x0E;
      break;
    case 0x08:
      lanes[2] = lanes[3] = 0x01;
      break;
    case 0x20:
      lanes[0] = nodes == 3 ? 0x0F : 0x0E;
      lanes[1] = 0x0E;
      break;
    case 0x80:
      lanes[1] = 0x01;
      if (nodes != 3) lanes[0] = 0x01;
      break;
    default:
      break;
  }
}

void light_groups_t::apply_phase(uint8_t mask, const road_map_t& map,
                                 const semaphore_table_t& table, junction_def_fn def_of,
                                 void* user) const {
  for (const traffic_light_group_t& g : groups_) {
    if (g.edge < 0 || g.skip || g.edge >= map.edges.count) continue;
    // Stopping comes before the checks below, so a group without a template or with a held
    // semaphore ends the call at stop.
    for (int32_t s : g.semaphores)
      if (s >= 0 && s < table.count) table.entries[s].light = semaphore_stop;
    const seg_prefab_def_t* def = def_of ? def_of(user, g.edge) : nullptr;
    if (!def) continue;
    const int32_t base = map.edges[g.edge].semaphore;
    bool held = false;
    for (int32_t s = base; s <= base + def->curve_count + 15 && !held; ++s) {
      if (s < 0 || s >= table.count) continue;
      const int32_t holder = table.entries[s].holder;
      // An entry that was never set up does not count as held, or it would block its junction for
      // good.
      held = holder != semaphore_free && holder != semaphore_unset;
    }
    if (held) continue;
    uint8_t lanes[4];
    opened_lanes(mask, def->node_count, lanes);
    for (int a = 0; a < 4; ++a)
      for (int l = 0; l < 4; ++l) {
        const int32_t s = g.semaphores[4 * a + l];
        if ((lanes[a] >> l & 1) && s >= 0 && s < table.count) table.entries[s].light = semaphore_go;
      }
  }
}
