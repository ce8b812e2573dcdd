// Reading prefab templates: the binary prefab file into one allocation of the record, then the
// def file beside it with the curve rules, sign settings and service points.
#include <strings.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/mbio.h"
#include "engine/misc.h"
#include "engine/vfs.h"
#include "road/segserver/seg_files.h"
#include "road/segserver/seg_server.h"

namespace {
// Turns a binary prefab file and its def file into a seg_prefab_def_t. The loader holds the file
// in memory and walks its body twice: the first pass checks counts and indices and adds up the
// bytes needed, the second copies the data into one block of that size. Both passes share the same
// walking code, so array sizes and order agree between them. The def file is applied last, because
// it finds curves and signs by the names stored in the second pass. A bad binary file makes the
// load fail, while bad def entries are logged or passed over and the record stays loaded.
constexpr eng::log_t logger{"segment server"};
}  // namespace

// The header declares the field with a plain 64, so this stops the build if seg_path_size changes
// without it.
static_assert(sizeof(seg_prefab_def_t::path) == seg_path_size, "prefab path field");

namespace {

// Rounds up to a multiple of 8: 13 becomes 20, and clearing the low three bits leaves 16; 0 and 16
// stay as they are.
constexpr size_t align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Hands out the arrays of a record's allocation in order, each on an 8-byte boundary. Without a
// base it only adds up the bytes.
struct arena_t {
  char* base = nullptr;
  size_t used = 0;

  // Moves used forward in both passes, so the sizing pass gets a total from the same calls that
  // later hand out the memory. Five uint16_t are 10 bytes and move used by 16. A count of 0 takes
  // nothing, so its pointer equals that of the next array and must not be read. The count is
  // unsigned, so callers refuse negative values first.
  template <typename T>
  T* take(size_t count) {
    T* at = base ? reinterpret_cast<T*>(base + used) : nullptr;
    used += align8(count * sizeof(T));
    return at;
  }
};

struct counts_t {
  int32_t nodes, visuals, colls, curves, signs, points, docks, lights;
};

// A fixed-size text field of the file, cut to fit field (terminator included).
void read_name(mbio_t& in, size_t bytes, char* field, size_t size) {
  // Sets the largest field this can take: bytes must not exceed 64.
  char raw[64] = {};
  in.read(raw, bytes);
  // A 16-byte field read into a 16-byte buffer keeps at most 15 characters. The sign names pass 8
  // bytes and a 9-byte buffer, so all 8 characters survive.
  const size_t len = strnlen(raw, bytes < size ? bytes : size - 1);
  std::memcpy(field, raw, len);
  field[len] = '\0';
}

void read_vec(mbio_t& in, vec_t& v) {
  in.read_float(v.x);
  in.read_float(v.y);
  in.read_float(v.z);
}

void read_quat(mbio_t& in, quat_t& q) {
  in.read_float(q.x);
  in.read_float(q.y);
  in.read_float(q.z);
  in.read_float(q.w);
}

void read_vecs(mbio_t& in, vec_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) read_vec(in, out[i]);
}

void read_floats(mbio_t& in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) in.read_float(out[i]);
}

// The bytes of count records of the given size still fit the file.
bool fits(const mbio_t& in, int64_t count, size_t bytes) {
  // The sign is tested before the cast, since a negative count would turn into a huge unsigned
  // number. The product is taken in 64 bits, so a large count from the file cannot wrap round to a
  // small size.
  return count >= 0 && static_cast<uint64_t>(count) * bytes <= in.remaining();
}

// Reads (or, with a null out, checks) count 16-bit indices that must lie below vertices.
bool read_indices(mbio_t& in, uint16_t* out, int32_t count, int32_t vertices) {
  for (int32_t i = 0; i < count; ++i) {
    uint16_t index = 0;
    in.read_u16(index);
    // With 4 vertices the indices 0 to 3 pass and 4 is refused. With no vertices the first index
    // is refused, so a part without vertices must have no indices either.
    if (index >= vertices) return false;
    if (out) out[i] = index;
  }
  return true;
}

void read_locators(mbio_t& in, seg_prefab_locator_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    read_vec(in, out[i].position);
    read_quat(in, out[i].rotation);
  }
}

