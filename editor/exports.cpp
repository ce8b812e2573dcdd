// The two files a save writes beside the map for the economy: the AI data file ("<map>.aid", the
// loading docks with their parking places) and the route table ("<map>.rte", the fewest-edge
// route between every two docks). Both are built in memory first; a map that does not fit a
// format is refused with a message naming the limit and the edge.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/edit_ctrl.h"
#include "engine/byte_io.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

constexpr int32_t ai_data_version = 2;
constexpr int32_t ai_places = 8;
constexpr int32_t ai_docks_max = 256;
constexpr int16_t route_version = 1;
constexpr int32_t route_docks_max = 100;
constexpr int32_t route_edges_max = 1000;
constexpr int32_t route_value_max = 32767;
constexpr uint16_t route_end = 0xFFFF;
constexpr uint16_t unreached = 0xFFFF;

// A real rotation has unit length, so an all-zero quaternion is free to mark the dock's entry
// point among its parking places.
bool is_entry(const quat_t& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f; }

// Quarter turns about the vertical axis by orientation (1: 90, 2: 180, 3: -90 degrees).
constexpr float turn_degrees[4] = {0.0f, 90.0f, 180.0f, -90.0f};

}  // namespace

// The result counts every dock found, even those past `room` that were not stored, so a caller can
// tell that its array was too small. Docks come out in ascending edge order, and that position is
// the dock index both files use; changing the order or the filter here changes both formats
// together.
int32_t edit_ctrl_e::find_loading_docks(edit_dock_t* docks, int32_t room, bool log) {
  int32_t k = 0;
  for (int32_t e = 0; e < map.edges.count; ++e) {
    const map_edge_t& edge = map.edges[e];
    // A fork without a shipper is an ordinary junction or prefab, not a dock.
    if (edge.kind != map_edge_fork || edge.fields[map_field_shipper] == -1) continue;
    const seg_prefab_def_t* def = get_edge_def(edge, 0);
    if (!def || def->dock_count < 1 || !def->docks) {
      if (log) logger.message("No spawn points for loading dock %d", e);
      continue;
    }
    if (log) logger.message("Found loading dock %d - edge_id %d", k, e);
    if (k < room) docks[k] = {e, def};
    ++k;
  }
  if (log) logger.message("This map has %d loading docks", k);
  return k;
}

// Each dock becomes a record of fixed layout: edge, number of places, eight positions, eight
// rotations, entry and shipper, with zeroed gaps between. A refusal found after the header has
// been started clears `out` again, so the caller gets a whole file or an empty buffer.
bool edit_ctrl_e::build_ai_data(std::vector<uint8_t>& out, char* refusal, size_t room) {
  out.clear();
  // No edge yields more than one dock, so this array cannot overflow; the extra element keeps it
  // non-empty on a map without edges.
  std::vector<edit_dock_t> docks(static_cast<size_t>(map.edges.count) + 1);
  const int32_t n = find_loading_docks(docks.data(), static_cast<int32_t>(docks.size()), false);
  if (n > ai_docks_max) {
    std::snprintf(refusal, room, "The map has %d loading docks; the AI data holds %d (edge %d)", n,
                  ai_docks_max, docks[ai_docks_max].edge);
    return false;
  }
  byte_writer_t w{out};
  w.i32(ai_data_version);
  w.i32(n);
  for (int32_t k = 0; k < n; ++k) {
    const edit_dock_t& dock = docks[static_cast<size_t>(k)];
    const map_edge_t& edge = map.edges[dock.edge];
    const seg_prefab_def_t& def = *dock.def;
    const int32_t o = map_edge_orientation(static_cast<uint32_t>(edge.fields[map_field_flags]));
    vec_t origin{0, 0, 0};
    if (valid_node(edge.node[0]) && def.node_count > 0 && def.nodes) {
      const int32_t a = edge.fields[map_field_origin];
      if (a < 0 || a >= def.node_count) {
        std::snprintf(refusal, room, "Loading dock edge %d names node %d of its %d", dock.edge, a,
                      def.node_count);
        out.clear();
        return false;
      }
      // The prefab's node `a` must land on the edge's first map node, which fixes where the
      // prefab's own origin lies. With orientation 0, a map node at (1000, 0, 500) and a prefab
      // node at (200, 0, 0) give the origin (800, 0, 500), and a place at (50, 0, 0) then lands at
      // (850, 0, 500). The node is turned before the subtraction because the places are turned the
      // same way below.
      vec_t turned;
      rotate_by_orientation(def.nodes[a].position, turned, o);
      origin = map.nodes[edge.node[0]].position - turned;
    } else {
      std::snprintf(refusal, room, "Loading dock edge %d has no anchor node", dock.edge);
      out.clear();
      return false;
    }
    vec_t places[ai_places]{};
    quat_t rotations[ai_places];
    // All eight rotations are written whatever the number of places, so the unused ones need a
    // defined value.
    std::memset(static_cast<void*>(rotations), 0, sizeof rotations);
    vec_t entry{0, 0, 0};
    int32_t p = 0, entries = 0;
    quat_t turn;
    turn.set(vec_t{0, 1, 0}, turn_degrees[o]);
    for (int32_t j = 0; j < def.dock_count; ++j) {
      const seg_prefab_locator_t& spawn = def.docks[j];
      vec_t world;
      rotate_by_orientation(spawn.position, world, o);
      world = world + origin;
      // The entry point takes no place slot and is not counted in `p`. Without one, the record
      // carries (0, 0, 0) as its entry.
      if (is_entry(spawn.rotation)) {
        if (++entries > 1) {
          std::snprintf(refusal, room, "Loading dock edge %d has a second entry point", dock.edge);
          out.clear();
          return false;
        }
        entry = world;
        continue;
      }
      if (p >= ai_places) {
        std::snprintf(refusal, room, "Loading dock edge %d has more than %d places", dock.edge,
                      ai_places);
        out.clear();
        return false;
      }
      places[p] = world;
      // Orientation 0 stores the locator's rotation unchanged; the others combine it with the same
      // quarter turn that moved the position.
      rotations[p] = o == 0 ? spawn.rotation : spawn.rotation * turn;
      ++p;
    }
    w.i32(dock.edge);
    w.i32(p);
    w.zero(32);
    for (const vec_t& v : places) map_io_vec(w, v);
    for (const quat_t& q : rotations) {
      w.f32(q.x);
      w.f32(q.y);
      w.f32(q.z);
      w.f32(q.w);
    }
    w.zero(32);
    map_io_vec(w, entry);
    w.i32(edge.fields[map_field_shipper]);
  }
  return true;
}

