// Road, city-road, railing and aux-model templates: the parts of their models copied into one
// allocation per template, with positions rounded to whole units, length fractions along the
// template, seam partners and the outline corners that the road builders use.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "road/segserver/seg_files.h"
#include "road/segserver/seg_server.h"

namespace {
// Each template loader opens a model, lists the parts it wants as plans, and lets copy_planned
// size, allocate and fill one block from that list, so the arrays in a record are pointers into
// the block held by its mesh field. The later steps depend on order: fractions are computed from
// the rounded copies, and seams need those fractions as well as the model's own arrays, so the
// model is freed last. A missing model or part, or a refused allocation, leaves mesh null and
// makes the loader answer 0. The collision copy and the depth measurement read parts through the
// same checked accessor, but they build no plans and do not round.
constexpr eng::log_t logger{"segment server"};

// What a template keeps of one model part.
struct part_plan_t {
  // Points into the open model, so a plan is usable only until that model is freed.
  const qsm_part_t* source = nullptr;
  seg_mesh_part_t* target = nullptr;
  bool normals = false;
  bool uvs = false;
  bool seams = false;
  bool seam_normals = false;  // seam matches also compare normals
  bool triangle_values = false;
  float length = 0.0f;  // 0: the part's own z extent
};

// Rounding each array up to 8 bytes keeps the next one aligned whatever its type: 3 indices take 6
// bytes and occupy 8.
size_t array_bytes(size_t count, size_t size) { return seg_align8(count * size); }

// Must count exactly the arrays that copy_part carves, under the same flags. An array added to one
// and not the other makes the copy run past the allocation or waste its end.
size_t plan_bytes(const part_plan_t& p) {
  const auto n = static_cast<size_t>(p.source->vertex_count);
  const auto m = static_cast<size_t>(p.source->index_count);
  size_t bytes = array_bytes(n, sizeof(vec_t)) + array_bytes(n, sizeof(float)) +
                 array_bytes(m, sizeof(uint16_t));
  if (p.normals) bytes += array_bytes(n, sizeof(vec_t));
  if (p.uvs) bytes += array_bytes(n, 2 * sizeof(float));
  if (p.seams) bytes += array_bytes(n, sizeof(int32_t));
  if (p.triangle_values) bytes += array_bytes(m / 3, sizeof(uint16_t));
  return bytes;
}

template <typename T>
T* carve(char*& at, size_t count) {
  // No bounds check and no initialisation: the sum from plan_bytes is the only limit, and the
  // contents are undefined until the caller fills them. A count of 0 gives a pointer that must not
  // be read and does not advance the cursor.
  T* out = reinterpret_cast<T*>(at);
  at += array_bytes(count, sizeof(T));
  return out;
}

// Halves go up, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
float round_unit(float v) { return std::floor(v + 0.5f); }

void z_extent(const seg_mesh_part_t& part, float& lo, float& hi) {
  lo = FLT_MAX;
  hi = -FLT_MAX;
  for (int i = 0; i < part.vertex_count; ++i) {
    lo = std::fmin(lo, part.positions[i].z);
    hi = std::fmax(hi, part.positions[i].z);
  }
  // Without this an empty part would keep the inverted start bounds and yield a huge negative
  // length.
  if (part.vertex_count == 0) lo = hi = 0.0f;
}

// Copies the arrays and counts of one part into the allocation at `at`; fractions and seams are
// filled by fill_fractions and fill_seams.
void copy_part(char*& at, const part_plan_t& p) {
  const qsm_part_t& src = *p.source;
  seg_mesh_part_t& out = *p.target;
  const auto n = static_cast<size_t>(src.vertex_count);
  const auto m = static_cast<size_t>(src.index_count);
  // Clears whatever the record held, so arrays the plan does not ask for are null and can be
  // tested for.
  out = {};
  out.vertex_count = src.vertex_count;
  out.index_count = src.index_count;
  // Stands for parts without seams; fill_seams lowers it for the others.
  out.unique_count = src.vertex_count;
  out.positions = carve<vec_t>(at, n);
  out.fractions = carve<float>(at, n);
  for (size_t i = 0; i < n; ++i)
    out.positions[i] = {round_unit(src.positions[i].x), round_unit(src.positions[i].y),
                        round_unit(src.positions[i].z)};
  if (p.normals) {
    out.normals = carve<vec_t>(at, n);
    // An empty part may have null source arrays, which memcpy must not be given even for 0 bytes.
    if (n) std::memcpy(out.normals, src.normals, n * sizeof(vec_t));
  }
  if (p.uvs) {
    out.uvs = carve<float>(at, 2 * n);
    if (n) std::memcpy(out.uvs, src.uvs, 2 * n * sizeof(float));
  }
  if (p.seams) out.seams = carve<int32_t>(at, n);
  out.indices = carve<uint16_t>(at, m);
  if (m) std::memcpy(out.indices, src.indices, m * sizeof(uint16_t));
  if (p.triangle_values) {
    // The models carry no surface code per triangle: a road's collision part is its carriageway
    // (terrain, walls and railings are built apart), so every triangle is road surface.
    out.triangle_values = carve<uint16_t>(at, m / 3);
    std::fill_n(out.triangle_values, m / 3, seg_road_surface_value);
  }
}

void fill_fractions(seg_mesh_part_t& part, float length) {
  float lo, hi;
  z_extent(part, lo, hi);
  // Roads pass the length of render part 0, so all their render parts share one scale, though each
  // is still measured from its own lowest z. Passing 0 scales a part by its own extent.
  if (length == 0.0f) length = hi - lo;
  for (int i = 0; i < part.vertex_count; ++i) {
    // A part without extent along z has every vertex at the template's start.
    float f = length > 0.0f ? (part.positions[i].z - lo) / length : 0.0f;
    // Snaps the ends so that later tests can rely on exact values. With a length of 1000, an
    // offset of 999.5 gives 0.9995 and becomes 1, while 0.5 gives 0.0005 and becomes 0.
    if (std::fabs(f - 1.0f) < 0.001f)
      f = 1.0f;
    else if (f < 0.001f)
      f = 0.0f;
    part.fractions[i] = f;
  }
}

// Seam partners, compared on the model's unrounded positions. strict: roads remap a vertex to the
// running counter when its fraction is not 0; railings and aux models when it is not below 0.0001.
void fill_seams(seg_mesh_part_t& part, const qsm_part_t& src, bool compare_normals, bool strict) {
  // Needs fill_fractions to have run on the part. Normals and texture coordinates are read from
  // the model because the copy may not keep them, as with collision parts.
  const int n = part.vertex_count;
  int counter = 0;
  for (int i = 0; i < n; ++i) {
    part.seams[i] = i;
    const vec_t& a = src.positions[i];
    const bool moving = strict ? part.fractions[i] != 0.0f : part.fractions[i] >= 0.0001f;
    // The scan does not stop at a match: a later j overwrites the seam, and for a moving vertex
    // each match also advances the counter. The cost grows with the square of the vertex count.
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const vec_t& b = src.positions[j];
      // Partners share x and y but lie more than 1 unit apart in z, which pairs the two ends of a
      // template and not vertices that coincide.
      if (std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f ||
          std::fabs(a.z - b.z) <= 1.0f)
        continue;
      if (compare_normals) {
        const vec_t& na = src.normals[i];
        const vec_t& nb = src.normals[j];
        if (std::fabs(na.x - nb.x) > 0.0001f || std::fabs(na.y - nb.y) > 0.0001f ||
            std::fabs(na.z - nb.z) > 0.0001f)
          continue;
      }
      // A pair is dropped only when both coordinates differ, so vertices whose v has advanced
      // along the template still match through an equal u.
      if (src.uvs[2 * i] != src.uvs[2 * j] && src.uvs[2 * i + 1] != src.uvs[2 * j + 1]) continue;
      // Take a strip with vertices 0 and 1 at the start and 2 and 3 at the far end, with matching
      // x and u. Vertices 0 and 1 get seams 2 and 3, while 2 and 3 get the counter values 0 and 1.
      part.seams[i] = moving ? counter++ : j;
    }
  }
  // Only start vertices with a partner count as copies; in the four-vertex strip that is 2,
  // leaving a unique_count of 2.
  int copies = 0;
  for (int i = 0; i < n; ++i)
    if (part.fractions[i] < 0.0001f && part.seams[i] != i) ++copies;
  part.unique_count = n - copies;
}