// The file's type numbers are not the kinds kept in the record: 1 and 4 trade places, 2 and 3
// stay. The result 0 marks an unknown type, which the caller logs while keeping the part.
int32_t coll_kind(int32_t type) {
  switch (type) {
    case 1:
      return 4;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 1;
    default:
      return 0;
  }
}

// The arrays of a record's allocation that the body fills, in allocation order.
struct body_arrays_t {
  seg_prefab_visual_t* visuals;
  seg_prefab_coll_t* colls;
  seg_prefab_node_t* nodes;
  // Has no counterpart in the binary file. Its size follows from the node count and its entries
  // come from the def file.
  int32_t (*lanes)[seg_prefab_lanes][seg_prefab_lane_curves];
  seg_curve_t* curves;
  seg_prefab_sign_t* signs;
  vec_t* points;
  seg_prefab_locator_t* docks;
  seg_prefab_locator_t* lights;
};

// Takes the tables whose sizes follow from the header counts alone; the vertex, index and curve
// point arrays come after them in the block. The counts must be known to be non-negative here, as
// they convert to size_t.
body_arrays_t take_body_arrays(arena_t& arena, const counts_t& c) {
  body_arrays_t a;
  a.visuals = arena.take<seg_prefab_visual_t>(c.visuals);
  a.colls = arena.take<seg_prefab_coll_t>(c.colls);
  a.nodes = arena.take<seg_prefab_node_t>(c.nodes);
  a.lanes = arena.take<int32_t[seg_prefab_lanes][seg_prefab_lane_curves]>(c.nodes);
  a.curves = arena.take<seg_curve_t>(c.curves);
  a.signs = arena.take<seg_prefab_sign_t>(c.signs);
  a.points = arena.take<vec_t>(c.points);
  a.docks = arena.take<seg_prefab_locator_t>(c.docks);
  a.lights = arena.take<seg_prefab_locator_t>(c.lights);
  return a;
}

// Points the record at its arrays; every lane of every node starts free.
void attach_body_arrays(seg_prefab_def_t& rec, const body_arrays_t& a, const counts_t& c) {
  rec.visual_count = c.visuals;
  rec.visuals = a.visuals;
  rec.coll_count = c.colls;
  rec.colls = a.colls;
  rec.node_count = c.nodes;
  rec.nodes = a.nodes;
  rec.lanes = a.lanes;
  // The block is zeroed, but 0 is a valid curve index, so free slots need the explicit -1 that
  // read_lane_starts searches for.
  for (int32_t i = 0; i < c.nodes; ++i)
    for (auto& lane : a.lanes[i])
      for (int32_t& curve : lane) curve = -1;
  rec.curve_count = c.curves;
  rec.curves = a.curves;
  rec.sign_count = c.signs;
  rec.signs = a.signs;
  rec.point_count = c.points;
  rec.points = a.points;
  rec.dock_count = c.docks;
  rec.docks = a.docks;
  rec.light_count = c.lights;
  rec.lights = a.lights;
}

// One pass of the body walk: checking (fill false: counts and indices against the bytes left,
// the allocation added up) or filling (the file was checked before).
struct body_walk_t {
  // The stream and the arena are references, so the read position and the bytes used carry over
  // from one method to the next. The methods must therefore be called in the file's record order.
  mbio_t& in;
  arena_t& arena;
  const char* path;
  bool fill;

  // Returns false so that a caller can log and leave in one statement.
  bool refuse(const char* what, int number) const {
    logger.error("Prefab %s: %s %d exceeds the file or is invalid.", path, what, number);
    return false;
  }

  // The middle and radius of a visual part's bounding box.
  static void bound_visual(seg_prefab_visual_t& part) {
    // Needs the positions to be read already. Without vertices the centre and radius keep the
    // zeros set by the caller. For two points at x = -2 and x = 4 with y and z at 0, the centre is
    // x = 1 and the radius 0.5 * 6 = 3.
    const int32_t n = part.vertex_count;
    if (n <= 0) return;
    const vec_t* positions = part.positions;
    vec_t lo = positions[0], hi = positions[0];
    for (int32_t v = 1; v < n; ++v) {
      const vec_t& p = positions[v];
      lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
      hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
    }
    part.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const vec_t d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    part.radius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }

