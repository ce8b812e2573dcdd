/*
 * Keeps the derived data of misc items in step with their points. A point is changed through
 * move_misc_point, which raise_misc_item also uses after adding its step; it writes the point and
 * then has misc_item_geometry rebuild bounds, cut lines, segment values and tangents from it.
 * misc_point_count decides how many points count for a type, so the range checks and the bounds
 * agree. The spatial index is rebuilt last, and just for final positions, since it has to see the
 * finished bounds.
 */
#include "editor/misc_items.h"

#include <algorithm>
#include <cmath>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

constexpr int curve_pieces = 300;

// A zero vector comes back as zero instead of being divided by its length, so callers may pass the
// difference of coincident points.
vec_t unit(const vec_t& v) {
  const float l = vec_len(v);
  return l > 0.0f ? vec_t{v.x / l, v.y / l, v.z / l} : vec_t{0, 0, 0};
}

// Each line is stored as (a, b, c) for a*x + b*z + c. For points (0,0,0) and (100,0,0), vector[0]
// is (0,1,0), zero along the line through both; vector[1] is (1,0,0), zero at the first point;
// vector[2] is (-1,0,100), zero at the second. The last two are both positive between the points.
void cut_lines(map_misc_item_t& item) {
  const vec_t& p0 = item.point[0];
  const vec_t& p1 = item.point[1];
  const vec_t d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const vec_t n = unit(vec_t{-d.z, 0.0f, d.x});
  const vec_t u = unit(d);
  // Points that differ in height alone have no horizontal direction, so no line can be built from
  // them.
  if (vec_len(vec_t{-d.z, 0.0f, d.x}) <= 0.0f) {
    logger.warning("cut plane: its two points lie on one vertical; lines kept");
    return;
  }
  item.vector[0] = {n.x, n.z, -(n.x * p0.x + n.z * p0.z)};
  item.vector[1] = {u.x, u.z, -(u.x * p0.x + u.z * p0.z)};
  item.vector[2] = {-u.x, -u.z, u.x * p1.x + u.z * p1.z};
}

float chord_length(const map_misc_item_t& item, int32_t j) {
  return vec_dist(item.point[j], item.point[j - 1]);
}

void mover_values(map_misc_item_t& item, uint32_t speed) {
  const int32_t n = misc_point_count(item);
  for (int32_t j = 1; j < n; ++j) {
    const float l = chord_length(item, j);
    // Written as a negated comparison so that a NaN length is caught along with zero, before the
    // division.
    if (!(l > 0.0f)) {
      logger.warning("mover: points %d and %d coincide; segment value 0", j - 1, j);
      item.value[j - 1] = 0;
      continue;
    }
    const double v = static_cast<double>(speed) / static_cast<double>(l) * 1000000.0;
    // Capped because converting an out-of-range double to int32_t is undefined: speed 50 over
    // length 1000 gives 50000, but 65535 over 10 would give 6553500000.
    item.value[j - 1] = v < 2147483647.0 ? static_cast<int32_t>(v) : 2147483647;
  }
  if (!(item.flags & map_mover_use_curve)) return;
  // Tangents are summed below, so what an earlier call left must go first.
  for (vec_t& t : item.vector) t = {0, 0, 0};
  for (int32_t i = 0; i + 1 < n; ++i) {
    const vec_t s =
        unit(vec_t{item.point[i + 1].x - item.point[i].x, item.point[i + 1].y - item.point[i].y,
                   item.point[i + 1].z - item.point[i].z});
    // Each segment adds its unit direction to both of its ends. An inner point thus gets the sum
    // of its two neighbours' directions, whatever their lengths: (1,0,0) and (0,0,1) normalise to
    // about (0.71,0,0.71). The end points keep the direction of their single segment.
    for (int32_t e : {i, i + 1})
      item.vector[e] = {item.vector[e].x + s.x, item.vector[e].y + s.y, item.vector[e].z + s.z};
  }
  for (int32_t i = 0; i < n; ++i) item.vector[i] = unit(item.vector[i]);
  for (int32_t j = 1; j < n; ++j) {
    if (!(chord_length(item, j) > 0.0f)) continue;  // coincident points: value 0, logged above
    float length = 1.0f;
    vec_t previous = item.point[j - 1];
    float t = 0.0f;
    for (int piece = 0; piece < curve_pieces; ++piece) {
      t += 1.0f / curve_pieces;
      vec_t p{}, tangent{};
      smooth_curve(item.point[j - 1], item.vector[j - 1], item.point[j], item.vector[j - 1], t, p,
                   tangent);
      length += vec_dist(p, previous);
      previous = p;
    }
    // For a curved mover the summed chord length replaces the value computed from the speed above.
    item.value[j - 1] = static_cast<int32_t>(std::lround(length));
  }
}

}  // namespace

void edit_grow_bounds(map_bounds_t& b, const vec_t& p) {
  // The two halved diagonals trim the corners of the x/z box. Point (10,0,4) gives 10, 0, 4, 7 and
  // 3.
  const float axes[map_axis_count] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
  for (int k = 0; k < map_axis_count; ++k) {
    b.min[k] = std::min(b.min[k], axes[k]);
    b.max[k] = std::max(b.max[k], axes[k]);
  }
}

