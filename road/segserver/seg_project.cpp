// Projected polygons and the lamp ground decals.
#include "road/segserver/seg_project.h"

#include <algorithm>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/render.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {
// Cuts road triangles to a box around a street lamp's ground point and draws the result as a
// textured decal. Control runs from build_lamp_decal through build and build_at, which feeds the
// triangles of a box query to seg_project_triangle one by one; that calls the plane clipper six
// times. The free slots behind a record's vertex_count serve as the work area, and vertices count
// as stored once vertex_count has moved past them. Records come from a pool shared by live_ and
// free_, so a record pointer stays valid until clear frees the blocks.
constexpr eng::log_t logger{"segment server"};

// Small polygons are clipped on the stack; larger ones borrow a heap array.
constexpr int clip_local_points = 32;

}  // namespace

void axis_plane_intersect(const vec_t& first, const vec_t& last, int axis, float value,
                          vec_t& out) {
  const bool first_low = vec_axis(first, axis) < vec_axis(last, axis);
  const vec_t& s = first_low ? first : last;
  const vec_t& e = first_low ? last : first;
  const float sa = vec_axis(s, axis);
  const float span = vec_axis(e, axis) - sa;
  if (!(span > 0.0f)) {  // both ends on one level (or not comparable): no crossing to interpolate
    out = first;
    return;
  }
  // With ends at 2 and 10 and value 4, t is (4 - 2) / 8 = 0.25, a quarter of the way from the
  // lower end.
  const float t = (value - sa) / span;
  out = {s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t};
}

int polygon_clip_axis_plane(int axis, float value, bool keep_below, int count, vec_t* points,
                            int capacity, bool* clipped) {
  if (!points || axis < 0 || axis > 2 || count < 0 || capacity < 0) {
    logger.error("polygon clip: refused (axis %d, %d points, capacity %d)", axis, count, capacity);
    return 0;
  }
  if (count > capacity) {
    logger.error("polygon clip: %d points in an array of %d", count, capacity);
    return 0;
  }
  if (count < 3) return 0;
  // Each edge emits at most two points; a convex polygon emits at most count + 1.
  vec_t local[clip_local_points];
  std::vector<vec_t> heap;
  vec_t* out = local;
  // Up to 16 points need at most 32 slots and stay on the stack; 17 points could emit 34 and go to
  // the heap.
  if (2 * count > clip_local_points) {
    heap.resize(static_cast<size_t>(2) * static_cast<size_t>(count));
    out = heap.data();
  }
  int emitted = 0;
  bool cut = false;
  // Sides are signed: positive is kept, zero lies on the plane, negative is cut. Each corner's
  // side is carried over as the next edge's start, so it is computed once per edge.
  int side_p = vec_compare_axis(points[0], axis, value, keep_below);
  for (int i = 0; i < count; ++i) {
    const vec_t& p = points[i];
    const vec_t& c = points[i + 1 < count ? i + 1 : 0];
    const int side_c = vec_compare_axis(c, axis, value, keep_below);
    if (side_p >= 0 && side_c >= 0) {
      out[emitted++] = p;
    } else {
      // The ends lie strictly on opposite sides. A square from x 0 to 10 kept below 5 emits (0,0)
      // and (5,0) on the way out, (5,10) on the way back in, then (0,10).
      if (side_p * side_c < 0) {
        if (side_p > 0) out[emitted++] = p;
        // The crossing goes into the separate output array, because writing into points here could
        // overwrite corners that are still to be read.
        axis_plane_intersect(p, c, axis, value, out[emitted++]);
      } else if (side_p == 0) {
        out[emitted++] = p;
      }
      cut = true;
    }
    side_p = side_c;
  }
  // The flag is only ever raised, so a caller can gather it over several planes but must clear it
  // first. It is raised even when the result is refused below.
  if (clipped && cut) *clipped = true;
  // One slot must stay spare, so a capacity of 8 accepts at most 7 points. On refusal the input
  // points are left unchanged.
  if (emitted < 3 || emitted + 1 > capacity) return 0;
  std::copy(out, out + emitted, points);
  return emitted;
}

