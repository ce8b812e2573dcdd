// The road bands and markers of the area map.
#include "screens/map/area_map_roads.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
// Turns the edges of the road map that meet a box into flat quads and point markers.
// area_map_build_roads empties the marker list, walks the spatial index down to the leaves,
// empties the chunk list and passes each edge id to a road_builder_t. Its build_edge drops
// unwanted edges, lists the markers and picks the shape of the band, and quad is where vertices
// and indices get written. The builder keeps references to the caller's source and lists, so it
// must not outlive the call. Running out of memory loses single markers or quads, not the whole
// build.
constexpr eng::log_t logger{"ui.comp.area_map"};

constexpr int32_t edge_kind_hidden_first = 5;  // kinds 5 and 6 are not drawn on the map
constexpr int32_t edge_kind_hidden_last = 6;
constexpr int32_t edge_field_dealer = 7;  // a prefab's dealer number
// A trader marker's sideways x offset shorter than trader_side_min is replaced by trader_side with
// its sign kept: 3000 becomes 8000, while 7500 stays.
constexpr float trader_side_min = 7000.0f;
constexpr float trader_side = 8000.0f;
// Fuel moves by this towards -x and service towards +x, so a pair at one node ends up 40000 apart.
constexpr float service_pair_shift = 20000.0f;

vec_t flat(const vec_t& p) { return {p.x, 0.0f, p.z}; }
// d x up for the up vector (0, 1, 0).
vec_t side_of(const vec_t& d) { return {-d.z, 0.0f, d.x}; }
// Points that coincide on the ground give a zero vector instead of a division by zero; a quad
// built from it has no width.
vec_t flat_direction(const vec_t& from, const vec_t& to) {
  const float dx = to.x - from.x, dz = to.z - from.z;
  const float len = std::sqrt(dx * dx + dz * dz);
  return len > 0.0f ? vec_t{dx / len, 0.0f, dz / len} : vec_t{0.0f, 0.0f, 0.0f};
}
bool city_holds(const seg_city_rect_t& c, const vec_t& p) {
  return p.x >= c.min_x && p.x <= c.max_x && p.z >= c.min_z && p.z <= c.max_z;
}

// The build of one call: the source, the mode and the lists.
class road_builder_t {
 public:
  road_builder_t(area_map_source_t& source, bool close_up, area_map_lists_t& lists,
                 float width_scale)
      : source_(source),
        map_(source.road_map()),
        close_up_(close_up),
        width_((close_up ? area_map_close_up_width : area_map_overview_width) * width_scale),
        lists_(lists) {}

  void build_edge(int32_t index);

 private:
  // Answers null without a map and for an index outside the table, -1 included; build_edge and
  // junction_bands rely on this to detect absent ends.
  const map_node_t* node(int32_t index) const {
    return map_ && index >= 0 && index < map_->nodes.count ? &map_->nodes[index] : nullptr;
  }
  uint32_t colour_of(const map_node_t& n) {
    return close_up_ ? area_map_close_up_colour : area_map_name_colour(source_, n.road_name);
  }
  void marker(const vec_t& at, int32_t kind, int32_t index = -1) {
    auto* m = static_cast<area_map_marker_t*>(lists_.markers.insert());
    if (!m) {
      logger.warning("no memory for a marker");
      return;
    }
    m->position = at;
    m->kind = kind;
    m->index = index;
  }
  void quad(const vec_t& p, const vec_t& sp, const vec_t& q, const vec_t& sq, uint32_t colour);
  void trader_marker(const map_edge_t& e, const map_node_t& a, const map_node_t& b);
  void service_markers(const map_edge_t& e, const seg_prefab_def_t& def, const vec_t& a);
  void junction_bands(int32_t index, const map_edge_t& e, const seg_prefab_def_t* def, int nodes);

  area_map_source_t& source_;
  const road_map_t* map_;
  bool close_up_;
  float width_;
  area_map_lists_t& lists_;
};