// The outline walk: left and right x carry over between the parts of one walk, the z bounds start
// afresh with every part.
struct corner_walk_t {
  // The inverted bounds make the first vertex walked take all four corners.
  float left_x = FLT_MAX, right_x = -FLT_MAX, left_y = 0.0f, right_y = 0.0f;
  int32_t corners[4] = {0, 0, 0, 0};

  // Left is the smallest x and far the largest z. For (x, z) vertices (0,0), (10,0), (0,100),
  // (10,100) the corners end as 2, 0, 3, 1. Equal values let the later vertex win, and the rounded
  // positions are what make vertices along one edge compare equal in x.
  void walk(const seg_mesh_part_t& part) {
    float left_far = -FLT_MAX, left_near = FLT_MAX, right_far = -FLT_MAX, right_near = FLT_MAX;
    for (int v = 0; v < part.vertex_count; ++v) {
      const vec_t& p = part.positions[v];
      if (p.x <= left_x) {
        if (p.z >= left_far) take(0, v, p, left_far, left_x, left_y);
        if (p.z <= left_near) take(1, v, p, left_near, left_x, left_y);
      }
      if (p.x >= right_x) {
        if (p.z >= right_far) take(2, v, p, right_far, right_x, right_y);
        if (p.z <= right_near) take(3, v, p, right_near, right_x, right_y);
      }
    }
  }
  void take(int corner, int v, const vec_t& p, float& bound, float& x, float& y) {
    corners[corner] = v;
    bound = p.z;
    x = p.x;
    y = p.y;
  }
};

