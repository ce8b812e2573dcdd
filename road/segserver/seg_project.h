// Projected polygons: clipping of polygons against axis planes, the projection of a triangle into
// a decal box, and the ground decals of street lamps (road triangles under a lamp, cut to a box
// around it, textured by their place in the box and drawn at night).
//
// Decal space is the box x in [-1024, 1024], y in [-1024, 1024], z in [-128, 128]; a decal frame
// (axial_t) takes decal space to world space and back.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/host_types.h"
#include "engine/math.h"

class cd_geo_t;
class base_ctrl_e;

constexpr int seg_decal_vertices = 1024;
constexpr int seg_decal_indices = 3072;
// The build takes road triangles while fewer vertices than this are collected, so that the three
// points of the next triangle always fit behind them.
constexpr int seg_decal_fill_limit = seg_decal_vertices - 2;
constexpr float seg_decal_half_size = 1024.0f;  // decal box, x and y
constexpr float seg_decal_half_depth = 128.0f;  // decal box, z
constexpr float seg_decal_far = 25000.0f;       // cm: lamp decals beyond are not drawn
constexpr float seg_decal_fade = 15000.0f;      // cm: beyond, they fade with distance
constexpr uint32_t seg_decal_format = 425;    // positions, texcoords, indices, one colour, blended
constexpr int seg_decal_pool_block = 16;      // records per pool block
constexpr int seg_decal_ground_material = 5;  // free items, city lamps, traffic lights: not lit

// The point where the segment between `first` and `last` crosses the plane where coordinate
// `axis` equals `value`. The interpolation always starts at the end with the smaller coordinate
// on the axis, so the answer does not depend on the order of the ends. The ends must lie strictly
// on opposite sides of the plane; ends on one level give `first` back rather than divide by zero.
void axis_plane_intersect(const vec_t& first, const vec_t& last, int axis, float value, vec_t& out);

// Clips the polygon (`count` points in `points`, an array of `capacity` points) in place against
// one axis plane, keeping the side above `value` (below with `keep_below`); points on the plane are
// kept. Answers the new point count, 0 when fewer than three points remain or the result (plus
// one spare point) does not fit the capacity. `clipped`, when given, is set when any point lay on
// the far side. Bad arguments (null points, axis outside 0-2, negative counts) answer 0 with a
// log line.
int polygon_clip_axis_plane(int axis, float value, bool keep_below, int count, vec_t* points,
                            int capacity, bool* clipped);

// One lamp's ground decal: world-space vertices with their texture coordinates and a list of
// triangles, drawn with one colour. 64-bit layout: three pointers, three words, then the storage
// (12288 + 8192 + 6144 bytes).
struct seg_lamp_decal_t {
  vec_t* vertices = storage_vertices;
  float* uvs = storage_uvs;
  uint16_t* indices = storage_indices;
  int32_t vertex_count = 0;
  int32_t index_count = 0;
  uint32_t colour = 0xFFFFFFFFu;
  vec_t storage_vertices[seg_decal_vertices];
  float storage_uvs[seg_decal_vertices * 2];
  uint16_t storage_indices[seg_decal_indices];

  seg_lamp_decal_t() = default;
  seg_lamp_decal_t(const seg_lamp_decal_t&) = delete;
  seg_lamp_decal_t& operator=(const seg_lamp_decal_t&) = delete;
};

// Moves the triangle stored at the record's three vertices behind its vertex count into decal
// space, clips it to the decal box and appends what is left (vertices back in world space, texture
// coordinates from the place in the box, a fan of triangles). Answers the vertices added; 0 when
// the triangle lies outside the box or the record has no room for its three points (logged).
int seg_project_triangle(const axial_t& frame, seg_lamp_decal_t& record);

// The segment server's lamp decals: records from a pool of their own (blocks of 16), kept until
// the list is cleared (unload) or a record is dropped.
class seg_lamp_decals_t {
 public:
  seg_lamp_decals_t();
  seg_lamp_decals_t(const seg_lamp_decals_t&) = delete;
  seg_lamp_decals_t& operator=(const seg_lamp_decals_t&) = delete;

  // The decal of a lamp whose first light is at `position`: the ground point under it from the
  // controller, the road triangles of `road_geo` around it. Null (nothing kept) without controller,
  // geometry or ground, or when no road triangle reaches the box; the caller tries again later.
  seg_lamp_decal_t* build(base_ctrl_e* ctrl, cd_geo_t* road_geo, const vec_t& position,
                          const quat_t& rotation);
  // The same from a known ground point.
  seg_lamp_decal_t* build_at(cd_geo_t* road_geo, const vec_t& ground, const quat_t& rotation);
  // Draws the record with the decal shader: full colour within 15000 of the camera, fading between
  // 15000 and 25000, skipped beyond (its colour then left as it was).
  static void draw(seg_lamp_decal_t& record, c_item_t* shader, const vec_t& lamp,
                   const vec_t& camera);

  // The decal frame of a lamp on `ground` turned by `rotation`.
  axial_t frame_at(const vec_t& ground, const quat_t& rotation) const;

  // Gives the record back to the pool (a record of another list is refused with a log line).
  void drop(seg_lamp_decal_t* record);
  // Drops every record and frees the pool.
  void clear();
  int count() const { return static_cast<int>(live_.size()); }
  const std::vector<seg_lamp_decal_t*>& records() const { return live_; }

 private:
  seg_lamp_decal_t* alloc();

  axial_t fixed_;  // decal z up: decal x, y, z along world x, z, y
  std::vector<std::unique_ptr<seg_lamp_decal_t[]>> blocks_;
  std::vector<seg_lamp_decal_t*> free_;
  std::vector<seg_lamp_decal_t*> live_;
};