  bool visuals(seg_prefab_visual_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      // The fixed head is two 16-byte names and two int32 counts, 40 bytes, and must be there
      // before the counts can be trusted to be real data.
      if (!fits(in, 1, seg_prefab_visual_head)) return refuse("visual part", i);
      char name[seg_prefab_part_name];
      char key[seg_prefab_part_name];
      read_name(in, seg_prefab_part_name, name, sizeof name);
      read_name(in, seg_prefab_part_name, key, sizeof key);
      int32_t n = 0, m = 0;
      in.read_i32(n);
      in.read_i32(m);
      // The counts are tested for a negative sign before the unsigned casts, and the size of
      // vertices and indices together is compared with the bytes left before anything is taken or
      // skipped.
      if (n < 0 || m < 0 ||
          !fits(in, 1,
                static_cast<uint64_t>(n) * seg_prefab_visual_vertex +
                    static_cast<uint64_t>(m) * seg_prefab_index))
        return refuse("visual part", i);
      // Taken ahead of the fill test on purpose: the sizing pass must count these arrays too, or
      // the block would be too small for the second pass.
      vec_t* positions = arena.take<vec_t>(n);
      vec_t* normals = arena.take<vec_t>(n);
      float* uvs = arena.take<float>(2 * static_cast<size_t>(n));
      uint16_t* indices = arena.take<uint16_t>(m);
      // In the sizing pass out is null, so the loop has to go on before out[i] is touched. The
      // vertex data is stepped over at 32 bytes a vertex (12 position, 12 normal, 8 uv), which
      // brings the stream to the indices.
      if (!fill) {
        in.skip(static_cast<size_t>(n) * seg_prefab_visual_vertex);
        if (!read_indices(in, nullptr, m, n))
          return refuse("index beyond the vertices in visual part", i);
        continue;
      }
      seg_prefab_visual_t& part = out[i];
      part = {positions,      normals, uvs, indices, n, m, seg_server_t::part_shader_slot(key),
              32 * n + 2 * m, {},      0.0f};
      if (part.shader_slot < 0) logger.error("unsupported part shader %s in prefab %s", key, path);
      // An oversized part is reported and still loaded. With 2000 vertices and 750 indices the
      // size is 64000 + 1500 = 65500, which passes; one more index gives 65502 and is reported.
      if (part.data_size > seg_prefab_visual_limit)
        logger.error("%s part of %s prefab exceeds 64k boundary !!!", name, path);
      // The file stores whole arrays one after another, not vertex by vertex: positions, normals,
      // uvs, then indices. The order of these reads must match it.
      read_vecs(in, positions, n);
      bound_visual(part);
      read_vecs(in, normals, n);
      read_floats(in, uvs, 2 * static_cast<size_t>(n));
      // The result can be ignored, because the sizing pass has checked the same indices against
      // the same vertex count.
      read_indices(in, indices, m, n);
    }
    return true;
  }

  bool colls(seg_prefab_coll_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      if (!fits(in, 1, seg_prefab_coll_head)) return refuse("collision part", i);
      int32_t n = 0, m = 0, type = 0;
      in.read_i32(n);
      in.read_i32(m);
      in.read_i32(type);
      // The head is 16 bytes and the three values above take 12, so the last 4 are stepped over to
      // reach the vertices.
      in.skip(4);
      if (n < 0 || m < 0 ||
          !fits(in, 1,
                static_cast<uint64_t>(n) * seg_prefab_coll_vertex +
                    static_cast<uint64_t>(m) * seg_prefab_index))
        return refuse("collision part", i);
      vec_t* positions = arena.take<vec_t>(n);
      uint16_t* indices = arena.take<uint16_t>(m);
      if (!fill) {
        in.skip(static_cast<size_t>(n) * seg_prefab_coll_vertex);
        if (!read_indices(in, nullptr, m, n))
          return refuse("index beyond the vertices in collision part", i);
        continue;
      }
      seg_prefab_coll_t& part = out[i];
      // The multiplication by 4 comes before the integer division by 3. For 100 vertices and 300
      // indices the estimate is 400 + 1200 + 600 = 2200.
      part = {n, m, positions, indices, 4 * m / 3 + 12 * n + 2 * m, coll_kind(type)};
      if (part.kind == 0) logger.error("Wrong collision part type in part %d of %s.", i, path);
      if (part.estimate > seg_prefab_coll_limit)
        logger.error("collision part #%d of %s prefab exceeds 64k boundary !!!", i, path);
      read_vecs(in, positions, n);
      read_indices(in, indices, m, n);
    }
    return true;
  }

  // Records of a fixed size: checked against the bytes left, then read (fill) or skipped.
  template <typename Read>
  bool fixed_records(int32_t count, size_t bytes, const char* what, Read read) {
    // For these records the count alone settles the size, so a failure reports the count and not a
    // record number. Nothing is taken from the arena here, since take_body_arrays has already
    // reserved the tables.
    if (!fits(in, count, bytes)) return refuse(what, count);
    if (fill)
      read();
    else
      in.skip(static_cast<size_t>(count) * bytes);
    return true;
  }

  // A record is 12 bytes of position and two profiles of 32 floats, 12 + 256 = 268 bytes.
  bool nodes(seg_prefab_node_t* out, int32_t count) {
    return fixed_records(count, seg_prefab_node_bytes, "node count", [&] {
      for (int32_t i = 0; i < count; ++i) {
        read_vec(in, out[i].position);
        for (auto& profile : out[i].profiles) read_floats(in, profile, seg_prefab_heights);
      }
    });
  }

  bool curves(seg_curve_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      if (!fits(in, 1, seg_prefab_curve_head)) return refuse("curve", i);
      char name[seg_prefab_curve_name];
      read_name(in, seg_prefab_curve_name, name, sizeof name);
      int32_t n = 0;
      in.read_i32(n);
      // Also refuses a negative point count, so the arena calls below get a valid size. A point
      // takes four vectors and a float, 4 * 12 + 4 = 52 bytes.
      if (!fits(in, n, seg_prefab_curve_point)) return refuse("curve", i);
      vec_t* arrays[4];
      for (vec_t*& array : arrays) array = arena.take<vec_t>(n);
      float* lengths = arena.take<float>(n);
      if (!fill) {
        in.skip(static_cast<size_t>(n) * seg_prefab_curve_point);
        continue;
      }
      seg_curve_t& curve = out[i];
      curve = {};
      std::memcpy(curve.name, name, sizeof name);
      curve.point_count = n;
      curve.lengths = lengths;
      curve.starts = arrays[0];
      curve.start_tangents = arrays[1];
      curve.ends = arrays[2];
      curve.end_tangents = arrays[3];
      // A next curve of 0 would mean the first curve of the record, so unused entries need -1.
      for (int32_t& next : curve.next) next = -1;
      curve.type = seg_curve_plain;
      // Relies on the order of arrays matching the file: starts, start tangents, ends, end
      // tangents. The lengths follow them.
      for (vec_t* array : arrays) read_vecs(in, array, n);
      read_floats(in, lengths, static_cast<size_t>(n));
    }
    return true;
  }

  bool signs(seg_prefab_sign_t* out, int32_t count) {
    return fixed_records(count, seg_prefab_sign_bytes, "sign locator count", [&] {
      for (int32_t i = 0; i < count; ++i) {
        seg_prefab_sign_t& sign = out[i];
        // Clears the model, destinations and arrows, which are not in the binary record;
        // read_sign_settings fills them if the def file has an entry for the sign.
        sign = {};
        read_name(in, seg_prefab_sign_name, sign.name, sizeof sign.name);
        read_vec(in, sign.position);
        read_quat(in, sign.rotation);
      }
    });
  }

  bool points(vec_t* out, int32_t count) {
    return fixed_records(count, seg_prefab_point_bytes, "point count",
                         [&] { read_vecs(in, out, count); });
  }

  bool locators(seg_prefab_locator_t* out, int32_t count, const char* what) {
    return fixed_records(count, seg_prefab_locator_bytes, what,
                         [&] { read_locators(in, out, count); });
  }
};

