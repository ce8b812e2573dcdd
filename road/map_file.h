// The road map of one map (its record arrays, semaphore count and start position) and its file
// "/maps/%s.mbd": version 5, no magic, little-endian 32-bit words, the arrays in the order
// nodes, aux nodes, edges, aux edges, signs, city blocks, free items, stamps, misc items, each as
// a count and its records, then the start position (three floats). Nothing after the start
// position belongs to the map: the editor appends its own trailer there.
//
// The controller base keeps one road_map_t and its map operations are thin wrappers:
//   load_map(path, offset):  n = road_map_load_file(path, offset, map, &info);
//                            on n >= 0 rebuild the spatial index; answer n.
//   save_map(path):          answer road_map_save_file(path, map).
//   clear_map():             release the slots, road_map_clear(map), forget the semaphore table.
//   init level -10:          road_map_init_arrays(map).
// Memory of the arrays comes from the host allocator (eng::mem_sys_*), so the engine table must
// be bound before the arrays grow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "road/map_records.h"

// A growable record array as the controller keeps it: count, capacity and records. With
// `Hidden`, one further record sits directly before index 0 (zero-filled when first allocated),
// so index -1 is addressable; nodes and aux nodes have it.
template <class T, bool Hidden = false>
class map_array_t {
 public:
  map_array_t() = default;
  ~map_array_t() { release(); }
  map_array_t(const map_array_t&) = delete;
  map_array_t& operator=(const map_array_t&) = delete;

  int32_t count = 0;
  int32_t capacity = 0;
  T* data = nullptr;

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

  // Grows the capacity to `records` (never shrinks). False with a log line when the host
  // allocator refuses; the array is then unchanged.
  bool reserve(int32_t records);
  // Appends one default record when there is room; answers its index, or -1 when full.
  int32_t push();
  // Appends one default record, first growing the capacity by `step` records when full;
  // answers its index, or -1 when memory is refused.
  int32_t append(int32_t step) {
    return count < capacity || reserve(capacity + step) ? push() : -1;
  }
  // Frees the records (and the hidden one); count and capacity become zero.
  void release();
};

struct road_map_t {
  map_array_t<map_node_t, true> nodes;
  map_array_t<map_aux_node_t, true> aux_nodes;
  map_array_t<map_edge_t> edges;
  map_array_t<map_aux_edge_t> aux_edges;
  map_array_t<map_sign_t> signs;
  map_array_t<map_stamp_t> stamps;
  map_array_t<map_city_block_t> city_blocks;
  map_array_t<map_free_item_t> free_items;
  map_array_t<map_misc_item_t> misc_items;
  int32_t semaphore_count = 0;  // semaphore ids in use by junction edges
  vec_t start{};                // start position of a new career
};

// The only map file version this system reads and writes.
constexpr int32_t road_map_version = 5;

// Growth steps of the arrays, in records.
constexpr int32_t map_node_step = 64;
constexpr int32_t map_edge_step = 32;
constexpr int32_t map_item_step = 16;  // signs, city blocks, free items, misc items
constexpr int32_t map_stamp_step = 64;

// What a read did besides appending records.
struct road_map_read_info_t {
  size_t grown_bytes = 0;  // capacity x record size of every array that had to grow
};

// The arrays as a fresh controller has them: 64 nodes and 64 aux nodes allocated (each with
// its hidden record), every other array empty. False with a log line when memory is refused.
bool road_map_init_arrays(road_map_t& map);
// Sets every count and the semaphore count to zero; capacities and the start position stay.
void road_map_clear(road_map_t& map);
// Frees every array.
void road_map_free(road_map_t& map);

// Reads a map from `size` bytes and appends its records to `map`. With `offset` null the
// records are appended as stored and the stored start position replaces the map's; with an
// offset the piece is imported: positions and bounds move by the offset, index fields (other
// than -1) move by the counts the map had before, and the stored start position is read but
// dropped. Answers the bytes consumed (the offset just after the start position; later bytes
// are not looked at), or -1 with an error line when the version is not 5 or the data is
// truncated or corrupt (a count below zero or beyond the bytes left, or more semaphores than the
// piece's junction edges can use: 416 each); on -1 the map is unchanged. A semaphore id above
// 2^30 - 1 is logged and set to that value. Index fields that point outside their arrays after the
// read are logged and set to -1, so no later lookup can leave an array.
int road_map_read(const void* bytes, size_t size, const vec_t* offset, road_map_t& map,
                  road_map_read_info_t* info = nullptr);

// Writes the map in the stored layout; answers the number of bytes written.
size_t road_map_write(const road_map_t& map, std::vector<uint8_t>& out);

// Loads `path` through the engine's file system into `map` (see road_map_read). A file that
// cannot be opened logs "Cannot open %s map file"; a successful load logs
// "Map %s successfuly loaded (%.2f kB)...." with the grown bytes. Answers bytes read or -1.
int road_map_load_file(const char* path, const vec_t* offset, road_map_t& map,
                       road_map_read_info_t* info = nullptr);

// Saves `map` to `path`: an existing file is first copied to "<path>.bak", then the path is
// created or truncated and written. Answers the bytes written, or -1 when the path cannot be
// opened for writing (no log line; the backup may already exist) or a write falls short.
int road_map_save_file(const char* path, const road_map_t& map);

extern template class map_array_t<map_node_t, true>;
extern template class map_array_t<map_aux_node_t, true>;
extern template class map_array_t<map_edge_t>;
extern template class map_array_t<map_aux_edge_t>;
extern template class map_array_t<map_sign_t>;
extern template class map_array_t<map_stamp_t>;
extern template class map_array_t<map_city_block_t>;
extern template class map_array_t<map_free_item_t>;
extern template class map_array_t<map_misc_item_t>;
