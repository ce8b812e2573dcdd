// Wrap decals: pieces of geometry cut to a projection box around the hit, and their drawing.
#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/render.h"
#include "frame/registry.h"
#include "frame/services/decal_pool.h"
#include "road/segserver/seg_project.h"
#include "world/decals/decal.h"
#include "world/world.h"

namespace {

constexpr double degrees_to_radians = std::numbers::pi / 180.0;
// For planes through the origin the value is 2 - 2cos(angle), so 0.1 lets normals differ by about
// 18 degrees.
constexpr float plane_tolerance = 0.1f;  // sum of squared differences of two unit planes
constexpr float steep_normal_y = 0.02f;  // build_frame: below this the normal counts as level

// Each entry links to the one before it, so the chain runs from wrap_type back through these to
// decal_generic_e's table. A new entry has to be linked in here, or a walk from the root misses
// it.
const evalue_def_t shader_def =
    evd<&decal_wrap_e::shader>("shader", &decal_generic_e::evalue_table);
const evalue_def_t x_scale_def = evd<&decal_wrap_e::x_scale>("x_scale", &shader_def);
const evalue_def_t y_scale_def = evd<&decal_wrap_e::y_scale>("y_scale", &x_scale_def);
const evalue_def_t color_def = evd<&decal_wrap_e::color>("color", &y_scale_def);
const evalue_def_t alpha_def = evd<&decal_wrap_e::alpha>("alpha", &color_def);
const evalue_def_t angle_def = evd<&decal_wrap_e::angle>("angle", &alpha_def);
const evalue_def_t max_points_def = evd<&decal_wrap_e::max_points>("max_points", &angle_def);

// Per-channel product of two packed colours, each channel divided by 255 (alpha included).
uint32_t colour_scale(uint32_t a, uint32_t b) {
  // The division truncates: 128 times 128 gives 16384 / 255 = 64. A channel of 255 leaves the
  // other value unchanged, so 0xFFFFFFFF is the neutral colour.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFFu, cb = (b >> shift) & 0xFFu;
    out |= (ca * cb / 255u) << shift;
  }
  return out;
}

bool material_excluded(const decal_spawn_t* params, int32_t material) {
  if (!params || !params->excluded) return false;
  for (int32_t i = 0; i < params->excluded_count; ++i)
    if (params->excluded[i] == material) return true;
  return false;
}

// The point of the plane nearest to q.
vec_t plane_normal_point(const vec4_t& plane, const vec_t& q) {
  // The result is the nearest point only if (x, y, z) has length 1. For the plane y = 2, stored as
  // (0, 1, 0, -2), and q = (5, 7, 1), the distance is 7 - 2 = 5 and the result is (5, 2, 1).
  const vec_t n{plane.x, plane.y, plane.z};
  return q - n * (vec_dot(n, q) + plane.w);
}

// The length takes in w as well, so the result compares direction and offset together, and its x,
// y, z part is in general shorter than 1. (0, 1, 0, -3) becomes about (0, 0.316, 0, -0.949). A
// zero or NaN length fails the test and returns the plane as it came.
vec4_t unit_plane(const vec4_t& plane) {
  const float length =
      std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z + plane.w * plane.w);
  if (!(length > 0.0f)) return plane;
  return {plane.x / length, plane.y / length, plane.z / length, plane.w / length};
}

constexpr uint32_t polygon_request = cd_pri_vertices | cd_pri_plane | cd_pri_material;

// A triangle with its three vertices.
bool is_polygon(const cd_primitive_t& pri) {
  return pri.type == cd_pri_triangle && pri.vertex_count == 3 && pri.vertices[0] &&
         pri.vertices[1] && pri.vertices[2];
}

float plane_difference(const vec4_t& a, const vec4_t& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
  return dx * dx + dy * dy + dz * dz + dw * dw;
}

}  // namespace

const evalue_def_t decal_wrap_e::evalue_table =
    evd<&decal_wrap_e::wrap_type>("wrap_type", &max_points_def);