// One walk over the records after the header. With a null record it checks every count and index
// against the bytes left and adds up the allocation in arena; with a record it fills the record
// from the arena (the file was checked before). Answers false (with a log line) for a bad file.
bool walk_body(mbio_t& in, const counts_t& c, seg_prefab_def_t* rec, arena_t& arena,
               const char* path) {
  body_walk_t walk{in, arena, path, rec != nullptr};
  // A coarse test made before the arena multiplies the counts: a record takes at least one byte,
  // so a count above the bytes left cannot be right. The exact sizes are checked later, record by
  // record.
  const int32_t record_counts[] = {c.visuals, c.colls,  c.nodes, c.curves,
                                   c.signs,   c.points, c.docks, c.lights};
  for (int32_t n : record_counts)
    if (n < 0 || static_cast<uint64_t>(n) > in.remaining()) return walk.refuse("record count", n);

  // Runs in both passes before the walk, so the tables sit at the start of the block. In the
  // sizing pass the pointers are null and only the byte total matters.
  const body_arrays_t a = take_body_arrays(arena, c);
  if (rec) attach_body_arrays(*rec, a, c);
  // The order of the calls is the order of the records in the file, and the first refusal ends the
  // chain. The last term catches a read that failed without a refusal.
  return walk.visuals(a.visuals, c.visuals) && walk.colls(a.colls, c.colls) &&
         walk.nodes(a.nodes, c.nodes) && walk.curves(a.curves, c.curves) &&
         walk.signs(a.signs, c.signs) && walk.points(a.points, c.points) &&
         walk.locators(a.docks, c.docks, "dock locator count") &&
         walk.locators(a.lights, c.lights, "traffic-light locator count") && !in.failed();
}