// Appends a band from p to q. sp and sq are the sideways vectors at the two ends, scaled here by
// the half-width, so the full band is twice width_ across for unit vectors.
void road_builder_t::quad(const vec_t& p, const vec_t& sp, const vec_t& q, const vec_t& sq,
                          uint32_t colour) {
  auto* c =
      lists_.chunks.tail ? static_cast<area_map_chunk_t*>(lists_.chunks.tail->data()) : nullptr;
  // Indices run out before vertices: 410 quads take 2460 indices and 1640 vertices, and the next
  // quad opens a new chunk. Only the tail chunk is tried.
  if (!c || c->vertex_count + 4 > area_map_chunk_limit ||
      c->index_count + 6 > area_map_chunk_limit) {
    // The counts of a new chunk are used as insert leaves them, so this depends on the list
    // handing out zeroed records.
    c = static_cast<area_map_chunk_t*>(lists_.chunks.insert());
    if (!c) {
      logger.warning("no memory for a road chunk");
      return;
    }
  }
  const float w = width_;
  const vec_t corners[4] = {{p.x + w * sp.x, 0.0f, p.z + w * sp.z},
                            {p.x - w * sp.x, 0.0f, p.z - w * sp.z},
                            {q.x + w * sq.x, 0.0f, q.z + w * sq.z},
                            {q.x - w * sq.x, 0.0f, q.z - w * sq.z}};
  const int32_t v = c->vertex_count;
  for (int i = 0; i < 4; ++i) {
    c->positions[v + i] = corners[i];
    // Bit 0 of the corner number picks the side of the band and bit 1 its end, so u runs across
    // the band and v along it.
    c->uvs[2 * (v + i)] = (i & 1) ? 1.0f : 0.0f;
    c->uvs[2 * (v + i) + 1] = (i & 2) ? 1.0f : 0.0f;
    c->colours[v + i] = colour;
  }
  const uint16_t b = static_cast<uint16_t>(v);
  // Two triangles that share the diagonal between corners 1 and 2 and wind the same way. The
  // indices count from the start of the chunk, whose limit keeps them within 16 bits.
  const uint16_t order[6] = {b,
                             static_cast<uint16_t>(b + 1),
                             static_cast<uint16_t>(b + 2),
                             static_cast<uint16_t>(b + 2),
                             static_cast<uint16_t>(b + 1),
                             static_cast<uint16_t>(b + 3)};
  std::memcpy(c->indices + c->index_count, order, sizeof order);
  c->index_count += 6;
  c->vertex_count += 4;
}

// Puts the marker beside the middle of the edge. For a at (0, 0) and b at (0, 10000) in x and z,
// the middle is (0, 5000) and the side vector (-5000, 0), widened to -8000; a nonzero orientation
// measures from b and puts the marker at +8000 instead.
void road_builder_t::trader_marker(const map_edge_t& e, const map_node_t& a, const map_node_t& b) {
  const int32_t trader = e.fields[map_field_shipper];
  if (trader == -1) return;
  if (trader < 0 || trader >= source_.trader_count()) return;
  const vec_t m = {(a.position.x + b.position.x) * 0.5f, 0.0f,
                   (a.position.z + b.position.z) * 0.5f};
  const vec_t& from = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags])) != 0
                          ? b.position
                          : a.position;
  const vec_t d = {m.x - from.x, 0.0f, m.z - from.z};
  // Not normalised: d is half the edge, so the offset grows with the edge's length. Only its x
  // part has a minimum, and an x of zero stays zero.
  vec_t s = side_of(d);
  if (s.x > 0.0f && s.x < trader_side_min) s.x = trader_side;
  if (s.x < 0.0f && s.x > -trader_side_min) s.x = -trader_side;
  marker({m.x + s.x, 0.0f, m.z + s.z}, area_marker_trader, trader);
}

void road_builder_t::service_markers(const map_edge_t& e, const seg_prefab_def_t& def,
                                     const vec_t& a) {
  for (const seg_service_slot_t& slot : def.services) {
    switch (slot.kind) {
      case seg_service_gas:
        marker(a, area_marker_fuel);
        break;
      case seg_service_station:
      case seg_service_truck_stop:
        marker(a, area_marker_service);
        break;
      case seg_service_dealer:
        if (source_.dealer_visited(e.fields[edge_field_dealer])) marker(a, area_marker_dealer);
        break;
      case seg_service_gas_pair:
        marker({a.x - service_pair_shift, a.y, a.z}, area_marker_fuel);
        break;
      case seg_service_station_pair:
        marker({a.x + service_pair_shift, a.y, a.z}, area_marker_service);
        break;
      default:
        break;
    }
  }
}