constinit const module_class_t decal_wrap_class =
    module_class<decal_wrap_e, module_hooks_lock, module_hooks_unlock>("decals.wrap", 1);
constinit const module_class_t decal_plain_class =
    module_class<decal_plain_e, module_hooks_lock, module_hooks_unlock>("decals.plain", 1);
constinit const module_class_t decal_wrap_vk_class =
    module_class<decal_wrap_vk_e, module_hooks_lock, module_hooks_unlock>("decals.wrap_vk", 0);

decal_wrap_e::decal_wrap_e() = default;

decal_wrap_e::~decal_wrap_e() {
  // destroy(0) sets shader_item to null after giving the reference back, so this releases it just
  // when that level did not run.
  if (shader_item) eng::ci_dec_refs(shader_item);
}

const evalue_def_t* decal_wrap_e::get_evalue_root() { return &evalue_table; }
const char* decal_wrap_e::get_default_name() { return "decals.wrap"; }

// The pieces live in the decal's own pool outside the entity (decal_records_t).
void decal_wrap_e::mem_move(ptrdiff_t delta) { decal_generic_e::mem_move(delta); }

// A piece is one block: the header, then the positions, uv pairs, colours and indices for
// max_points points. Three indices per point are enough, because a fan of n points needs 3 * (n -
// 2). append_piece must cut the block up with the same sizes.
void decal_wrap_e::compute_piece_size() {
  const int32_t points = max_points > 0 ? max_points : 0;
  const size_t arrays = static_cast<size_t>(points) * (sizeof(vec_t) + 2 * sizeof(float) +
                                                       sizeof(uint32_t) + 3 * sizeof(uint16_t));
  // Rounds up to a multiple of 8, so 1001 bytes become 1008.
  piece_size = static_cast<int32_t>((sizeof(decal_piece_t) + arrays + 7) & ~size_t(7));
}

// The arrays start right behind the header and follow each other without gaps. The 16-bit indices
// come last, so that they cannot push a wider array off its alignment. The caller gets null when
// the pool has no block to give.
decal_piece_t* decal_wrap_e::append_piece() {
  decal_piece_t* piece = pieces_.append();
  if (!piece) return nullptr;
  const size_t points = static_cast<size_t>(max_points);
  char* at = reinterpret_cast<char*>(piece + 1);
  piece->points = reinterpret_cast<vec_t*>(at);
  at += points * sizeof(vec_t);
  piece->uvs = reinterpret_cast<float*>(at);
  at += points * 2 * sizeof(float);
  piece->colours = reinterpret_cast<uint32_t*>(at);
  at += points * sizeof(uint32_t);
  piece->indices = reinterpret_cast<uint16_t*>(at);
  return piece;
}

int decal_wrap_e::init(int level) {
  // The base goes first, and a failure there stops this level before the pool is started.
  const int result = decal_generic_e::init(level);
  if (result != 0 || level != 0) return result;
  if (max_points < 3 || max_points > 0xFFFF) {
    // Three points make a triangle; indices are 16 bits.
    eng::log_t{name}.error("max_points %d is outside 3..65535; %d is used", max_points,
                           default_max_points);
    // This has to happen before compute_piece_size, since the block size and the loop limits in
    // place() both follow from max_points.
    max_points = default_max_points;
  }
  if (wrap_type != 0 && wrap_type != 1) log_bad_wrap_type_once();
  compute_piece_size();
  if (!pieces_.start(static_cast<size_t>(piece_size))) {
    eng::log_t{name}.error("no memory for the decal's pieces");
    return -1;
  }
  if (shader[0] && !shader_item) shader_item = eng::mm_precache(shader);
  return 0;
}

void decal_wrap_e::destroy(int level) {
  // The pieces and the shader go before the base's own level 0, the reverse of the order in init.
  if (level == 0) {
    pieces_.clear();
    if (shader_item) eng::ci_dec_refs(shader_item);
    shader_item = nullptr;
  }
  decal_generic_e::destroy(level);
}