// A point value of the def object; false (and out 0, 0, 0) when the key is empty.
bool def_point(const def_obj_t& obj, const char* key, vec_t& out) {
  // Cleared first, so an absent key leaves the origin and not an old value.
  out = {0.0f, 0.0f, 0.0f};
  const char* value = obj.get_value(key);
  if (!value || !*value) return false;
  obj.get_point(key, out);
  return true;
}

bool has_value(const def_obj_t& obj, const char* key) {
  const char* value = obj.get_value(key);
  return value && *value;
}

void read_lane_starts(seg_prefab_def_t& rec, const def_obj_t& obj, int node_count) {
  // The lanes table has one row per node of the binary file, so a larger number from the def file
  // is cut down to keep the writes below inside the table.
  if (node_count > rec.node_count) {
    logger.error("Prefab %s: the def file names %d nodes, the prefab has %d", rec.path, node_count,
                 rec.node_count);
    node_count = rec.node_count;
  }
  char key[64];
  arg_t entries;
  for (int node = 0; node < node_count; ++node) {
    entries.separate(obj.get_value(seg_key(key, "node", node)), ';', -1, true, false);
    for (int e = 0; e < entries.count(); ++e) {
      const char* entry = entries.get(e);
      const int lane = v_atoi(entry);
      // The name starts at the third character, after a one-digit lane and a separator: "1 left"
      // gives lane 1 and curve "left". A shorter entry has an empty name.
      const char* name = std::strlen(entry) >= 2 ? entry + 2 : "";
      if (lane < 0 || lane >= seg_prefab_lanes) {
        logger.error("Prefab %s: lane %d of node %d is out of range", rec.path, lane, node);
        continue;
      }
      int32_t* slots = rec.lanes[node][lane];
      int free = 0;
      while (free < seg_prefab_lane_curves && slots[free] != -1) ++free;
      if (free == seg_prefab_lane_curves) {
        logger.error("Prefab %s: lane %d of node %d has more than %d start curves", rec.path, lane,
                     node, seg_prefab_lane_curves);
        continue;
      }
      // A name that matches no curve stores -1, so the slot still counts as free and the lane's
      // next entry takes it.
      slots[free] = seg_server_t::find_curve(rec, name);
    }
  }
}

