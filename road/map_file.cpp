// Reading, importing and writing the road map file, and the record arrays behind it.
#include "road/map_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "engine/byte_io.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"

namespace {
constexpr eng::log_t logger{"road_map_t"};
}  // namespace

// reserve() grows an array by moving raw bytes, with no copy constructor or destructor run, so a
// record type that gains a member owning memory, such as a std::string, would break when its array
// grows.
static_assert(std::is_trivially_copyable_v<map_node_t> &&
                  std::is_trivially_copyable_v<map_edge_t> &&
                  std::is_trivially_copyable_v<map_city_block_t> &&
                  std::is_trivially_copyable_v<map_misc_item_t>,
              "map records move with the host's realloc");

// ---------------------------------------------------------------------------------------------
// Arrays

template <class T, bool Hidden>
bool map_array_t<T, Hidden>::reserve(int32_t records) {
  // Capacity only ever rises here. Growth may move the block, so pointers and references into the
  // array do not survive a call that passes this line.
  if (records <= capacity) return true;
  // A Hidden array keeps one more record in front of data[0], which makes data[-1] valid memory.
  // Room for 100 records then takes 101.
  constexpr size_t extra = Hidden ? 1 : 0;
  // The allocator knows the block by its real start, one record before data in a Hidden array;
  // null asks it for a first block.
  T* block = data ? data - extra : nullptr;
  const size_t bytes = (static_cast<size_t>(records) + extra) * sizeof(T);
  T* grown = static_cast<T*>(eng::mem_sys_realloc(block, bytes));
  // The fields are still unchanged here, so a refusal leaves data, count and capacity as they
  // were.
  if (!grown) {
    logger.error("cannot allocate %d map records of %d bytes", records,
                 static_cast<int>(sizeof(T)));
    return false;
  }
  // Only the first allocation clears the hidden record; later growth carries its content over. The
  // records from count up stay uninitialised until push() or read_array() writes them.
  if (Hidden && !block) std::memset(static_cast<void*>(grown), 0, sizeof(T));
  data = grown + extra;
  capacity = records;
  return true;
}

template <class T, bool Hidden>
int32_t map_array_t<T, Hidden>::push() {
  // push() never grows the array: the caller reserves first and must handle -1 when it is full.
  if (count >= capacity) return -1;
  // The slot is raw memory from the allocator, so the record is constructed in place with its
  // default values.
  new (data + count) T{};
  return count++;
}

template <class T, bool Hidden>
void map_array_t<T, Hidden>::release() {
  // Steps back over the hidden record to the address the allocator gave out, as reserve() does.
  if (data) eng::mem_sys_free(data - (Hidden ? 1 : 0));
  data = nullptr;
  count = capacity = 0;
}

// The member bodies live in this source file, so each record type needs its instantiation here or
// other sources using these members fail to link. The flag must match the array's declaration;
// true gives the hidden record.
template class map_array_t<map_node_t, true>;
template class map_array_t<map_aux_node_t, true>;
template class map_array_t<map_edge_t>;
template class map_array_t<map_aux_edge_t>;
template class map_array_t<map_sign_t>;
template class map_array_t<map_stamp_t>;
template class map_array_t<map_city_block_t>;
template class map_array_t<map_free_item_t>;
template class map_array_t<map_misc_item_t>;

// Reserves just the two arrays with a hidden record, so that index -1 of either can be addressed
// before any map is read. The other arrays get their first block when a read grows them.
bool road_map_init_arrays(road_map_t& map) {
  return map.nodes.reserve(map_node_step) && map.aux_nodes.reserve(map_node_step);
}

// Empties the map but keeps the blocks and capacities for the next read. The start position stays,
// and pointers held inside the records are not followed.
void road_map_clear(road_map_t& map) {
  map.nodes.count = map.aux_nodes.count = map.edges.count = map.aux_edges.count = 0;
  map.signs.count = map.stamps.count = map.city_blocks.count = map.free_items.count = 0;
  map.misc_items.count = 0;
  map.semaphore_count = 0;
}

// Gives the blocks back, the hidden records included, so road_map_init_arrays() has to run again
// before index -1 of the nodes or auxiliary nodes is used.
void road_map_free(road_map_t& map) {
  map.nodes.release();
  map.aux_nodes.release();
  map.edges.release();
  map.aux_edges.release();
  map.signs.release();
  map.stamps.release();
  map.city_blocks.release();
  map.free_items.release();
  map.misc_items.release();
  map.semaphore_count = 0;
}