void decal_wrap_e::log_bad_wrap_type_once() {
  // place() comes here on each hit while the type is wrong, so the flag keeps it to one line per
  // entity.
  if (wrap_type_logged_) return;
  wrap_type_logged_ = true;
  eng::log_t{name}.error("wrap_type %d is neither 0 nor 1; decal %s projects per polygon",
                         wrap_type, script_name[0] ? script_name : name);
}

// The third axis is the normal, and x and y span the surface. The branches avoid a cross product
// of nearly parallel vectors.
axial_t decal_wrap_e::build_frame(const vec_t& direction) {
  const vec_t n = vec_normalise(direction);
  vec_t x, y;
  if (n.y >= steep_normal_y) {
    // This product is (0, -n.z, n.y), which cannot vanish because n.y is at least 0.02. A floor
    // with normal (0, 1, 0) gets y = (0, 0, 1) and x = (1, 0, 0).
    y = vec_normalise(vec_cross(vec_t{1.0f, 0.0f, 0.0f}, n));
    x = vec_normalise(vec_cross(n, y));
  } else if (std::fabs(n.x) < std::fabs(n.z)) {
    // A wall facing mainly along z takes the vertical as y: normal (0, 0, 1) gives y = (0, 1, 0)
    // and x = (-1, 0, 0).
    y = {0.0f, n.z > 0.0f ? 1.0f : -1.0f, 0.0f};
    x = vec_normalise(vec_cross(n, y));
  } else {
    // A wall facing mainly along x takes the vertical as x: normal (1, 0, 0) gives x = (0, -1, 0)
    // and y = (0, 0, 1).
    x = {0.0f, n.x > 0.0f ? -1.0f : 1.0f, 0.0f};
    y = vec_normalise(vec_cross(x, n));
  }
  axial_t frame;
  frame.set(x, y, n);
  return frame;
}

axial_t decal_wrap_e::projection(const vec_t& origin, const vec_t& normal,
                                 const decal_spawn_t* params) {
  // Builds the map from box space to the geometry's space together with its inverse;
  // clip_and_project needs both. The origin is therefore relative to the geometry's position, not
  // a world point. Without params there is no turn and no scaling.
  const axial_t frame = build_frame(normal);
  axial_t m;
  m.identity();
  m.translate(origin);
  m.mult(frame.m, frame.inv);
  if (params) {
    m.rotate({0.0f, 0.0f, -params->rotation});
    m.scale({params->scale_x, params->scale_y, 1.0f});
  }
  return m;
}

bool decal_wrap_e::half_extents(const decal_spawn_t* params, bool derive_depth, vec_t& e,
                                float& r) const {
  // Half sizes: scales of 1 with width 4 and height 2 give hw = 2 and hh = 1. With no depth set,
  // or with derive_depth, hd becomes the larger of them, 2; a depth of 6 gives hd = 3. r is the
  // largest of the three, which place() uses as its distance limit.
  const float hw = x_scale * (params ? params->width : 1.0f) * 0.5f;
  const float hh = y_scale * (params ? params->height : 1.0f) * 0.5f;
  const float larger = std::max(hw, hh);
  const float hd = !derive_depth && params && params->depth > 0.0f ? params->depth * 0.5f : larger;
  // The negated comparisons also catch NaN. Zero must not get through, because clip_and_project
  // divides by these values.
  if (!(hw > 0.0f) || !(hh > 0.0f) || !(hd > 0.0f) || !std::isfinite(hw) || !std::isfinite(hh) ||
      !std::isfinite(hd)) {
    eng::log_t{name}.error("decal %s has an empty projection box (%g x %g x %g)",
                           script_name[0] ? script_name : name, static_cast<double>(hw),
                           static_cast<double>(hh), static_cast<double>(hd));
    return false;
  }
  e = {hw, hh, hd};
  r = std::max(larger, hd);
  return true;
}