void road_builder_t::junction_bands(int32_t index, const map_edge_t& e, const seg_prefab_def_t* def,
                                    int nodes) {
  const int32_t n = def ? def->node_count : 0;
  // n is the divisor of the wrap below and bounds the index into e.node, so it must lie between 1
  // and 4.
  if (!def || n <= 0 || n > 4) {
    logger.warning("edge %d: no junction definition of %d nodes (%d)", index, nodes, n);
    return;
  }
  const int32_t r = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
  const map_node_t* p[4] = {};
  // The orientation turns the node order, backwards for three nodes and forwards for four. With n
  // = 3 and r = 1 the order is 2, 0, 1: the through band joins nodes 2 and 0, and node 1 is the
  // spur.
  const int32_t first = nodes == 3 ? n - r : r;
  for (int i = 0; i < nodes; ++i) {
    // The second modulo keeps k in range when first + i is negative.
    const int32_t k = ((first + i) % n + n) % n;
    p[i] = node(e.node[k]);
    if (!p[i]) {
      logger.warning("edge %d: junction node %d is not a node (%d)", index, k, e.node[k]);
      return;
    }
  }
  if (nodes == 3) {
    const vec_t p0 = flat(p[0]->position), p1 = flat(p[1]->position), p2 = flat(p[2]->position);
    const vec_t d = flat_direction(p0, p1);
    const vec_t s = side_of(d);
    quad(p0, s, p1, s, colour_of(*p[0]));
    // Projects the third node onto the line of the through band. With p0 (0, 0), p1 (10000, 0) and
    // p2 (4000, 6000), t is 4000 and the spur ends at (4000, 0). t is not clamped to the band's
    // length.
    const float t = d.x * p2.x + d.z * p2.z - (d.x * p0.x + d.z * p0.z);
    const vec_t foot = {p0.x + d.x * t, 0.0f, p0.z + d.z * t};
    const vec_t spur = side_of(flat_direction(p2, foot));
    quad(p2, spur, foot, spur, colour_of(*p[2]));
    return;
  }
  // Four nodes give two separate bands, 0 to 1 and 2 to 3 in the turned order, each coloured by
  // its own first node.
  for (int k = 0; k <= 2; k += 2) {
    const vec_t from = flat(p[k]->position), to = flat(p[k + 1]->position);
    const vec_t s = side_of(flat_direction(from, to));
    quad(from, s, to, s, colour_of(*p[k]));
  }
}

// The order matters: hazard, trader and service markers are listed before the city test, so an
// edge wholly inside a city keeps them in the overview although it gets no band and no road
// number.
void road_builder_t::build_edge(int32_t index) {
  if (!map_ || index < 0 || index >= map_->edges.count) return;
  const map_edge_t& e = map_->edges[index];
  const auto flags = static_cast<uint32_t>(e.fields[map_field_flags]);
  if (e.kind == edge_kind_hidden_first || e.kind == edge_kind_hidden_last) return;
  if (flags & map_edge_terrain_only) return;
  const map_node_t* a = node(e.node[0]);
  const map_node_t* b = node(e.node[1]);
  // A junction of one node (a depot at a road's end) has its markers but no band.
  if (!a || (!b && e.node[1] != -1)) {
    logger.warning("edge %d has no nodes %d and %d", index, e.node[0], e.node[1]);
    return;
  }
  bool hazard = false;
  // Asked for plain roads too, because the same call reports the hazard.
  const seg_prefab_def_t* def = source_.edge_def(e, hazard);
  if (hazard) marker(a->position, area_marker_hazard);
  const int nodes = e.node[2] != -1 ? (e.node[3] != -1 ? 4 : 3) : 2;

  if (close_up_ && e.kind == map_edge_fork && b) trader_marker(e, *a, *b);
  if (!close_up_ && def) service_markers(e, *def, a->position);
  if (!b) return;

  // Overview: an edge with an end in a city runs to the city's centre, or not at all.
  int crossing = 0;  // 1: A lies in the city, 2: B does
  vec_t centre{};
  if (!close_up_) {
    for (int32_t c = 0, count = source_.city_count(); c < count; ++c) {
      const seg_city_rect_t* city = source_.city(c);
      if (!city) continue;
      const bool in_a = city_holds(*city, a->position), in_b = city_holds(*city, b->position);
      if (!in_a && !in_b) continue;
      // The first city in the table that holds either end decides, and later ones are not looked
      // at.
      if (in_a && in_b) return;
      crossing = in_a ? 1 : 2;
      centre = {(city->min_x + city->max_x) * 0.5f, 0.0f, (city->min_z + city->max_z) * 0.5f};
      break;
    }
  }
  if (!crossing && (a->flags & map_node_show_name) && a->road_name != -1 &&
      source_.road_name(a->road_name))
    marker(flat(a->position), area_marker_road_number, a->road_name);

  // Junction bands keep their full shape even when crossing is set; only two-node edges are
  // redirected to the city's centre.
  if (nodes != 2) {
    junction_bands(index, e, def, nodes);
    return;
  }
  const uint32_t colour = colour_of(*a);
  const vec_t pa = flat(a->position), pb = flat(b->position);
  const vec_t sa = side_of(a->direction);
  // This band runs from B back to the centre, against the edge, so A's side vector is negated to
  // keep the same side of the band on the same hand.
  if (crossing == 1) {
    const vec_t back = {-sa.x, 0.0f, -sa.z};
    quad(pb, back, centre, back, colour);
  } else if (crossing == 2) {
    quad(pa, sa, centre, sa, colour);
  } else if (e.kind == map_edge_city_road || e.kind == map_edge_road) {
    // Each end uses its own node's direction, so two roads that meet at a node share the same
    // corners there and the bend has no gap.
    quad(pa, sa, pb, side_of(b->direction), colour);
  } else {
    const vec_t s = side_of(flat_direction(pa, pb));
    quad(pa, s, pb, s, colour);
  }
}

}  // namespace