namespace {

// The arrays in file order, with their stored sizes and growth rules.
enum array_id_t {
  // The first pass of road_map_read() steps through these ids as it steps through the bytes. This
  // order, the rows of `arrays`, the second pass and road_map_write() must therefore change
  // together.
  a_nodes,
  a_aux_nodes,
  a_edges,
  a_aux_edges,
  a_signs,
  a_city_blocks,
  a_free_items,
  a_stamps,
  a_misc,
  a_count
};

struct array_desc_t {
  // file_size is the length of one record in the file, which may differ from its sizeof in memory;
  // step is the growth unit in records.
  const char* name;
  int32_t file_size;
  int32_t step;
};

// Indexed by array_id_t. A wrong file_size would make the first pass skip to the wrong place and
// take record bytes for the next count.
constexpr array_desc_t arrays[a_count] = {
    {"node", map_node_file_size, map_node_step},
    {"aux node", map_aux_node_file_size, map_node_step},
    {"edge", map_edge_file_size, map_edge_step},
    {"aux edge", map_aux_edge_file_size, map_edge_step},
    {"sign", map_sign_file_size, map_item_step},
    {"city block", map_city_block_file_size, map_item_step},
    {"free item", map_free_item_file_size, map_item_step},
    {"stamp", map_stamp_file_size, map_stamp_step},
    {"misc item", map_misc_item_file_size, map_item_step},
};

// The arrays have different element types, so a switch stands in for indexing them by id; the
// default case is the misc items.
int32_t& count_of(road_map_t& map, int id) {
  switch (id) {
    case a_nodes:
      return map.nodes.count;
    case a_aux_nodes:
      return map.aux_nodes.count;
    case a_edges:
      return map.edges.count;
    case a_aux_edges:
      return map.aux_edges.count;
    case a_signs:
      return map.signs.count;
    case a_city_blocks:
      return map.city_blocks.count;
    case a_free_items:
      return map.free_items.count;
    case a_stamps:
      return map.stamps.count;
    default:
      return map.misc_items.count;
  }
}

// The capacity an array takes when `records` no longer fit: whole steps above the new count;
// stamps grow in larger pieces. Computed wide so that huge counts cannot wrap.
int64_t grown_capacity(int id, int64_t records) {
  // The division drops the remainder first: 100 stamps give 6 * 256 = 1536 plus one step, about
  // sixteen times the count.
  if (id == a_stamps) return records / 16 * 256 + map_stamp_step;
  const int64_t step = arrays[id].step;
  // The result is above the count even when that is an exact multiple: with a step of 100, 250
  // records give 300 and 200 also give 300.
  return (records / step + 1) * step;
}

template <class T, bool H>
bool grow(map_array_t<T, H>& array, int64_t capacity, road_map_read_info_t& info) {
  if (capacity <= array.capacity) return true;
  if (!array.reserve(static_cast<int32_t>(capacity))) return false;
  // Adds the whole new capacity at its size in memory, not just the increase. An array that
  // already had room adds nothing.
  info.grown_bytes += static_cast<size_t>(capacity) * sizeof(T);
  return true;
}

// Everything a read moves imported records by: the offset and the counts before the read.
struct placement_t {
  // Null means a plain load, where indices stay as stored. Any other pointer means an import,
  // which shifts the indices even if the offset itself is zero.
  const vec_t* offset = nullptr;
  // The old count of an array is both the index its first new record gets and the amount by which
  // stored references to that array move.
  int32_t before[a_count] = {};
  int32_t semaphores_before = 0;
};

// An index that the move would carry past the largest int32 keeps that largest value, which no
// array reaches: the reference checks after the read clear it with a log line.
void shift_index(int32_t& index, int32_t by) {
  // -1 means no reference and must stay so. Otherwise, with 120 nodes already in the map, stored
  // node 3 becomes 123.
  if (index == -1) return;
  const int64_t moved = int64_t{index} + by;
  index = moved > INT32_MAX ? INT32_MAX : static_cast<int32_t>(moved);
}

void move_point(vec_t& p, const vec_t& o) { p += o; }

void move_bounds(map_bounds_t& b, const vec_t& o) {
  // Bounds hold extents along x, y, z and the two ground diagonals at half scale, so each axis
  // moves by the offset's own projection: an offset of (100, 0, 40) shifts them by 100, 0, 40, 70
  // and 30.
  const float shift[map_axis_count] = {o.x, o.y, o.z, (o.x + o.z) * 0.5f, (o.x - o.z) * 0.5f};
  for (int axis = 0; axis < map_axis_count; ++axis) {
    b.min[axis] += shift[axis];
    b.max[axis] += shift[axis];
  }
}

// Per-record work after the stored fields were read: run-time fields, the checks of the stored
// values, and for an import the moves.
void place(map_node_t& n, const placement_t& p) {
  // Nodes have no run-time fields to reset, so a plain load leaves them as stored. The links move
  // by the old edge count, although the edges themselves are read later.
  if (!p.offset) return;
  move_point(n.position, *p.offset);
  shift_index(n.back_edge, p.before[a_edges]);
  shift_index(n.forward_edge, p.before[a_edges]);
}

void place(map_aux_node_t& n, const placement_t& p) {
  if (!p.offset) return;
  move_point(n.position, *p.offset);
  shift_index(n.edge[0], p.before[a_aux_edges]);
  shift_index(n.edge[1], p.before[a_aux_edges]);
}

void place(map_edge_t& e, int32_t index, const placement_t& p) {
  // Run-time state and the value checks come before the offset test because a plain load needs
  // them too.
  e.visual_slot = -1;
  if (e.semaphore < -1) {
    logger.error("Wrong semaphore id !!!!");
    e.semaphore = -1;
  }
  if (map_edge_is_junction(e.kind)) {
    // A junction without a semaphore id is only reported; the edge stays in the map with -1.
    if (e.semaphore < 0) logger.error("Prefab edge %d has wrong semaphore id", index);
    e.noise_row = 0;
  }
  if (!p.offset) return;
  move_bounds(e.bounds, *p.offset);
  for (int32_t& node : e.node) shift_index(node, p.before[a_nodes]);
  shift_index(e.first_sign, p.before[a_signs]);
  // Semaphores have no record array in the file, only a count, so their ids move by the semaphore
  // count from before the read.
  shift_index(e.semaphore, p.semaphores_before);
  // The piece's stamps and city blocks are appended after the map's own, so the edge's
  // references to them move with them.
  shift_index(e.stamp_group, p.before[a_stamps]);
  // Only a city road has these two fields treated as block indices; for other kinds they stay as
  // stored.
  if (e.kind == map_edge_city_road) {
    shift_index(e.fields[map_field_left_block], p.before[a_city_blocks]);
    shift_index(e.fields[map_field_right_block], p.before[a_city_blocks]);
  }
}

void place(map_aux_edge_t& e, const placement_t& p) {
  e.aux_slot = -1;
  if (!p.offset) return;
  move_bounds(e.bounds, *p.offset);
  shift_index(e.node[0], p.before[a_aux_nodes]);
  shift_index(e.node[1], p.before[a_aux_nodes]);
}

void place(map_sign_t& s, const placement_t& p) {
  // A sign has no position to move here, just the reference to its edge.
  if (p.offset) shift_index(s.edge, p.before[a_edges]);
}

void place(map_city_block_t& b, const placement_t& p) {
  b.buildings = nullptr;
  if (!p.offset) return;
  // Moves all stored points whatever point_count says, since that count is not checked until
  // check_references().
  for (int i = 0; i < map_block_stored_points; ++i) move_point(b.outline[i], *p.offset);
}

void place(map_free_item_t& f, const placement_t& p) {
  f.visible = 0;
  f.instance = nullptr;
  if (!p.offset) return;
  move_point(f.position, *p.offset);
  move_bounds(f.bounds, *p.offset);
}

// Stamps need no work, but read_array() calls place() for every record type, so the overload has
// to exist.
void place(map_stamp_t&, const placement_t&) {}

void place(map_misc_item_t& m, const placement_t& p) {
  m.current_point = -1;
  m.list_node = nullptr;
  m.instance = nullptr;
  if (m.type == map_misc_headquarters) m.model = 1;  // placement pending
  if (!p.offset) return;
  // Points, bounds and cut lines must take the same offset. A line keeps a in x, b in y and c in
  // z: with a = 1, b = 0, c = -50 it passes through x = 50, and an offset of 100 in x makes c
  // -150, so it passes through x = 150.
  const vec_t& o = *p.offset;
  for (vec_t& point : m.point) move_point(point, o);
  move_bounds(m.bounds, o);
  // A cut plane's lines a x + b z + c follow its points: the constant takes the move.
  if (m.type == map_misc_cut_plane)
    for (int line = 0; line < 3; ++line)
      m.vector[line].z -= m.vector[line].x * o.x + m.vector[line].y * o.z;
}

template <class T, bool H, class Visit>
void read_array(byte_reader_t& in, map_array_t<T, H>& array, int32_t records, Visit visit,
                const placement_t& p) {
  // Appends without a capacity test, so the room must have been made before. Each record is filled
  // by `visit`, completed by place() and only then stored.
  for (int32_t i = 0; i < records; ++i) {
    // Fields that `visit` does not read start from their default values.
    T record{};
    visit(in, record);
    const int32_t index = array.count;
    if constexpr (std::is_same_v<T, map_edge_t>)
      place(record, index, p);
    else
      place(record, p);
    array.data[array.count++] = record;
  }
}

// Index fields of the new records that point outside their arrays are cleared, so that no
// later lookup leaves an array.
void check_index(int32_t& index, int32_t limit, const char* record, int32_t at, const char* field) {
  // The limit is exclusive and is the array's count after the read, so an imported record may
  // refer to old records as well as new ones.
  if (index == -1 || (index >= 0 && index < limit)) return;
  logger.error("%s %d: %s index %d out of range (%d), set to -1", record, at, field, index, limit);
  index = -1;
}

// The semaphore ids one junction edge can use from its base on: one per curve of its template
// (a junction's traffic keys address at most 50 groups of 8 curves) and sixteen exits.
constexpr int64_t junction_semaphore_span = 50 * 8 + 16;
// A map's semaphores stay far enough below the int32 limit that a base plus its span fits.
constexpr int64_t semaphore_count_max = INT32_MAX / 2;

void check_references(road_map_t& map, const placement_t& p) {
  // Starts at the old counts, so records from before the read are not looked at again. It has to
  // wait until all arrays are read, since nodes refer to edges that come after them in the file.
  for (int32_t i = p.before[a_nodes]; i < map.nodes.count; ++i) {
    check_index(map.nodes[i].back_edge, map.edges.count, "node", i, "backward edge");
    check_index(map.nodes[i].forward_edge, map.edges.count, "node", i, "forward edge");
  }
  for (int32_t i = p.before[a_aux_nodes]; i < map.aux_nodes.count; ++i)
    for (int32_t& edge : map.aux_nodes[i].edge)
      check_index(edge, map.aux_edges.count, "aux node", i, "aux edge");
  for (int32_t i = p.before[a_edges]; i < map.edges.count; ++i) {
    map_edge_t& e = map.edges[i];
    for (int32_t& node : e.node) check_index(node, map.nodes.count, "edge", i, "node");
    check_index(e.first_sign, map.signs.count, "edge", i, "first sign");
    // A stamp group is four records from its first.
    check_index(e.stamp_group, map.stamps.count - 3, "edge", i, "stamp group");
    if (e.kind == map_edge_city_road) {
      check_index(e.fields[map_field_left_block], map.city_blocks.count, "edge", i,
                  "left city block");
      check_index(e.fields[map_field_right_block], map.city_blocks.count, "edge", i,
                  "right city block");
    }
    // Ids are found as base + curve: a base past the largest count stays there, so that the sum
    // never leaves the int32 range (no id from it is in the table).
    if (e.semaphore > semaphore_count_max) {
      logger.error("edge %d: semaphore id %d out of range, set to %d", i, e.semaphore,
                   static_cast<int32_t>(semaphore_count_max));
      e.semaphore = static_cast<int32_t>(semaphore_count_max);
    }
    if (e.noise_row < 0 || e.noise_row > 4095) {
      logger.error("edge %d: noise row %d out of range, set to 0", i, e.noise_row);
      e.noise_row = 0;
    }
  }
  for (int32_t i = p.before[a_aux_edges]; i < map.aux_edges.count; ++i)
    for (int32_t& node : map.aux_edges[i].node)
      check_index(node, map.aux_nodes.count, "aux edge", i, "aux node");
  for (int32_t i = p.before[a_signs]; i < map.signs.count; ++i)
    check_index(map.signs[i].edge, map.edges.count, "sign", i, "edge");
  for (int32_t i = p.before[a_city_blocks]; i < map.city_blocks.count; ++i) {
    int32_t& points = map.city_blocks[i].point_count;
    // Keeps the count within the stored outline, so that loops over point_count stay inside the
    // array.
    if (points < 0 || points > map_block_stored_points) {
      logger.error("city block %d: %d outline points, at most %d kept", i, points,
                   map_block_stored_points);
      points = points < 0 ? 0 : map_block_stored_points;
    }
  }
}

}  // namespace