// Expects three vertices already written behind the piece's last point, in the geometry's space.
// They are clipped in place and the counts rise only if something is left, so a polygon wholly
// outside leaves its slots to the next one.
void decal_wrap_e::clip_and_project(const axial_t& m, const vec_t& e, decal_piece_t& piece,
                                    const decal_spawn_t* params) {
  const int base = static_cast<int>(piece.point_count);
  const int room = max_points - base;
  if (base < 0 || room < 3) return;
  vec_t* points = piece.points + base;
  // In box space the box is aligned to the axes, so the six cuts are comparisons of one
  // coordinate.
  mult_point_matrix_fast(m.inv, points, points, 3);
  struct plane_t {
    int axis;
    float value;
    bool keep_below;
  };
  const plane_t planes[6] = {{0, -e.x, false}, {0, e.x, true},   {1, -e.y, false},
                             {1, e.y, true},   {2, -e.z, false}, {2, e.z, true}};
  // A cut adds at most one point to a convex polygon, so a triangle can grow to 9 points; room
  // tells the clipper how many slots are left.
  int n = 3;
  for (const plane_t& plane : planes) {
    n = polygon_clip_axis_plane(plane.axis, plane.value, plane.keep_below, n, points, room,
                                nullptr);
    if (n == 0) return;
  }
  const uint32_t base_colour = params ? params->colour : 0xFFFFFFFFu;
  const uint32_t flags = params ? params->flags : 0u;
  for (int i = 0; i < n; ++i) {
    vec_t& point = points[i];
    // Maps -e.x..e.x to 0..1: with e.x = 2, a point at x = 1 gets (0.5 + 1) * 0.5 = 0.75. It has
    // to be done before the points go back to the geometry's space.
    piece.uvs[2 * (base + i)] = (point.x / e.x + 1.0f) * 0.5f;
    piece.uvs[2 * (base + i) + 1] = (point.y / e.y + 1.0f) * 0.5f;
    uint32_t colour = base_colour;
    if (flags & decal_flag_depth_shading) {
      // Brightness falls from 255 in the middle of the box to 1 at its front and back: halfway,
      // 0.5 * 254 = 127 gives 128. The clamp absorbs rounding in the clip. The factor's alpha is
      // 255, so the decal's own alpha stays.
      const float depth = std::min(std::fabs(point.z / e.z), 1.0f);
      const uint32_t g = 255u - static_cast<uint32_t>(std::lround(depth * 254.0f));
      colour = colour_scale(colour, 0xFF000000u | g << 16 | g << 8 | g);
    }
    if (flags & decal_flag_zero_alpha) colour &= 0x00FFFFFFu;
    piece.colours[base + i] = colour;
    // The clipped polygon is convex, so a fan from its first point covers it: 5 points give
    // (0,1,2), (0,2,3) and (0,3,4), each raised by base because all polygons of a piece share one
    // vertex array.
    if (i < n - 2) {
      uint16_t* tri = piece.indices + piece.index_count;
      tri[0] = static_cast<uint16_t>(base);
      tri[1] = static_cast<uint16_t>(base + i + 1);
      tri[2] = static_cast<uint16_t>(base + i + 2);
      piece.index_count += 3;
    }
  }
  mult_point_matrix_fast(m.m, points, points, n);
  piece.point_count += static_cast<uint32_t>(n);
}

bool decal_wrap_e::finish_piece(decal_piece_t* piece, cd_geo_t* geo, uint8_t keep) {
  // An empty piece goes back to the pool before decal_geo_hold, so there is no hold to undo.
  if (piece->point_count == 0) {
    pieces_.remove(piece);  // holds no geometry yet
    return false;
  }
  piece->keep = keep;
  piece->geo = geo;
  decal_geo_hold(geo);
  // The sphere is centred on the first point, the same centre draw_pieces tests for visibility.
  float radius = 0.0f;
  for (uint32_t i = 1; i < piece->point_count; ++i)
    radius = std::max(radius, vec_dist(piece->points[i], piece->points[0]));
  piece->radius = radius;
  fade_time = -1.0f;
  return true;
}