// On return `prev` holds, for each reached edge, the edge before it on the way from `source`; it
// stays -1 for the source and for edges that cannot be reached. Two edges are neighbours when they
// share a node, and all node slots of an edge are followed, so a fork joins all its arms.
void edit_ctrl_e::route_search(int32_t source, std::vector<int32_t>& prev) const {
  // Fewest edges from the source, settled level by level in ascending edge order: the same
  // predecessors as settling the nearest open edge with ties to the lowest index.
  const int32_t count = map.edges.count;
  std::vector<uint16_t> dist(static_cast<size_t>(count), unreached);
  prev.assign(static_cast<size_t>(count), -1);
  std::vector<int32_t> level{source}, next;
  dist[static_cast<size_t>(source)] = 0;
  while (!level.empty()) {
    next.clear();
    for (int32_t u : level) {
      const uint16_t step = static_cast<uint16_t>(dist[static_cast<size_t>(u)] + 1);
      for (int32_t n : map.edges[u].node) {
        if (!valid_node(n)) continue;
        for (int32_t f : {map.nodes[n].forward_edge, map.nodes[n].back_edge}) {
          // An edge already settled at this distance or nearer keeps its first predecessor. As a
          // level is worked through in ascending order, that is the lowest-numbered one, and the
          // same map gives the same table each time.
          if (f < 0 || f >= count || dist[static_cast<size_t>(f)] <= step) continue;
          dist[static_cast<size_t>(f)] = step;
          prev[static_cast<size_t>(f)] = u;
          next.push_back(f);
        }
      }
    }
    // The next level must be sorted before it is expanded, or ties would fall to discovery order
    // instead of the lowest edge.
    std::sort(next.begin(), next.end());
    level.swap(next);
  }
}