int road_map_read(const void* bytes, size_t size, const vec_t* offset, road_map_t& map,
                  road_map_read_info_t* info) {
  // Appends the records of a map image to `map` and answers the bytes used, or -1. The first pass
  // only measures and checks, then room is made, then the second pass stores. The map is not
  // cleared here: a plain load into a map with records would leave the new indices pointing at old
  // ones, so call road_map_clear() first. An import passes an offset instead.
  road_map_read_info_t local_info;
  road_map_read_info_t& out_info = info ? *info : local_info;
  // Reset at once, so grown_bytes covers this call alone, even when it fails.
  out_info = {};
  byte_reader_t in(bytes, size);

  int32_t version = 0;
  in.i32(version);
  if (in.failed() || version != road_map_version) {
    logger.error("Incorrect map version.");
    return -1;
  }

  // First pass: every count against the bytes left, before anything changes.
  int32_t semaphores = 0;
  in.i32(semaphores);
  int32_t counts[a_count] = {};
  int64_t junctions = 0;
  for (int id = 0; id < a_count; ++id) {
    in.i32(counts[id]);
    const size_t record = static_cast<size_t>(arrays[id].file_size);
    const int64_t total = int64_t{count_of(map, id)} + counts[id];
    // Dividing the bytes left avoids a product that could overflow: with 1000 bytes left and
    // 60-byte records at most 16 fit. The sign test comes first because the cast would turn a
    // negative count into a huge one. The capacity test is needed as well because reserve() takes
    // an int32, and stamps reserve far more than their count.
    if (in.failed() || counts[id] < 0 || static_cast<size_t>(counts[id]) > in.left() / record ||
        grown_capacity(id, total) > std::numeric_limits<int32_t>::max()) {
      logger.error("map data truncated or corrupt: %s count %d with %zu bytes left",
                   arrays[id].name, counts[id], in.left());
      return -1;
    }
    // Edges are decoded rather than skipped because the semaphore check needs the number of
    // junctions. map_io_edge must use exactly file_size bytes per edge, or the following counts
    // are misread.
    if (id == a_edges) {
      for (int32_t i = 0; i < counts[id]; ++i) {
        map_edge_t edge{};
        map_io_edge(in, edge);
        junctions += map_edge_is_junction(edge.kind) ? 1 : 0;
      }
    } else {
      in.skip(static_cast<size_t>(counts[id]) * record);
    }
  }
  // The semaphore table is sized by the count: no more ids than the junctions can use.
  const int64_t usable = junctions * junction_semaphore_span;
  // Each junction allows 50 * 8 + 16 = 416 ids, so a file with 3 junctions may declare up to 1248
  // semaphores. The sum with the map's own count has a limit of its own.
  if (semaphores > usable || int64_t{map.semaphore_count} + semaphores > semaphore_count_max) {
    logger.error(
        "map data corrupt: %d semaphores, but its %lld junction edges use "
        "at most %lld",
        semaphores, static_cast<long long>(junctions), static_cast<long long>(usable));
    return -1;
  }
  if (!in.skip(3 * sizeof(float))) {
    logger.error("map data truncated: no start position (%zu bytes left)", in.left());
    return -1;
  }
  // Taken now because the reader is started afresh for the second pass. It includes the start
  // position but no bytes after it.
  const int consumed = static_cast<int>(in.used());

  // Room for the new records; a refused allocation leaves every count as it was.
  placement_t p;
  p.offset = offset;
  // These counts must be taken before the second pass, which raises them while it still needs the
  // old values for shifting.
  for (int id = 0; id < a_count; ++id) p.before[id] = count_of(map, id);
  p.semaphores_before = map.semaphore_count;
  // If a later array is refused, those already grown keep their larger capacity; nothing has been
  // appended to any of them.
  auto room = [&](auto& array, int id) {
    return grow(array, grown_capacity(id, int64_t{p.before[id]} + counts[id]), out_info);
  };
  if (!room(map.nodes, a_nodes) || !room(map.aux_nodes, a_aux_nodes) || !room(map.edges, a_edges) ||
      !room(map.aux_edges, a_aux_edges) || !room(map.signs, a_signs) ||
      !room(map.city_blocks, a_city_blocks) || !room(map.free_items, a_free_items) ||
      !room(map.stamps, a_stamps) || !room(map.misc_items, a_misc))
    return -1;

  // Second pass: the records, which now cannot fall short.
  in = byte_reader_t(bytes, size);
  // Passes the version and the semaphore count, four bytes each, which the first pass has read.
  in.skip(8);
  const int64_t semaphore_sum = int64_t{map.semaphore_count} + semaphores;
  // The first pass sets no lower limit on the stored count, so a sum below zero becomes zero here.
  map.semaphore_count = semaphore_sum < 0 ? 0 : static_cast<int32_t>(semaphore_sum);
  // Reads the count word in front of an array. As an argument it is evaluated before read_array()
  // runs, which leaves the reader at the first record.
  auto next = [&](int id) {
    int32_t c = 0;
    in.i32(c);
    return c == counts[id] ? c : 0;  // the first pass read the same words
  };
  // These calls must follow the file order, because each one starts where the previous one left
  // the reader.
  read_array(in, map.nodes, next(a_nodes), map_io_node<byte_reader_t, map_node_t>, p);
  read_array(in, map.aux_nodes, next(a_aux_nodes), map_io_aux_node<byte_reader_t, map_aux_node_t>,
             p);
  read_array(in, map.edges, next(a_edges), map_io_edge<byte_reader_t, map_edge_t>, p);
  read_array(in, map.aux_edges, next(a_aux_edges), map_io_aux_edge<byte_reader_t, map_aux_edge_t>,
             p);
  read_array(in, map.signs, next(a_signs), map_io_sign<byte_reader_t, map_sign_t>, p);
  read_array(in, map.city_blocks, next(a_city_blocks),
             map_io_city_block<byte_reader_t, map_city_block_t>, p);
  read_array(in, map.free_items, next(a_free_items),
             map_io_free_item<byte_reader_t, map_free_item_t>, p);
  read_array(in, map.stamps, next(a_stamps), map_io_stamp<byte_reader_t, map_stamp_t>, p);
  read_array(in, map.misc_items, next(a_misc), map_io_misc_item<byte_reader_t, map_misc_item_t>, p);
  vec_t start{};
  map_io_vec(in, start);
  // An import keeps the start position the map already has; the piece's own is read and dropped.
  if (!offset) map.start = start;

  check_references(map, p);
  return consumed;
}