void read_curve_rules(seg_prefab_def_t& rec, const def_obj_t& child) {
  const char* name = child.get_value("name");
  const int index = seg_server_t::find_curve(rec, name);
  if (index < 0) {
    logger.error("curve name %s, doesn't exist in prefab %s", name, rec.path);
    return;
  }
  seg_curve_t& curve = rec.curves[index];
  arg_t items;
  const int next = items.separate(child.get_value("next"), ';', -1, true, false);
  if (next > seg_curve_next_max)
    logger.error("Prefab %s: curve %s has %d next curves, %d kept", rec.path, curve.name, next,
                 seg_curve_next_max);
  curve.next_count = next < seg_curve_next_max ? next : seg_curve_next_max;
  // A name that matches no curve is stored as -1 and still counts in next_count, so code walking
  // the list must test the entries as well as the count.
  for (int i = 0; i < curve.next_count; ++i)
    curve.next[i] = seg_server_t::find_curve(rec, items.get(i));
  arg_t lanes;
  const int outputs = items.separate(child.get_value("output"), ';', -1, true, false);
  lanes.separate(child.get_value("out_lanes"), ';', -1, true, false);
  // Outputs and lanes are paired by their place in the two lists: output "0;2" with out_lanes
  // "1;3" sets output_lane[0] to 1 and output_lane[2] to 3.
  for (int i = 0; i < outputs; ++i) {
    const int output = v_atoi(items.get(i));
    if (output < 0 || output >= seg_curve_outputs) {
      logger.error("Prefab %s: curve %s names output %d", rec.path, curve.name, output);
      continue;
    }
    curve.output_used[output] = 1;
    curve.output_lane[output] = v_atoi(lanes.get(i));
  }
  curve.type = seg_server_t::curve_type(child.get_value("type"));
  curve.flags = 0;
  // These four flags depend on the key having some text, not on what it says: a priority of "0"
  // sets the flag too.
  if (has_value(child, "priority")) curve.flags |= seg_curve_priority;
  if (has_value(child, "trucks_only")) curve.flags |= seg_curve_trucks_only;
  if (has_value(child, "join")) curve.flags |= seg_curve_join;
  if (has_value(child, "truck_dock")) curve.flags |= seg_curve_truck_dock;
  const char* blinker = child.get_value("blinker");
  if (blinker && strcasecmp(blinker, "right") == 0) curve.flags |= seg_curve_blinker_right;
  if (blinker && strcasecmp(blinker, "left") == 0) curve.flags |= seg_curve_blinker_left;
}

void read_sign_settings(seg_prefab_def_t& rec, const def_obj_t& child) {
  const char* name = child.get_value("name");
  const int index = seg_server_t::find_prefab_sign(rec, name);
  if (index < 0) {
    logger.error("sign name %s, doesn't exist in prefab %s", name, rec.path);
    return;
  }
  seg_prefab_sign_t& sign = rec.signs[index];
  char key[64];
  sign.model_id = child.get_int("model_id");
  for (int i = 0; i < 3; ++i) {
    sign.dest[i] = child.get_int(seg_key(key, "dest", i));
    const int arrow = child.get_int(seg_key(key, "arrow", i));
    // Subtracting 1 from INT_MIN would overflow, so that value is handled apart and gives the same
    // -1 as an arrow of 0. An arrow of 1 is stored as 0.
    if (arrow == INT_MIN) {
      logger.error("Prefab %s: sign %s arrow%d = %d out of range; no arrow", rec.path, sign.name, i,
                   arrow);
      sign.arrow[i] = -1;
      continue;
    }
    sign.arrow[i] = arrow - 1;
  }
}

