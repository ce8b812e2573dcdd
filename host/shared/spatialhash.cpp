// The spatial hash: a uniform grid of cubic cells keyed by their integer coordinates.
#include "engine/spatialhash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/engine/host.h"
#include "host/shared/spatialhash_host.h"

namespace {

struct cell_range_t {
  int32_t lo[3];
  int32_t hi[3];
};

struct entry_t {
  void* object;
  vec_t min;
  vec_t max;
  bool large;
  cell_range_t cells;
  uint32_t stamp;     // the last query that looked at it
  uint64_t sequence;  // filing order
};

uint64_t cell_key(int32_t x, int32_t y, int32_t z) {
  // 21 bits a coordinate; cells are clamped into that range before keys are made.
  const auto u = [](int32_t v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(v) & 0x1fffff);
  };
  return u(x) | (u(y) << 21) | (u(z) << 42);
}

constexpr int32_t cell_limit = (1 << 20) - 1;

bool boxes_meet(const vec_t& amin, const vec_t& amax, const vec_t& bmin, const vec_t& bmax) {
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y &&
         amin.z <= bmax.z && amax.z >= bmin.z;
}

}  // namespace

namespace {
// Live hashes in construction order, for the host's tools.
std::vector<const spatialhash_t::impl_t*>& live_hashes() {
  static std::vector<const spatialhash_t::impl_t*> list;
  return list;
}
}  // namespace

struct spatialhash_t::impl_t {
  float cell_size;
  float inverse_cell;
  float large_span;
  std::unordered_map<void*, entry_t*> entries;
  std::unordered_map<uint64_t, std::vector<entry_t*>> cells;
  // Cells that became empty stay in the map with their lists' room until this list grows past
  // empty_cells_kept: cars cross cell borders every few frames, and erasing a cell on leaving it
  // and making it again on coming back freed and allocated its node and list each time. Answers
  // do not depend on the map's cells (they are sorted by filing order).
  std::vector<uint64_t> empty_cells;
  static constexpr size_t empty_cells_kept = 4096;
  std::vector<entry_t*> large;
  std::vector<entry_t*> found;
  std::vector<void*> answer;
  uint64_t sequence = 0;
  spatialhash_result_t result{nullptr, 0};
  uint32_t stamp = 0;

  // The cells of a box; false when the box is not finite or spans too many cells.
  bool range_of(const vec_t& min, const vec_t& max, cell_range_t& r) const {
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(lo[a]) || !std::isfinite(hi[a]) || lo[a] > hi[a]) return false;
      const double l = std::floor(static_cast<double>(lo[a]) * inverse_cell);
      const double h = std::floor(static_cast<double>(hi[a]) * inverse_cell);
      if (h - l + 1.0 > large_span) return false;
      if (l < -cell_limit || h > cell_limit) return false;
      r.lo[a] = static_cast<int32_t>(l);
      r.hi[a] = static_cast<int32_t>(h);
    }
    return true;
  }

  void file(entry_t* e) {
    e->large = !range_of(e->min, e->max, e->cells);
    if (e->large) {
      large.push_back(e);
      return;
    }
    for (int32_t x = e->cells.lo[0]; x <= e->cells.hi[0]; ++x)
      for (int32_t y = e->cells.lo[1]; y <= e->cells.hi[1]; ++y)
        for (int32_t z = e->cells.lo[2]; z <= e->cells.hi[2]; ++z)
          cells[cell_key(x, y, z)].push_back(e);
  }

  static void drop(std::vector<entry_t*>& list, entry_t* e) {
    auto it = std::find(list.begin(), list.end(), e);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
  }

  void unfile(entry_t* e) {
    if (e->large) {
      drop(large, e);
      return;
    }
    for (int32_t x = e->cells.lo[0]; x <= e->cells.hi[0]; ++x)
      for (int32_t y = e->cells.lo[1]; y <= e->cells.hi[1]; ++y)
        for (int32_t z = e->cells.lo[2]; z <= e->cells.hi[2]; ++z) {
          const uint64_t key = cell_key(x, y, z);
          auto it = cells.find(key);
          if (it == cells.end()) continue;
          drop(it->second, e);
          if (it->second.empty()) empty_cells.push_back(key);
        }
    if (empty_cells.size() > empty_cells_kept) drop_empty_cells();
  }

  // Erases the listed cells that are still empty (a key may be listed more than once).
  void drop_empty_cells() {
    for (const uint64_t key : empty_cells) {
      auto it = cells.find(key);
      if (it != cells.end() && it->second.empty()) cells.erase(it);
    }
    empty_cells.clear();
  }

  void offer(entry_t* e, const vec_t& min, const vec_t& max) {
    if (e->stamp == stamp) return;
    e->stamp = stamp;
    if (boxes_meet(e->min, e->max, min, max)) found.push_back(e);
  }
};

spatialhash_t::spatialhash_t(float cell_size, float large_span, unsigned bucket_shift,
                             float max_load)
    : impl_(new impl_t) {
  live_hashes().push_back(impl_);
  if (!(cell_size > 0.0f) || !std::isfinite(cell_size)) {
    host::log(host::channel::error, "<spatialhash_t> bad cell size %g, using 200",
              static_cast<double>(cell_size));
    cell_size = 200.0f;
  }
  impl_->cell_size = cell_size;
  impl_->inverse_cell = 1.0f / cell_size;
  impl_->large_span = large_span >= 1.0f ? large_span : 1.0f;
  const unsigned shift = std::min(bucket_shift, 16u);
  impl_->cells.reserve(static_cast<size_t>(1) << (shift + 6));
  if (max_load > 0.0f) impl_->cells.max_load_factor(max_load);
}