// Works in place in the slots behind vertex_count. Every failing path returns before the counts
// move, so whatever is left in those slots is overwritten by the next triangle.
int seg_project_triangle(const axial_t& frame, seg_lamp_decal_t& record) {
  const int base = record.vertex_count;
  if (base < 0 || base > seg_decal_vertices - 3 || record.index_count < 0 ||
      record.index_count > seg_decal_indices) {
    logger.error("lamp decal: no room for a triangle (%d vertices, %d indices)", base,
                 record.index_count);
    return 0;
  }
  vec_t* points = record.vertices + base;
  const int capacity = seg_decal_vertices - base;
  mult_point_matrix_fast(frame.inv, points, points, 3);
  struct plane_t {
    int axis;
    float value;
    bool keep_below;
  };
  static constexpr plane_t planes[6] = {
      {0, -seg_decal_half_size, false},  {0, seg_decal_half_size, true},
      {1, -seg_decal_half_size, false},  {1, seg_decal_half_size, true},
      {2, -seg_decal_half_depth, false}, {2, seg_decal_half_depth, true}};
  int n = 3;
  for (const plane_t& plane : planes) {
    n = polygon_clip_axis_plane(plane.axis, plane.value, plane.keep_below, n, points, capacity,
                                nullptr);
    if (n == 0) return 0;
  }
  // A fan of n - 2 triangles never needs more index room than the vertices allow (n - 2 < n), but
  // the record may have come in with indices of its own.
  const int triangles = n - 2;
  if (record.index_count + 3 * triangles > seg_decal_indices) {
    logger.error("lamp decal: index list full (%d indices)", record.index_count);
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    vec_t& point = points[i];
    // Maps the box to 0..1: x = -1024 gives 0, 0 gives 0.5 and 512 gives 0.75. This needs
    // decal-space points, so it must run before the transform back to world space.
    record.uvs[2 * (base + i)] = (point.x / seg_decal_half_size + 1.0f) * 0.5f;
    record.uvs[2 * (base + i) + 1] = (point.y / seg_decal_half_size + 1.0f) * 0.5f;
    if (i < triangles) {
      // All triangles share the first point: base 10 and n = 5 give (10,11,12), (10,12,13) and
      // (10,13,14).
      uint16_t* tri = record.indices + record.index_count + 3 * i;
      tri[0] = static_cast<uint16_t>(base);
      tri[1] = static_cast<uint16_t>(base + i + 1);
      tri[2] = static_cast<uint16_t>(base + i + 2);
    }
  }
  mult_point_matrix_fast(frame.m, points, points, n);
  record.vertex_count += n;
  record.index_count += 3 * triangles;
  return n;
}