// Service slots: a gas station and a service station may share the two slots; otherwise a truck
// stop, weigh station or truck dealer takes slot 0, and a prefab with none of these three may
// have no-weather boxes.
void read_services(seg_prefab_def_t& rec, const def_obj_t& obj) {
  seg_service_slot_t* slots = rec.services;
  for (int i = 0; i < seg_service_slots; ++i) slots[i].kind = seg_service_none;
  int next = 0;
  // A gas station moves the service station to slot 1; without one the service station takes slot
  // 0. The second point changes the kind to the pair form.
  if (has_value(obj, "gas_station0")) {
    slots[0].kind = seg_service_gas;
    def_point(obj, "gas_station0", slots[0].first);
    if (def_point(obj, "gas_station1", slots[0].second)) slots[0].kind = seg_service_gas_pair;
    next = 1;
  }
  if (has_value(obj, "service_station0")) {
    slots[next].kind = seg_service_station;
    def_point(obj, "service_station0", slots[next].first);
    if (def_point(obj, "service_station1", slots[next].second))
      slots[next].kind = seg_service_station_pair;
    // With a service station present, the truck stop, weigh station, dealer and no-weather keys
    // are not looked at.
    return;
  }
  if (has_value(obj, "truck_stop")) {
    slots[0].kind = seg_service_truck_stop;
    def_point(obj, "truck_stop", slots[0].first);
  } else if (has_value(obj, "weigh_station0")) {
    slots[0].kind = seg_service_weigh;
    def_point(obj, "weigh_station0", slots[0].first);
    // A weigh station has a single kind, so a missing second point shows up as 0, 0, 0 and not as
    // a different kind.
    def_point(obj, "weigh_station1", slots[0].second);
  } else if (has_value(obj, "truck_dealer")) {
    slots[0].kind = seg_service_dealer;
    def_point(obj, "truck_dealer", slots[0].first);
  } else {
    char key[64];
    // Also reached by a prefab with a gas station but no service station. A missing corner is left
    // at 0, 0, 0.
    for (int i = 0; i < seg_noweather_boxes; ++i) {
      def_point(obj, seg_key(key, "noweather0", i), rec.noweather[i][0]);
      def_point(obj, seg_key(key, "noweather1", i), rec.noweather[i][1]);
    }
  }
}

}  // namespace

// Returns the size of the record's block, or 0 on failure. The record is cleared first without
// releasing anything, so a caller reusing a loaded record must free its mesh beforehand. After a
// failure mesh is null, though path may be set.
int seg_server_t::load_prefab(seg_prefab_def_t& record, const char* path) {
  record = {};
  if (!path) path = "";
  const int file = eng::vfs_open(path, 0, 438);
  if (file < 0) {
    logger.error("Cannot open %s.", path);
    return 0;
  }
  vfs_stat_t st{};
  const bool stated = eng::vfs_fstat(file, &st) == 0;
  const size_t size = stated ? st.size : 0;
  uint8_t* bytes = size ? static_cast<uint8_t*>(eng::mem_sys_alloc(size)) : nullptr;
  // An empty file reads as no bytes: its version check refuses it.
  const bool read = size == 0 || (bytes && eng::vfs_read(file, bytes, static_cast<int>(size)) ==
                                               static_cast<int>(size));
  eng::vfs_close(file);
  seg_copy_name(record.path, sizeof record.path, path);
  // Releases the file buffer alone. That is enough because the last use comes before the record
  // owns a block.
  auto give_up = [&] {
    if (bytes) eng::mem_sys_free(bytes);
    return 0;
  };
  if (!read) {
    logger.error("Cannot read prefab file %s.", path);
    return give_up();
  }

  mbio_t in(bytes, size);
  int32_t version = 0;
  in.read_i32(version);
  if (version != seg_prefab_version) {
    logger.error("Incorrect prefab version (%s)", path);
    return give_up();
  }
  counts_t c{};
  // The header order starts with the nodes, while the body starts with the visual parts. Version
  // and eight counts make 4 + 8 * 4 = 36 bytes.
  for (int32_t* count :
       {&c.nodes, &c.visuals, &c.colls, &c.curves, &c.signs, &c.points, &c.docks, &c.lights})
    in.read_i32(*count);
  if (in.failed()) {
    logger.error("Prefab %s: the header is cut short.", path);
    return give_up();
  }
  const size_t body = in.position();

  arena_t sizing;
  if (!walk_body(in, c, nullptr, sizing, path)) return give_up();
  // The size is returned as an int, so a larger total could not be reported.
  if (sizing.used > static_cast<size_t>(INT_MAX)) {
    logger.error("Prefab %s: the template needs too much memory.", path);
    return give_up();
  }
  // A prefab with no records needs no bytes; taking 8 keeps its result different from the 0 that
  // means failure.
  const size_t total = sizing.used ? sizing.used : 8;
  arena_t arena{static_cast<char*>(eng::mem_sys_alloc(total)), 0};
  if (!arena.base) {
    logger.error("Prefab %s: cannot allocate %d bytes.", path, static_cast<int>(total));
    return give_up();
  }
  std::memset(arena.base, 0, total);
  record.mesh = arena.base;
  // Goes back to the first byte after the header for the filling pass. Its result is not needed,
  // as the same bytes have just passed every check.
  in.open(bytes, size);
  in.skip(body);
  walk_body(in, c, &record, arena, path);

  // Must follow the filling pass, which stores the names and tables it uses. The file buffer can
  // go afterwards, because the record holds copies and no pointers into it.
  load_prefab_def(record, path);
  eng::mem_sys_free(bytes);
  return static_cast<int>(total);
}

