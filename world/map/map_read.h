// Helpers shared by the map folder's item kinds: the whole-file read, the item blocks with their
// size in front, residency and the move of a block.
#pragma once
#include <cstddef>

#include "engine/host_types.h"

// A file read whole into a temporary buffer of the engine's scratch memory.
struct map_file_t {
  map_file_t() = default;
  map_file_t(const map_file_t&) = delete;
  map_file_t& operator=(const map_file_t&) = delete;
  ~map_file_t();
  // Opens the item's name, measures and reads it whole; false (logged) otherwise.
  bool read(const c_item_t* item);
  bool read_path(const char* name);

  char* data = nullptr;
  size_t size = 0;
};

// Item memory of `size` usable bytes (cleared) as the item's object, with the size kept in a
// word in front of it so that the move operation can copy the block. Null when none.
void* map_alloc_block(c_item_t* item, size_t size);
size_t map_block_size(const c_item_t* item);
// Copies the item's block to the new address and makes the copy the item's object; answers the
// displacement of the object.
ptrdiff_t map_move_block(c_item_t* item, void* to);
// Marks the item loaded and releases the hold that the allocation left.
void map_load_done(c_item_t* item);
// Runs the item's load when it is not loaded, else refreshes its place in the cache's order.
bool map_make_resident(c_item_t* item);
// Adds the displacement of a moved block to a pointer into it (null stays null).
template <typename T>
void map_shift(T*& pointer, ptrdiff_t delta) {
  if (pointer) pointer = reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + delta);
}
// The destroy operation of every kind: gives back the lock its factory took.
void map_item_unlock(c_item_t* item);
// The load of light blocks (they become resident through their lightmap).
void* map_lblock_load(c_item_t* item);