// `out` is filled after all routes have passed their checks, so any refusal leaves it empty.
// `disconnected`, when given, separates docks with no road between them from a map that exceeds a
// limit of the format.
bool edit_ctrl_e::build_route_table(std::vector<uint8_t>& out, char* refusal, size_t room,
                                    bool* disconnected) {
  out.clear();
  if (disconnected) *disconnected = false;
  std::vector<edit_dock_t> docks(static_cast<size_t>(map.edges.count) + 1);
  const int32_t n = find_loading_docks(docks.data(), static_cast<int32_t>(docks.size()), true);
  if (n > route_docks_max) {
    std::snprintf(refusal, room, "The map has %d loading docks; the route table holds %d (edge %d)",
                  n, route_docks_max, docks[route_docks_max].edge);
    return false;
  }
  // Blocks in the order a ascending, b ascending; their offsets follow from the table's size.
  std::vector<uint32_t> table(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
  std::vector<uint8_t> body;
  byte_writer_t body_out{body};
  std::vector<int32_t> prev, edges, metres;
  // The first block follows two 16-bit header words, n * n offsets of 4 bytes and two end words: 8
  // + 4 * n * n bytes, or 44 for three docks. Any change to the header or the trailer below must
  // change this sum too.
  uint32_t at = 8 + 4 * static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  int32_t longest = 0;
  double overall = 0.0;
  for (int32_t a = 0; a < n; ++a) {
    logger.message("Looking for route from %d to all places in map", a);
    const int32_t source = docks[static_cast<size_t>(a)].edge;
    route_search(source, prev);
    // Each pair is stored once, with a < b. The other table cells stay 0, which cannot be mistaken
    // for an offset because the first block starts at 8 or later.
    for (int32_t b = a + 1; b < n; ++b) {
      const int32_t target = docks[static_cast<size_t>(b)].edge;
      edges.assign(1, target);
      metres.assign(1, 0);
      int32_t total = 0;
      // The predecessors lead from the target back to the source, so the lists run from dock b to
      // dock a, both included. The target's entry is 0 m and its own length is not counted. If the
      // next edges measure 12345 and 5000 cm, the metre list becomes 0, 123, 173.
      for (int32_t cur = target; cur != source;) {
        cur = prev[static_cast<size_t>(cur)];
        if (cur == -1) {
          logger.error("This map has 2 independent components - probably disconected!!");
          std::snprintf(refusal, room, "Loading docks of edges %d and %d are not connected", source,
                        target);
          if (disconnected) *disconnected = true;
          return false;
        }
        total = static_cast<int32_t>(static_cast<double>(total) + map.edges[cur].length);
        const auto run = static_cast<int32_t>(static_cast<double>(total) * 0.01);
        // Both numbers are written as 16-bit words, and this cap also keeps them apart from
        // route_end, which closes the block.
        if (cur > route_value_max || run > route_value_max) {
          std::snprintf(refusal, room,
                        "The route from dock edge %d to %d passes edge %d at %d m; the route "
                        "table holds %d",
                        source, target, cur, run, route_value_max);
          return false;
        }
        edges.push_back(cur);
        metres.push_back(run);
        if (static_cast<int32_t>(edges.size()) > route_edges_max) {
          std::snprintf(refusal, room,
                        "The route from dock edge %d to %d is longer than %d edges (edge %d)",
                        source, target, route_edges_max, cur);
          return false;
        }
      }
      // The loop checks the edges it steps to, which leaves out the target it started from.
      if (target > route_value_max) {
        std::snprintf(refusal, room, "Loading dock edge %d lies above edge %d of the route table",
                      target, route_value_max);
        return false;
      }
      const auto length = static_cast<int32_t>(edges.size());
      table[static_cast<size_t>(a) * static_cast<size_t>(n) + static_cast<size_t>(b)] = at;
      body_out.u16(static_cast<uint16_t>(length));
      body_out.i32(static_cast<int32_t>(static_cast<double>(total) * 0.01));
      for (int32_t e : edges) body_out.u16(static_cast<uint16_t>(e));
      for (int32_t m : metres) body_out.u16(static_cast<uint16_t>(m));
      body_out.u16(route_end);
      // A block takes 2 bytes of count, 4 of total length, 2 per edge, 2 per metre value and 2 for
      // the end word. A route of three edges therefore occupies 20 bytes, and this must match the
      // writes above or later offsets point into the wrong block.
      at += 4 * static_cast<uint32_t>(length) + 8;
      longest = std::max(longest, length);
      overall += 4.0 * length + 2.0;
    }
  }
  logger.message("Max route len = %d, overall len = %f MB", longest, overall / 1048576.0);
  byte_writer_t w{out};
  w.u16(static_cast<uint16_t>(route_version));
  w.u16(static_cast<uint16_t>(n));
  for (uint32_t v : table) w.u32(v);
  w.u16(route_end);
  w.u16(route_end);
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

// `ext` comes without its dot. A dot counts only after the last '/', so "/maps/town.mbd" with
// "aid" gives "/maps/town.aid", while "/maps/v1.2/town" keeps its folder and becomes
// "/maps/v1.2/town.aid". False means a missing path or a result that did not fit; in the latter
// case `out` holds a cut-off name.
bool edit_replace_extension(char* out, size_t room, const char* path, const char* ext) {
  if (!path || room == 0) return false;
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  const size_t stem =
      dot && (!slash || dot > slash) ? static_cast<size_t>(dot - path) : std::strlen(path);
  const int length = std::snprintf(out, room, "%.*s.%s", static_cast<int>(stem), path, ext);
  return length >= 0 && static_cast<size_t>(length) < room;
}