decal_piece_t* decal_wrap_e::start_piece(cd_bv_query_t& query, const cd_hit_t& hit,
                                         const vec_t& e) {
  // The half diagonal: e = (3, 4, 12) gives 13. A cube of that half size holds a box with these
  // half extents centred on the hit, however it is turned.
  const float reach = vec_len(e);
  const vec_t corner{reach, reach, reach};
  // After a null return the query is closed or was never opened. After a piece is returned the
  // query is open, and the caller has to end it.
  if (!query.begin_box(hit.geo, hit.point - corner, hit.point + corner)) return nullptr;
  decal_piece_t* piece = append_piece();
  if (!piece) {
    eng::log_t{name}.error("no memory for a decal piece");
    query.end();
  }
  return piece;
}

void decal_wrap_e::add_polygon(const cd_primitive_t& polygon, const axial_t& m, const vec_t& e,
                               decal_piece_t& piece, const decal_spawn_t* params) {
  // Needs three free slots, which the loops in both place() methods ensure by stopping at
  // max_points - 2.
  vec_t* slot = piece.points + piece.point_count;
  for (int i = 0; i < 3; ++i) slot[i] = *polygon.vertices[i];
  clip_and_project(m, e, piece, params);
}

bool decal_wrap_e::place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep) {
  cd_geo_t* geo = hit.geo;
  vec_t e;
  float r;
  if (!geo || !pieces_.started() || !half_extents(params, false, e, r)) return false;
  cd_bv_query_t query;
  decal_piece_t* piece = start_piece(query, hit, e);
  if (!piece) return false;

  float cos_limit = -1.0f;
  float radius_factor = 1.0f;
  vec_t direction{0.0f, 1.0f, 0.0f};
  if (params) {
    // In double precision: cos(90 degrees) is then just above 0, so a wall (normal at right
    // angles to the direction) is skipped at a maximum of 90.
    cos_limit =
        static_cast<float>(std::cos(static_cast<double>(params->max_angle) * degrees_to_radians));
    // Squared because it is compared with squared distances: a factor of 0.5 with r = 2 gives 0.25
    // * 4 = 1, so a polygon's plane may be 1 away.
    const float k = std::clamp(params->radius_factor, 0.0f, 1.0f);
    radius_factor = k * k;
    if (cos_limit > -1.0f) direction = vec_normalise(params->direction);
  }
  const vec_t q = hit.point - geo->position();
  // Only types 0 and 1 exist; any other value projects per polygon as type 1 does.
  const bool per_polygon = wrap_type != 0;
  if (per_polygon && wrap_type != 1) log_bad_wrap_type_once();
  axial_t m;
  // Type 0 projects all polygons along the line of the hit with this one matrix, while type 1
  // builds a matrix for each polygon from its own normal.
  if (!per_polygon) m = projection(q, -hit.direction, params);

  cd_primitive_t pri{};
  pri.flags = polygon_request;
  // With max_points 100 the last polygon starts at 97 points at most, which leaves three slots.
  // The count is tested first, so a full piece takes no further primitive from the query.
  while (static_cast<int>(piece->point_count) < max_points - 2 && query.next(&pri)) {
    // The flags carry the request in and the answer out, so they are read before being set again.
    const bool has_material = (pri.flags & cd_pri_material) != 0;
    pri.flags = polygon_request;  // the next primitive's request
    if (!is_polygon(pri)) continue;
    if (has_material && material_excluded(params, pri.material)) continue;
    const vec_t normal{pri.plane.x, pri.plane.y, pri.plane.z};
    // The point of the polygon's plane nearest to the hit serves both the distance test and, for
    // type 1, as the centre of the projection.
    const vec_t p = plane_normal_point(pri.plane, q);
    if (cos_limit > -1.0f && vec_dot(direction, normal) < cos_limit) continue;
    if (vec_dist_sq(q, p) > radius_factor * r * r) continue;
    if (per_polygon) m = projection(p, normal, params);
    add_polygon(pri, m, e, *piece, params);
  }
  query.end();
  return finish_piece(piece, geo, keep);
}

bool decal_wrap_e::drop_pieces(uint32_t count) {
  if (!pieces_.drop(count)) return false;
  // Losing the last piece ends the decal through the same path as a fade.
  if (pieces_.count() == 0) fade_out();
  return true;
}