area_map_lists_t::area_map_lists_t() {
  // Each pool's record size covers the list's node header as well as the payload.
  chunk_pool.set_pars(sizeof(vdatalist_t::node_t) + sizeof(area_map_chunk_t), 1);
  marker_pool.set_pars(sizeof(vdatalist_t::node_t) + sizeof(area_map_marker_t), 8);
  leaf_pool.set_pars(sizeof(vptrlist_t::node_t), 16);
  chunks.set_pool(sizeof(area_map_chunk_t), &chunk_pool);
  markers.set_pool(sizeof(area_map_marker_t), &marker_pool);
}

// Empties the lists while their pools still exist, since members are destroyed only after this
// body.
area_map_lists_t::~area_map_lists_t() { clear(); }

// The leaf list needs no fixing, as it lives only within one build.
void area_map_lists_t::moved(ptrdiff_t delta) {
  chunks.move_pool(delta);
  markers.move_pool(delta);
}

void area_map_lists_t::clear() {
  chunks.clear();
  markers.clear();
}

// Only the first letter is tested; an empty name still counts as named.
uint32_t area_map_name_colour(area_map_source_t& source, int32_t road_name) {
  const char* name = road_name == -1 ? nullptr : source.road_name(road_name);
  if (!name) return area_map_unnamed_colour;
  return name[0] == 'I' ? area_map_highway_colour : area_map_named_colour;
}

int area_map_build_roads(area_map_source_t& source, const map_bounds_t& box, bool close_up,
                         area_map_lists_t& lists, float width_scale) {
  lists.markers.clear();
  // The leaves that meet the box, first child before second.
  vptrlist_t leaves(&lists.leaf_pool);
  const aabb_node_t* stack[64];
  int depth = 0;
  if (const aabb_node_t* root = source.index_root()) stack[depth++] = root;
  while (depth > 0) {
    const aabb_node_t* n = stack[--depth];
    if (!map_bounds_overlap(*n, box)) continue;
    if (n->is_leaf()) {
      leaves.insert(const_cast<aabb_node_t*>(n));
      continue;
    }
    // Each inner node takes one entry off and puts two on, so the stack grows by one a level.
    // Where two more would not fit, that subtree is left out and the walk goes on.
    if (depth + 2 > static_cast<int>(std::size(stack))) {
      logger.warning("the spatial index is deeper than %d levels", depth);
      continue;
    }
    // The right child goes on first so that the left one comes off first.
    stack[depth++] = n->right_child();
    stack[depth++] = n->left_child();
  }
  lists.chunks.clear();
  road_builder_t builder(source, close_up, lists, width_scale);
  int built = 0;
  for (vptrlist_t::node_t* l = leaves.head; l; l = l->next) {
    const auto* leaf = static_cast<const aabb_node_t*>(l->data);
    const uint32_t* ids = leaf->leaf_ids();
    for (uint16_t i = 0, count = leaf->leaf_count(); i < count; ++i) {
      // Ids from this limit up are not edge indices; they are neither built nor counted.
      if (ids[i] >= area_map_first_free_item) continue;
      builder.build_edge(static_cast<int32_t>(ids[i]));
      // Counts edges handed over, including those build_edge turns away.
      ++built;
    }
  }
  leaves.clear();
  return built;
}

// lo must not exceed hi in x or z: the straight axes sort the corners, but the diagonal ones do
// not. For lo (0, 0, 0) and hi (100, 0, 60), the x + z axis spans 0 to 80 and the x - z axis -30
// to 50.
map_bounds_t area_map_box(const vec_t& lo, const vec_t& hi) {
  map_bounds_t b;
  const vec_t l = {lo.x * 0.5f, lo.y * 0.5f, lo.z * 0.5f};
  const vec_t h = {hi.x * 0.5f, hi.y * 0.5f, hi.z * 0.5f};
  b.min[map_axis_x] = std::fmin(lo.x, hi.x);
  b.max[map_axis_x] = std::fmax(lo.x, hi.x);
  b.min[map_axis_y] = std::fmin(lo.y, hi.y);
  b.max[map_axis_y] = std::fmax(lo.y, hi.y);
  b.min[map_axis_z] = std::fmin(lo.z, hi.z);
  b.max[map_axis_z] = std::fmax(lo.z, hi.z);
  b.min[map_axis_xpz] = l.x + l.z;
  b.max[map_axis_xpz] = h.x + h.z;
  b.min[map_axis_xmz] = l.x - h.z;
  b.max[map_axis_xmz] = h.x - l.z;
  return b;
}