spatialhash_t::~spatialhash_t() {
  auto& live = live_hashes();
  live.erase(std::remove(live.begin(), live.end(), impl_), live.end());
  for (auto& [object, entry] : impl_->entries) delete entry;
  delete impl_;
}

bool spatialhash_t::insert(const vec_t& min, const vec_t& max, void* object) {
  if (!object) {
    host::log(host::channel::error, "<spatialhash_t> null object");
    return false;
  }
  if (impl_->entries.count(object)) {
    host::log(host::channel::error, "<spatialhash_t> object %p is already filed", object);
    return false;
  }
  auto* e = new entry_t{object, min, max, false, {}, impl_->stamp, ++impl_->sequence};
  impl_->entries.emplace(object, e);
  impl_->file(e);
  return true;
}

bool spatialhash_t::remove(void* object) {
  auto it = impl_->entries.find(object);
  if (it == impl_->entries.end()) return false;
  impl_->unfile(it->second);
  delete it->second;
  impl_->entries.erase(it);
  return true;
}

bool spatialhash_t::update(void* object, const vec_t& min, const vec_t& max) {
  auto it = impl_->entries.find(object);
  if (it == impl_->entries.end()) return false;
  entry_t* e = it->second;
  cell_range_t r{};
  const bool large = !impl_->range_of(min, max, r);
  const bool same_cells =
      large == e->large && (large || (r.lo[0] == e->cells.lo[0] && r.lo[1] == e->cells.lo[1] &&
                                      r.lo[2] == e->cells.lo[2] && r.hi[0] == e->cells.hi[0] &&
                                      r.hi[1] == e->cells.hi[1] && r.hi[2] == e->cells.hi[2]));
  if (!same_cells) impl_->unfile(e);
  e->min = min;
  e->max = max;
  if (!same_cells) impl_->file(e);
  return true;
}

const spatialhash_result_t& spatialhash_t::query(const vec_t& min, const vec_t& max) {
  impl_t& h = *impl_;
  h.found.clear();
  h.answer.clear();
  if (++h.stamp == 0) {  // stamps wrapped: forget the old ones
    for (auto& [object, entry] : h.entries) entry->stamp = 0;
    h.stamp = 1;
  }
  const float lo[3] = {min.x, min.y, min.z};
  const float hi[3] = {max.x, max.y, max.z};
  bool usable = true;
  double cells = 1.0;
  cell_range_t r{};
  for (int a = 0; a < 3 && usable; ++a) {
    if (std::isnan(lo[a]) || std::isnan(hi[a]) || lo[a] > hi[a]) {
      usable = false;  // an empty query box meets nothing
      break;
    }
    const double l =
        std::max(std::floor(static_cast<double>(lo[a]) * h.inverse_cell), -double(cell_limit));
    const double u =
        std::min(std::floor(static_cast<double>(hi[a]) * h.inverse_cell), double(cell_limit));
    r.lo[a] = static_cast<int32_t>(std::min(l, u));
    r.hi[a] = static_cast<int32_t>(u);
    cells *= u - l + 1.0;
  }
  if (usable) {
    for (entry_t* e : h.large) h.offer(e, min, max);
    // A query over more cells than there are filed objects walks the objects instead.
    if (cells > 2.0 * static_cast<double>(h.entries.size()) + 8.0) {
      for (auto& [object, entry] : h.entries) h.offer(entry, min, max);
    } else {
      for (int32_t x = r.lo[0]; x <= r.hi[0]; ++x)
        for (int32_t y = r.lo[1]; y <= r.hi[1]; ++y)
          for (int32_t z = r.lo[2]; z <= r.hi[2]; ++z) {
            auto it = h.cells.find(cell_key(x, y, z));
            if (it == h.cells.end()) continue;
            for (entry_t* e : it->second) h.offer(e, min, max);
          }
    }
  }
  // Filing order, whatever the walk: callers see the same answer from run to run.
  std::sort(h.found.begin(), h.found.end(),
            [](const entry_t* a, const entry_t* b) { return a->sequence < b->sequence; });
  for (entry_t* e : h.found) h.answer.push_back(e->object);
  h.result.items = h.answer.data();
  h.result.count = static_cast<int>(h.answer.size());
  return h.result;
}

int spatialhash_t::count() const { return static_cast<int>(impl_->entries.size()); }

std::vector<std::vector<host::spatialhash_box_t>> host::spatialhash_contents() {
  std::vector<std::vector<spatialhash_box_t>> out;
  for (const spatialhash_t::impl_t* h : live_hashes()) {
    std::vector<const entry_t*> filed;
    filed.reserve(h->entries.size());
    for (const auto& [object, entry] : h->entries) filed.push_back(entry);
    std::sort(filed.begin(), filed.end(),
              [](const entry_t* a, const entry_t* b) { return a->sequence < b->sequence; });
    auto& boxes = out.emplace_back();
    for (const entry_t* e : filed) boxes.push_back({e->min, e->max});
  }
  return out;
}