size_t road_map_write(const road_map_t& map, std::vector<uint8_t>& out) {
  // `out` may already hold data: the map is appended, and the result counts only the bytes added.
  const size_t first = out.size();
  byte_writer_t w{out};
  w.i32(road_map_version);
  w.i32(map.semaphore_count);
  // Writes the count and then the records through the same map_io functions that reading uses, so
  // a field changed there changes in both directions.
  auto write_array = [&](const auto& array, auto visit) {
    w.i32(array.count);
    for (const auto& record : array) visit(w, record);
  };
  write_array(map.nodes, [](byte_writer_t& io, const map_node_t& r) { map_io_node(io, r); });
  write_array(map.aux_nodes,
              [](byte_writer_t& io, const map_aux_node_t& r) { map_io_aux_node(io, r); });
  write_array(map.edges, [](byte_writer_t& io, const map_edge_t& r) { map_io_edge(io, r); });
  write_array(map.aux_edges,
              [](byte_writer_t& io, const map_aux_edge_t& r) { map_io_aux_edge(io, r); });
  write_array(map.signs, [](byte_writer_t& io, const map_sign_t& r) { map_io_sign(io, r); });
  write_array(map.city_blocks,
              [](byte_writer_t& io, const map_city_block_t& r) { map_io_city_block(io, r); });
  write_array(map.free_items,
              [](byte_writer_t& io, const map_free_item_t& r) { map_io_free_item(io, r); });
  write_array(map.stamps, [](byte_writer_t& io, const map_stamp_t& r) { map_io_stamp(io, r); });
  write_array(map.misc_items,
              [](byte_writer_t& io, const map_misc_item_t& r) { map_io_misc_item(io, r); });
  // The start position closes the image, where the reader looks for it after the last array.
  map_io_vec(w, map.start);
  return out.size() - first;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

constexpr int open_write = vfs_o_wronly | vfs_o_creat | vfs_o_trunc;  // 769
constexpr int open_mode = 438;

// The whole of an open file; false when its size cannot be known or the read falls short.
bool read_whole(int file, std::vector<uint8_t>& bytes) {
  vfs_stat_t st{};
  // The size decides how much is read, so without it the file counts as unreadable.
  if (eng::vfs_fstat(file, &st) < 0) return false;
  bytes.resize(st.size);
  // An empty file is a success with no bytes; road_map_read() then rejects it, as it finds no
  // version.
  if (st.size == 0) return true;
  // vfs_read takes its length as an int, so a larger file cannot be asked for in one call.
  if (st.size > static_cast<uint32_t>(std::numeric_limits<int>::max())) return false;
  const int size = static_cast<int>(st.size);
  return eng::vfs_read(file, bytes.data(), size) == size;
}

}  // namespace