void seg_server_t::load_prefab_def(seg_prefab_def_t& record, const char* path) {
  const std::string file = path ? path : "";
  if (file.size() < 4) return;
  // Replaces the last three characters, so a three-letter extension is assumed: "a/cross.xyz"
  // gives "a/cross.def", and the base name without its last four characters, "cross", is the
  // object name passed on.
  const std::string def_path = file.substr(0, file.size() - 3) + "def";
  const size_t slash = file.rfind('/');
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  if (base.size() < 4) return;
  seg_def_file_t def(def_path.c_str(), base.substr(0, base.size() - 4).c_str());
  // Without a def object the binary data stands alone: lanes stay free, curves plain and service
  // slots empty.
  if (!def.obj()) return;
  const def_obj_t& obj = *def.obj();

  read_lane_starts(record, obj, obj.get_int("node_count"));
  const int curves = obj.get_int("curve_count");
  // Children are numbered in file order: the first missing one ends the walk.
  for (int i = 0; i < curves; ++i) {
    const def_obj_t* child = obj.find("curve", i);
    if (!child) break;
    read_curve_rules(record, *child);
  }
  const int signs = obj.get_int("sign_count");
  for (int i = 0; i < signs; ++i) {
    const def_obj_t* child = obj.find("sign", i);
    if (!child) break;
    read_sign_settings(record, *child);
  }
  read_services(record, obj);
}

// Ignores case and returns the first match, so a later curve with the same name cannot be reached
// by name. A null name gives -1.
int seg_server_t::find_curve(const seg_prefab_def_t& record, const char* name) {
  if (!name) return -1;
  for (int i = 0; i < record.curve_count; ++i)
    if (strcasecmp(record.curves[i].name, name) == 0) return i;
  return -1;
}

int seg_server_t::find_prefab_sign(const seg_prefab_def_t& record, const char* name) {
  if (!name) return -1;
  for (int i = 0; i < record.sign_count; ++i)
    if (strcasecmp(record.signs[i].name, name) == 0) return i;
  return -1;
}

int seg_server_t::curve_type(const char* text) {
  if (!text) return seg_curve_plain;
  if (std::strcmp(text, "stop") == 0) return seg_curve_stop;
  if (std::strcmp(text, "switch") == 0) return seg_curve_switch;
  // Reads one digit only: "out2" gives 2, and "out12" gives 1. If the first three characters
  // match, text[3] is at worst the terminator. Unlike the curve names, these words are
  // case-sensitive.
  if (std::strncmp(text, "out", 3) == 0 && text[3] >= '0' && text[3] <= '3') return text[3] - '0';
  return seg_curve_plain;
}

// Returns the lane's three start slots, with -1 for free ones, or null for a bad lane or a record
// without nodes. The pointer leads into the record's block and lasts as long as that does.
const int32_t* seg_server_t::get_lane_curves(const seg_prefab_def_t& record, int entry_node,
                                             int lane, int orientation) {
  if (record.node_count <= 0 || !record.lanes || lane < 0 || lane >= seg_prefab_lanes)
    return nullptr;
  int node = (entry_node + orientation) % record.node_count;
  // In C++ the remainder keeps the sign of the left side. With 4 nodes, entry 3 and orientation 2
  // give 5 % 4 = 1, while entry 0 and orientation -1 give -1, which becomes 3 here.
  if (node < 0) node += record.node_count;
  return record.lanes[node][lane];
}
