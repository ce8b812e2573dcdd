// The host's id table: hands out 16-bit ids (0 .. 65535) and keeps one pointer of data per id
// (replication maps an entity id to its block's item).
//
// With FIFO mode off a request for any id gets the lowest free one; with FIFO mode on it gets the
// id that has been free the longest (fresh ids in ascending order first), so a just-freed id is
// not reused at once.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

class id_sys_t {
 public:
  static constexpr int id_count = 65536;

  id_sys_t();
  void set_fifo(int on);
  // Takes an id: `wanted` >= 0 asks for that id, -1 for any. Answers the id, or -1 when the
  // wanted id is taken or out of range, or none is free.
  int get(int wanted);
  // Gives an id back (its data is cleared). False when it was not taken.
  bool put(int id);
  bool is_used(int id) const;
  // Data of a taken id; set_data answers false for an id that is not taken.
  bool set_data(int id, void* data);
  void* get_data(int id) const;
  int used_count() const { return used_; }

 private:
  std::vector<uint8_t> taken_;
  std::vector<void*> data_;
  std::deque<int> free_order_;  // FIFO mode: freed ids in the order they were freed
  int next_fresh_ = 0;          // FIFO mode: ids below this were handed out at least once
  int used_ = 0;
  bool fifo_ = false;
};