// Fetches a part record, bringing pending geometry up to date; null when absent.
const qsm_part_t* model_part(qsm_t* model, int index) {
  // An index outside the model's parts gives null, so callers can hand over a look-up result
  // without checking it first.
  const qsm_info_t* info = eng::qsm_get_info(model);
  if (!info || index < 0 || index >= info->part_count) return nullptr;
  if (info->parts[index].flags & qsm_part_gdata_pending) eng::qsm_update_gdata(model, index);
  // Read only after the update above, so the counts and pointers checked here are the current
  // ones. A part with vertices must have positions, normals and texture coordinates, which lets
  // the copying code use them unchecked.
  const qsm_part_t* part = &info->parts[index];
  if (part->vertex_count < 0 || part->index_count < 0 ||
      (part->vertex_count > 0 && !part->positions) ||
      (part->vertex_count > 0 && (!part->normals || !part->uvs)) ||
      (part->index_count > 0 && !part->indices))
    return nullptr;
  return part;
}

int find_part(qsm_t* model, const char* name) {
  return eng::qsm_part_find(eng::qsm_get_info(model), name);
}

// Allocates one block for every planned part and copies them; null when refused.
void* copy_planned(std::vector<part_plan_t>& plans, size_t& bytes) {
  bytes = 0;
  for (const part_plan_t& p : plans) bytes += plan_bytes(p);
  // Asks for 8 bytes when all parts are empty, so that a null result can only mean refusal.
  void* mesh = eng::mem_sys_alloc(bytes ? bytes : 8);
  if (!mesh) {
    logger.error("segment server: mesh copy of %zu bytes refused", bytes);
    bytes = 0;
    return nullptr;
  }
  char* at = static_cast<char*>(mesh);
  // The cursor is passed by reference and moves on through the block from one part to the next.
  for (const part_plan_t& p : plans) copy_part(at, p);
  return mesh;
}

}  // namespace

