/*
 * Hands out integer ids from 0 to id_count - 1 and keeps one data pointer for each id in use. A
 * caller takes an id with get, may then attach data to it, and gives it back with put, which
 * clears the pointer. In fifo mode unused ids go out first and returned ones wait in a queue;
 * otherwise the lowest free id is taken.
 */
#include "engine/id_sys.h"

#include <algorithm>

#include "host/engine/host.h"

id_sys_t::id_sys_t() : taken_(id_count, 0), data_(id_count, nullptr) {}

void id_sys_t::set_fifo(int on) { fifo_ = on != 0; }

// Asks for any free id with -1, or for one particular id, which gives -1 without a log line when
// it is taken.
int id_sys_t::get(int wanted) {
  if (wanted >= id_count || wanted < -1) {
    host::log(host::channel::error, "id_sys_t: id %d out of range", wanted);
    return -1;
  }
  int id = wanted;
  if (id < 0) {
    if (fifo_) {
      while (!free_order_.empty() && taken_[free_order_.front()]) free_order_.pop_front();
      while (next_fresh_ < id_count && taken_[next_fresh_]) ++next_fresh_;
      if (next_fresh_ < id_count) {
        id = next_fresh_++;
      } else if (!free_order_.empty()) {
        id = free_order_.front();
        free_order_.pop_front();
      }
    } else {
      auto it = std::find(taken_.begin(), taken_.end(), 0);
      if (it != taken_.end()) id = static_cast<int>(it - taken_.begin());
    }
    if (id < 0) {
      host::log(host::channel::error, "id_sys_t: no free id");
      return -1;
    }
  } else if (taken_[id]) {
    return -1;
  }
  taken_[id] = 1;
  data_[id] = nullptr;
  ++used_;
  return id;
}

bool id_sys_t::put(int id) {
  if (!is_used(id)) return false;
  taken_[id] = 0;
  data_[id] = nullptr;
  --used_;
  if (fifo_) free_order_.push_back(id);
  return true;
}

bool id_sys_t::is_used(int id) const { return id >= 0 && id < id_count && taken_[id]; }

bool id_sys_t::set_data(int id, void* data) {
  if (!is_used(id)) return false;
  data_[id] = data;
  return true;
}

void* id_sys_t::get_data(int id) const { return is_used(id) ? data_[id] : nullptr; }