seg_lamp_decals_t::seg_lamp_decals_t() {
  fixed_.set({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
}

// The order of the steps matters, as matrix products do not commute. The turn comes last, about
// decal z, which fixed_ points up, so the lamp's rotation spins the box over the ground without
// tilting it.
axial_t seg_lamp_decals_t::frame_at(const vec_t& ground, const quat_t& rotation) const {
  axial_t frame;
  frame.identity();
  frame.translate(ground);
  frame.mult(fixed_.m, fixed_.inv);
  frame.rotate({0.0f, 0.0f, 90.0f - rotation.get_ypr().y});
  return frame;
}

seg_lamp_decal_t* seg_lamp_decals_t::alloc() {
  if (free_.empty()) {
    std::unique_ptr<seg_lamp_decal_t[]> block(new (std::nothrow)
                                                  seg_lamp_decal_t[seg_decal_pool_block]);
    if (!block) {
      logger.error("lamp decal: no memory for the decal pool");
      return nullptr;
    }
    // Pushed backwards so that block[0] is handed out first. Moving the block's owner into blocks_
    // does not move the records, so these pointers stay valid.
    for (int i = seg_decal_pool_block - 1; i >= 0; --i) free_.push_back(&block[i]);
    blocks_.push_back(std::move(block));
  }
  seg_lamp_decal_t* record = free_.back();
  free_.pop_back();
  // A reused record still holds its old points; resetting the counts is enough to hide them.
  record->vertex_count = 0;
  record->index_count = 0;
  record->colour = 0xFFFFFFFFu;
  live_.push_back(record);
  return record;
}

void seg_lamp_decals_t::drop(seg_lamp_decal_t* record) {
  if (!record) return;
  // The search refuses both a foreign record and a second drop, which would otherwise put the same
  // record into free_ twice and hand it to two lamps.
  auto it = std::find(live_.begin(), live_.end(), record);
  if (it == live_.end()) {
    logger.error("lamp decal: a record that is not in the decal list cannot be dropped");
    return;
  }
  live_.erase(it);
  free_.push_back(record);
}

void seg_lamp_decals_t::clear() {
  // Both lists point into the blocks, so they are emptied before the memory goes. Any record
  // pointer held elsewhere is dead afterwards.
  live_.clear();
  free_.clear();
  blocks_.clear();
}

seg_lamp_decal_t* seg_lamp_decals_t::build(base_ctrl_e* ctrl, cd_geo_t* road_geo,
                                           const vec_t& position, const quat_t& rotation) {
  if (!ctrl || !road_geo) return nullptr;
  vec_t ground{};
  if (!ctrl->get_ground_point(position, ground)) return nullptr;
  return build_at(road_geo, ground, rotation);
}

seg_lamp_decal_t* seg_lamp_decals_t::build_at(cd_geo_t* road_geo, const vec_t& ground,
                                              const quat_t& rotation) {
  if (!road_geo) return nullptr;
  const axial_t frame = frame_at(ground, rotation);
  cd_bv_query_t query;
  // This box is aligned to the world and does not turn with the lamp; it only selects candidates,
  // and the cut to the decal box follows per triangle.
  const vec_t lo{ground.x - 1000.0f, ground.y - 100.0f, ground.z - 1000.0f};
  const vec_t hi{ground.x + 1000.0f, ground.y + 100.0f, ground.z + 1000.0f};
  // The query is ended on every way out, including a failed begin.
  if (!query.begin_box(road_geo, lo, hi)) {
    query.end();
    return nullptr;
  }
  seg_lamp_decal_t* record = alloc();
  if (!record) {
    query.end();
    return nullptr;
  }
  while (record->vertex_count < seg_decal_fill_limit) {
    // A fresh primitive each round, because flags is set as the request before the call and tested
    // again after it.
    cd_primitive_t pri{};
    pri.flags = cd_pri_vertices | cd_pri_plane | cd_pri_material;
    if (!query.next(&pri)) break;
    if (!(pri.flags & cd_pri_plane) || pri.material == seg_decal_ground_material) continue;
    if (pri.type != cd_pri_triangle || pri.vertex_count < 3 || !pri.vertices[0] ||
        !pri.vertices[1] || !pri.vertices[2])
      continue;
    for (int k = 0; k < 3; ++k) record->vertices[record->vertex_count + k] = *pri.vertices[k];
    // The result can be ignored: when nothing is added, vertex_count stays put and the next
    // triangle takes the same slots.
    seg_project_triangle(frame, *record);
  }
  query.end();
  if (record->vertex_count == 0) {
    drop(record);
    return nullptr;
  }
  return record;
}

void seg_lamp_decals_t::draw(seg_lamp_decal_t& record, c_item_t* shader, const vec_t& lamp,
                             const vec_t& camera) {
  const float dx = lamp.x - camera.x, dy = lamp.y - camera.y, dz = lamp.z - camera.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 > seg_decal_far * seg_decal_far) return;
  if (d2 > seg_decal_fade * seg_decal_fade) {
    // The factor is 1 / (25000² - 15000²), so the fade runs from 255 down to 0. At 20000 it is
    // 0.5625 x 255 = 143, giving the grey 0xFF8F8F8F; alpha stays full.
    const float fade = (seg_decal_far * seg_decal_far - d2) * 0.0000000025f * 255.0f;
    const uint32_t c = static_cast<uint32_t>(std::clamp(fade, 0.0f, 255.0f)) & 0xFFu;
    record.colour = 0xFF000000u + c * 0x10101u;
  } else {
    // Full colour again within the fade start: a decal approached after fading is not left dim.
    record.colour = 0xFFFFFFFFu;
  }
  if (record.vertex_count <= 0 || record.index_count <= 0) return;
  gfx_cache_t packet{};
  packet.format = seg_decal_format;
  packet.shader = shader;
  packet.colours = &record.colour;
  packet.positions = record.vertices;
  packet.vertex_count = std::min(record.vertex_count, seg_decal_vertices);
  packet.texcoords = record.uvs;
  packet.indices = record.indices;
  packet.index_count = std::min(record.index_count, seg_decal_indices);
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  // The shifted near plane is meant for this packet alone, so the push must be paired with the pop
  // after the draw call.
  view.znear += 0.5f;
  eng::gfx_view_push(&view);
  eng::gfx_cache_data(&packet);
  eng::gfx_view_pop();
}

seg_lamp_decal_t* seg_server_t::build_lamp_decal(const vec_t& position, const quat_t& rotation) {
  auto* world = static_cast<world_proc_t*>(light_process_);
  if (!world || !world->bridge) return nullptr;
  c_item_t* item = world->bridge->slot(bridge_slot_t::base_ctrl);
  if (!item || !item->object) return nullptr;
  // The cast is unchecked and relies on the base_ctrl slot holding a base_ctrl_e.
  auto* ctrl = static_cast<base_ctrl_e*>(item->object);
  return lamp_decals.build(ctrl, ctrl->get_road_geo(), position, rotation);
}