namespace {

// The shared body of road and city-road templates.
int load_road_like(seg_road_def_t& record, const char* entry, bool city) {
  arg_t items;
  // The entry is split at semicolons into path, forward lanes, backward lanes, lane base and lane
  // width, in that order.
  items.separate(entry, ';', -1, true, false);
  seg_copy_name(record.path, sizeof record.path, items.get(0));
  record.mesh = nullptr;
  record.render_part_count = 0;
  qsm_t* model = seg_model(record.path);
  if (!model) return 0;
  record.forward_lanes = v_atoi(items.get(1));
  record.backward_lanes = v_atoi(items.get(2));
  record.lane_base = v_atoi(items.get(3));
  record.lane_width = v_atoi(items.get(4));

  int render[3] = {-1, -1, -1};
  int render_count = 0;
  int coll = -1;
  const int parts = eng::qsm_get_num_parts(eng::qsm_get_info(model));
  if (city) {
    render[0] = find_part(model, "road0");
    render[1] = find_part(model, "road1");
    render_count = 2;
    coll = find_part(model, "coll");
  } else if (parts == 1) {
    // A single part serves as both surface and collision, and is copied once for each.
    render[0] = coll = 0;
    render_count = 1;
  } else if (parts == 2) {
    coll = find_part(model, "coll");
    // Whichever of the two parts is not "coll" is drawn: coll at 1 gives render 0, coll at 0 gives
    // render 1.
    render[0] = coll == 0 ? 1 : 0;
    render_count = 1;
  } else if (parts == 3) {
    render[0] = find_part(model, "road0");
    render[1] = find_part(model, "road1");
    render_count = 2;
    coll = find_part(model, "coll");
  } else if (parts == 4) {
    render[0] = find_part(model, "road");
    render[1] = find_part(model, "center");
    render[2] = find_part(model, "trans");
    render_count = 3;
    coll = find_part(model, "coll");
  } else {
    logger.error("Road model %s has %d parts; 1 to 4 are supported", record.path, parts);
  }

  std::vector<part_plan_t> plans;
  bool complete = render_count > 0;
  for (int r = 0; r < render_count && complete; ++r) {
    part_plan_t p;
    p.source = model_part(model, render[r]);
    p.target = &record.render[r];
    // City roads keep normals but no seams or triangle values; other roads keep seams but no
    // normals.
    p.normals = city;
    p.uvs = true;
    p.seams = !city;
    complete = p.source != nullptr;
    plans.push_back(p);
  }
  part_plan_t c;
  c.source = complete ? model_part(model, coll) : nullptr;
  c.target = &record.coll;
  c.seams = !city;
  c.triangle_values = !city;
  if (!c.source) complete = false;
  plans.push_back(c);
  if (!complete) {
    // With a render_count of 0 the unsupported part count has already been logged.
    if (render_count > 0) logger.error("Road model %s lacks a part it needs", record.path);
    eng::qsm_free(model);
    return 0;
  }

  size_t bytes = 0;
  record.mesh = copy_planned(plans, bytes);
  if (!record.mesh) {
    eng::qsm_free(model);
    return 0;
  }
  record.render_part_count = render_count;

  float lo, hi;
  z_extent(record.render[0], lo, hi);
  record.length = hi - lo;
  corner_walk_t walk;
  // City roads take their outline from road0 and road1 together. The x limits carry over, so road1
  // takes a corner only where it reaches at least as far out. Other roads use part 0 alone.
  for (int r = 0; r < (city ? 2 : 1); ++r) walk.walk(record.render[r]);
  record.left_x = walk.left_x;
  record.left_y = walk.left_y;
  record.right_x = walk.right_x;
  record.right_y = walk.right_y;
  std::memcpy(record.corners, walk.corners, sizeof record.corners);
  for (int r = 0; r < render_count; ++r) {
    fill_fractions(record.render[r], record.length);
    // Plans were added in render order, so plans[r] is the source of render[r].
    if (!city) fill_seams(record.render[r], *plans[r].source, false, true);
  }

  z_extent(record.coll, lo, hi);
  record.coll_length = hi - lo;
  // The collision part is scaled by its own extent, which may differ from the length of the render
  // part.
  fill_fractions(record.coll, 0.0f);
  if (!city) {
    fill_seams(record.coll, *c.source, false, true);
    corner_walk_t coll_walk;
    coll_walk.walk(record.coll);
    std::memcpy(record.coll_corners, coll_walk.corners, sizeof record.coll_corners);
  }
  // Freed only now because the seam comparison still read the model through the plans.
  eng::qsm_free(model);
  return static_cast<int>(bytes);
}

}  // namespace

int seg_server_t::load_road_model(seg_road_def_t& record, const char* entry) {
  return load_road_like(record, entry, false);
}

int seg_server_t::load_city_road_model(seg_road_def_t& record, const char* entry) {
  return load_road_like(record, entry, true);
}

int seg_server_t::load_railing_models(seg_railing_def_t& record, const char* main,
                                      const char* begin, const char* end) {
  seg_copy_name(record.path, sizeof record.path, main);
  record.mesh = nullptr;
  record.repeat_length = 0.0f;
  const char* paths[3] = {main, begin, end};
  qsm_t* models[3] = {};
  std::vector<part_plan_t> plans;
  bool complete = true;
  for (int k = 0; k < 3 && complete; ++k) {
    models[k] = seg_model(paths[k]);
    if (!models[k]) {
      complete = false;
      break;
    }
    // Unless the model has exactly two parts, part 0 is both drawn and collided with.
    int render = 0, coll = 0;
    if (eng::qsm_get_num_parts(eng::qsm_get_info(models[k])) == 2) {
      coll = find_part(models[k], "coll");
      render = coll == 0 ? 1 : 0;
    }
    part_plan_t r;
    r.source = model_part(models[k], render);
    r.target = &record.models[k].render;
    r.normals = r.uvs = true;
    // Only the main railing gets seams; the begin and end pieces keep null there.
    r.seams = r.seam_normals = k == 0;
    part_plan_t c;
    c.source = model_part(models[k], coll);
    c.target = &record.models[k].coll;
    c.seams = c.seam_normals = k == 0;
    complete = r.source && c.source;
    plans.push_back(r);
    plans.push_back(c);
  }
  size_t bytes = 0;
  if (complete) record.mesh = copy_planned(plans, bytes);
  if (record.mesh) {
    for (const part_plan_t& p : plans) {
      fill_fractions(*p.target, 0.0f);
      if (p.seams) fill_seams(*p.target, *p.source, true, false);
    }
    const seg_mesh_part_t& main_render = record.models[0].render;
    // Takes the second coordinate of each pair by magnitude, so a v running from -4 to 0 gives a
    // repeat length of 4.
    for (int i = 0; i < main_render.vertex_count; ++i)
      record.repeat_length = std::fmax(record.repeat_length, std::fabs(main_render.uvs[2 * i + 1]));
  } else {
    // Leaves no stale arrays or counts beside a null mesh. A refused allocation was logged by
    // copy_planned, so only a missing model or part is reported here.
    for (seg_railing_model_t& m : record.models) m = {};
    if (complete)
      bytes = 0;
    else
      logger.error("Railing %s: a model or part is missing", record.path);
  }
  // Runs on success and failure alike; entries never opened are still null and are skipped.
  for (qsm_t* model : models)
    if (model) eng::qsm_free(model);
  return static_cast<int>(bytes);
}