int road_map_load_file(const char* path, const vec_t* offset, road_map_t& map,
                       road_map_read_info_t* info) {
  const int file = eng::vfs_open(path, vfs_o_rdonly, open_mode);
  if (file < 0) {
    eng::error("Cannot open %s map file", path);
    return -1;
  }
  std::vector<uint8_t> bytes;
  // The result is kept until after the close, so that the file is closed on failure too.
  const bool whole = read_whole(file, bytes);
  eng::vfs_close(file);
  if (!whole) {
    logger.error("cannot read %s", path);
    return -1;
  }
  // The message below needs grown_bytes even when the caller passes no info.
  road_map_read_info_t local_info;
  road_map_read_info_t& out_info = info ? *info : local_info;
  const int consumed = road_map_read(bytes.data(), bytes.size(), offset, map, &out_info);
  if (consumed < 0) return -1;
  // The figure is the memory of the arrays that grew, not the file size; it is 0.00 when every
  // array already had room.
  eng::message("Map %s successfuly loaded (%.2f kB)....", path,
               static_cast<double>(out_info.grown_bytes) / 1024.0);
  return consumed;
}

int road_map_save_file(const char* path, const road_map_t& map) {
  // The previous file is copied before the open further down truncates it. Without a previous file
  // there is nothing to back up.
  const int old = eng::vfs_open(path, vfs_o_rdonly, open_mode);
  if (old >= 0) {
    const std::string backup_path = std::string(path) + ".bak";
    const int backup = eng::vfs_open(backup_path.c_str(), open_write, open_mode);
    // The backup is optional: if it cannot be opened the save goes on without one, and an
    // incomplete copy only logs a warning.
    if (backup >= 0) {
      std::vector<uint8_t> bytes;
      if (!read_whole(old, bytes) ||
          eng::vfs_write(backup, bytes.data(), static_cast<int>(bytes.size())) !=
              static_cast<int>(bytes.size()))
        logger.warning("backup %s of the previous map is incomplete", backup_path.c_str());
      eng::vfs_close(backup);
    }
    eng::vfs_close(old);
  }

  // Opening truncates the file, so the backup has to be finished by now.
  const int file = eng::vfs_open(path, open_write, open_mode);
  if (file < 0) return -1;
  std::vector<uint8_t> bytes;
  road_map_write(map, bytes);
  const int size = static_cast<int>(bytes.size());
  const int written = eng::vfs_write(file, bytes.data(), size);
  eng::vfs_close(file);
  // A short write counts as a failed save, although the file then exists with part of the map.
  if (written != size) {
    logger.error("map %s written short: %d of %d bytes", path, written, size);
    return -1;
  }
  logger.message("Map successfuly saved ....");
  return size;
}