bool misc_is_station(int32_t type) {
  // The range test relies on the enumerators from gas station to scales staying contiguous;
  // map_misc_station lies outside and is tested by itself.
  return (type >= map_misc_gas_station && type <= map_misc_scales) || type == map_misc_station;
}

int32_t misc_point_count(const map_misc_item_t& item) {
  switch (item.type) {
    case map_misc_sky_swap:
    case map_misc_cut_plane:
      return 2;
    case map_misc_mover:
      // The masked flag bits count segments, and there is one point more than segments: 2 segments
      // mean 3 points.
      return static_cast<int32_t>(item.flags & map_mover_segments_mask) + 1;
    default:
      return 1;
  }
}

void misc_item_geometry(map_misc_item_t& item, uint32_t speed) {
  // Starts afresh, so bounds can shrink when a point moves inwards.
  item.bounds = map_bounds_t{};
  if (item.type == map_misc_cut_plane) cut_lines(item);
  if (item.type == map_misc_mover) mover_values(item, speed);
  if (item.type == map_misc_no_weather) {
    const vec_t& p = item.point[0];
    // For this type model and look hold the half extents along x and z, and the bounds get no
    // margin.
    const auto w = static_cast<float>(item.model);
    const auto h = static_cast<float>(item.look);
    edit_grow_bounds(item.bounds, p);
    edit_grow_bounds(item.bounds, vec_t{p.x - w, p.y, p.z - h});
    edit_grow_bounds(item.bounds, vec_t{p.x + w, p.y, p.z + h});
    return;
  }
  const int32_t n = misc_point_count(item);
  for (int32_t i = 0; i < n; ++i) edit_grow_bounds(item.bounds, item.point[i]);
  const float margin = item.type == map_misc_sky_swap    ? misc_margin_sky_swap
                       : item.type == map_misc_cut_plane ? misc_margin_cut_plane
                                                         : misc_margin_point;
  for (int k = 0; k < map_axis_count; ++k) {
    // Without the margin a one-point item would have a slab of no thickness; 300 each way makes it
    // 600 wide on each axis.
    item.bounds.min[k] -= margin;
    item.bounds.max[k] += margin;
  }
}

float ground_height_near(const edit_ctrl_e& ctrl, float x, float z) {
  float result = 0.0f;
  float best = 1e13f;
  for (int32_t s = 0; s < ctrl.visual_slot_count; ++s) {
    const int32_t e = ctrl.visual_slots[s].item;
    if (!ctrl.valid_edge(e)) continue;
    const int32_t n = ctrl.map.edges[e].node[0];
    if (!ctrl.valid_node(n)) continue;
    const vec_t& p = ctrl.map.nodes[n].position;
    const float d2 = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
    if (d2 < best) {
      best = d2;
      result = p.y + 200.0f;
    }
    // 4000000 is 2000 squared. The first node this close is also the best so far, because every
    // earlier one was farther, so stopping here leaves the result consistent.
    if (d2 < 4000000.0f) break;
  }
  return result;
}

void move_misc_point(edit_ctrl_e& ctrl, int32_t item, int32_t k, const vec_t& position,
                     bool final_position) {
  if (item < 0 || item >= ctrl.map.misc_items.count) {
    logger.warning("move_misc_point: no misc item %d", item);
    return;
  }
  map_misc_item_t& record = ctrl.map.misc_items[item];
  if (k < 0 || k >= misc_point_count(record)) k = 0;
  vec_t& point = record.point[k];
  point = position;
  const int32_t t = record.type;
  // Mover and headquarters points are left out, which lets raise_misc_item pass a final position
  // without losing the new height.
  if (final_position && (t == map_misc_sky_swap || misc_is_station(t) || t == map_misc_cut_plane ||
                         t == map_misc_no_weather))
    point.y = ground_height_near(ctrl, point.x, point.z);
  misc_item_geometry(record, record.speed & 0xFFFFu);
  if (final_position) ctrl.build_spatial_index();
}

float raise_misc_item(edit_ctrl_e& ctrl, int32_t item, int32_t k, float step) {
  if (item < 0 || item >= ctrl.map.misc_items.count) {
    logger.warning("raise_misc_item: no misc item %d", item);
    return 0.0f;
  }
  map_misc_item_t& record = ctrl.map.misc_items[item];
  if (record.type == map_misc_headquarters) k = 0;
  if (k < 0 || k >= misc_point_count(record)) k = 0;
  // Types other than these two just report their height; a final move would put several of them
  // back on the ground anyway.
  if (record.type != map_misc_mover && record.type != map_misc_headquarters)
    return record.point[k].y;
  vec_t p = record.point[k];
  p.y += step;
  ctrl.item_height = static_cast<int32_t>(p.y);
  move_misc_point(ctrl, item, k, p, true);
  return p.y;
}