int seg_server_t::load_aux_model(seg_aux_model_def_t& record, const char* path) {
  seg_copy_name(record.path, sizeof record.path, path);
  record.mesh = nullptr;
  record.part = {};
  qsm_t* model = seg_model(path);
  if (!model) return 0;
  std::vector<part_plan_t> plans(1);
  // Only the first part of an aux model is used.
  plans[0].source = model_part(model, 0);
  plans[0].target = &record.part;
  plans[0].normals = plans[0].uvs = plans[0].seams = plans[0].seam_normals = true;
  size_t bytes = 0;
  if (plans[0].source)
    record.mesh = copy_planned(plans, bytes);
  else
    logger.error("Aux model %s has no part", path);
  if (record.mesh) {
    fill_fractions(record.part, 0.0f);
    fill_seams(record.part, *plans[0].source, true, false);
  }
  eng::qsm_free(model);
  return static_cast<int>(bytes);
}

bool seg_server_t::copy_collision_part(qsm_t* model, int part, seg_coll_copy_t& out) {
  // On every failure out stays empty, with null pointers and zero counts. On success it holds two
  // separate allocations, positions and indices, and each has to be freed on its own.
  out = {};
  if (!model || part < 0) return false;
  const qsm_part_t* src = model_part(model, part);
  if (!src || src->vertex_count == 0) return false;
  out.positions = static_cast<vec_t*>(
      eng::mem_sys_alloc(static_cast<size_t>(src->vertex_count) * sizeof(vec_t)));
  // Room for one index is requested even when there are none, so a null pointer still means
  // refusal.
  out.indices = static_cast<uint16_t*>(eng::mem_sys_alloc(
      static_cast<size_t>(src->index_count > 0 ? src->index_count : 1) * sizeof(uint16_t)));
  if (!out.positions || !out.indices) {
    if (out.positions) eng::mem_sys_free(out.positions);
    if (out.indices) eng::mem_sys_free(out.indices);
    out = {};
    logger.error("segment server: collision copy refused");
    return false;
  }
  // Positions are copied exactly, without the rounding that templates get.
  std::memcpy(out.positions, src->positions,
              static_cast<size_t>(src->vertex_count) * sizeof(vec_t));
  if (src->index_count > 0)
    std::memcpy(out.indices, src->indices,
                static_cast<size_t>(src->index_count) * sizeof(uint16_t));
  out.vertex_count = src->vertex_count;
  out.index_count = src->index_count;
  return true;
}

int seg_server_t::model_depth(qsm_t* model) {
  const qsm_info_t* info = model ? eng::qsm_get_info(model) : nullptr;
  if (!info) return 0;
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (int p = 0; p < info->part_count; ++p) {
    const qsm_part_t* part = model_part(model, p);
    // Unusable parts are left out of the measurement and do not make it fail.
    if (!part) continue;
    for (int i = 0; i < part->vertex_count; ++i) {
      lo = std::fmin(lo, part->positions[i].z);
      hi = std::fmax(hi, part->positions[i].z);
    }
  }
  // Catches a model without a single vertex, where the bounds are still inverted.
  if (!(hi >= lo)) return 0;
  const float depth = std::fabs(hi - lo);
  // 2^31 cm and more (or an infinite extent) has no int depth: the model counts as flat.
  if (!(depth < 2147483648.0f)) {
    logger.error("segment server: model depth %g cm out of range; taken as 0",
                 static_cast<double>(depth));
    return 0;
  }
  // The fraction is cut off, not rounded: 149.7 gives 149.
  return static_cast<int>(depth);
}