void decal_wrap_e::fade_out() {
  decal_generic_e::fade_out();
  pieces_.clear();
}

void decal_wrap_e::draw_pieces(bool positioned) {
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  // The moved near plane shifts the depth values of these pieces against the surfaces they lie on.
  // It applies until gfx_view_pop, which must run on all ways out.
  view.znear += near_push;
  eng::gfx_view_push(&view);
  for (const decal_piece_t* piece = pieces_.first(); piece; piece = pieces_.next(piece)) {
    if (!piece->geo || piece->point_count == 0) continue;
    const vec_t origin = piece->geo->position();
    // Points are stored relative to the geometry, so its current position is added here and again
    // by the translation; the pieces follow geometry that moves.
    const vec_t centre = origin + piece->points[0];
    if (!eng::gfx_sphere_visible(&centre, piece->radius)) continue;
    gfx_cache_t packet{};
    packet.format = draw_format;
    packet.vertex_count = static_cast<int32_t>(piece->point_count);
    packet.index_count = static_cast<int32_t>(piece->index_count);
    packet.shader = shader_item;
    packet.positions = piece->points;
    packet.colours = piece->colours;
    packet.texcoords = piece->uvs;
    packet.indices = piece->indices;
    if (positioned) {
      // The sort key is read in the current model frame, which the translation below makes the
      // geometry's: the piece's own first point, not the world centre.
      packet.mode = r_cache_mode_positioned;
      packet.position = piece->points[0];
    }
    eng::gfx_push();
    eng::gfx_translate(origin.x, origin.y, origin.z);
    eng::gfx_cache_data(&packet);
    eng::gfx_pop();
  }
  eng::gfx_view_pop();
}

void decal_wrap_e::draw() { draw_pieces(false); }

// --- decals.wrap_vk, decals.plain ---------------------------------------------------------------

const char* decal_wrap_vk_e::get_default_name() { return "decals.wrap_vk"; }

// The record carries its sphere centre; it is drawn under the geometry's translation like the
// others, so that pieces on a geometry away from the origin are drawn where they lie.
void decal_wrap_vk_e::draw() { draw_pieces(true); }

const char* decal_plain_e::get_default_name() { return "decals.plain"; }

// Projects once along the plane of the triangle that was hit and takes only polygons lying in
// nearly that plane. Excluded materials, max_angle and radius_factor play no part here.
bool decal_plain_e::place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep) {
  cd_geo_t* geo = hit.geo;
  vec_t e;
  float r;
  if (!geo || !pieces_.started() || !half_extents(params, true, e, r)) return false;
  cd_primitive_t hit_pri{};
  hit_pri.id = hit.hit_id;
  hit_pri.flags = cd_pri_plane;
  geo->get_primitive(&hit_pri, true);
  // The plane flag is tested again after the call, because it tells whether the plane was filled
  // in.
  if (hit_pri.type != cd_pri_triangle || !(hit_pri.flags & cd_pri_plane)) return false;
  const vec4_t hit_plane = unit_plane(hit_pri.plane);
  cd_bv_query_t query;
  decal_piece_t* piece = start_piece(query, hit, e);
  if (!piece) return false;

  const vec_t q = hit.point - geo->position();
  // The normal part of hit_plane is not of unit length; build_frame normalises it.
  const axial_t m = projection(q, {hit_plane.x, hit_plane.y, hit_plane.z}, params);
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices | cd_pri_plane;
  while (static_cast<int>(piece->point_count) < max_points - 2 && query.next(&pri)) {
    pri.flags = cd_pri_vertices | cd_pri_plane;  // the next primitive's request
    if (!is_polygon(pri)) continue;
    // The offset counts too: (0, 1, 0, 0) and (0, 1, 0, -1) are parallel, but normalised they
    // differ by about 0.59 and the second is skipped.
    if (plane_difference(unit_plane(pri.plane), hit_plane) >= plane_tolerance) continue;
    add_polygon(pri, m, e, *piece, params);
  }
  query.end();
  return finish_piece(piece, geo, keep);
}
