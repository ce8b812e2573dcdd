// Run-time state of the semaphores (stopping places at junctions, traffic-lit or not) and the
// traffic-light groups of the crosses that use lights.
//
// The table holds one entry per semaphore id of the map. It is one block from the host allocator
// so that the controller base can free it with the map.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/math.h"

struct road_map_t;
struct seg_prefab_def_t;

constexpr int32_t semaphore_unset = -1000;  // holder of an entry never set up
constexpr int32_t semaphore_free = -10;     // holder of a free entry
constexpr int32_t semaphore_go = -10;
constexpr int32_t semaphore_stop = -20;

struct semaphore_t {
  int32_t holder = semaphore_unset;  // traffic car slot, semaphore_free or semaphore_unset
  int32_t light = semaphore_go;
  float wait = 0.0f;  // seconds a car waits at a stop sign
  vec_t stop{};       // where a car stops
};

// A view of the table: entries and their count. Indices other than -1 are checked against the
// count; an index outside it is reported like -1.
struct semaphore_table_t {
  semaphore_t* entries = nullptr;
  int32_t count = 0;

  semaphore_t* find(int32_t index) const;
  // Holder, writing the stop point; -10 and a log line for a bad index.
  int32_t get(int32_t index, vec_t& stop) const;
  // Stores the holder and writes the wait time; answers the wait time's bits, 0 for a bad index.
  uint32_t reserve(int32_t index, int32_t holder, float& wait) const;
  // The light; 0 and a log line for a bad index.
  int32_t get_light(int32_t index) const;
};

// Allocates `count` entries (host allocator), all unset and at go. Null for a count of 0, or with a
// log line when memory is refused or the count is negative.
semaphore_t* semaphore_table_alloc(int32_t count);

// Sixteen semaphores of one lit cross: entry 4a + l is approach a, lane l; -1 where there is none.
struct traffic_light_group_t {
  int32_t semaphores[16];
  uint8_t skip = 0;
  int32_t edge = -1;  // -1: the record is unused
};

// Resolves an edge's junction template.
using junction_def_fn = const seg_prefab_def_t* (*)(void* user, int32_t edge);

// The light groups of the map. An edge refers to its group by the group's number + 1 in its
// noise-row field (0 none), which junction edges do not use otherwise.
class light_groups_t {
 public:
  // Creates the group of a cross edge that uses lights and has none yet; otherwise nothing.
  // Answers the group or null.
  traffic_light_group_t* add(road_map_t& map, int32_t edge, const seg_prefab_def_t* def);
  // Removes the edge's group and clears the edge's reference.
  void remove(road_map_t& map, int32_t edge);
  traffic_light_group_t* of_edge(const road_map_t& map, int32_t edge);
  void clear() { groups_.clear(); }
  int32_t live_count() const;

  // Every group whose skip flag is clear: all its lanes stop; unless a car holds one of the
  // junction's semaphores, the lanes that the mask opens go.
  void apply_phase(uint8_t mask, const road_map_t& map, const semaphore_table_t& table,
                   junction_def_fn def, void* user) const;

 private:
  std::vector<traffic_light_group_t> groups_;
};
