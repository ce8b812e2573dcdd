// Hit records of rays and sweeps and their ordered list.
//
// A ray hit carries no mover (first word null, mover primitive cd_no_primitive), the point on the
// segment, the unit ray direction and the squared distance from the ray start as its key. A sweep
// hit carries the mover-side geometry that touched (the mover or a child of a compound mover), the
// mover's pose at the contact parameter t, the unit move direction, both primitive ids, the key t
// and whether the collide callback blocked (1) or only asked for a report (0).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "physics/cd_geo.h"

struct cd_hit_t {
  cd_geo_t* mover = nullptr;  // the first word: mover-side geometry of a sweep, null for rays
  cd_geo_t* geo = nullptr;    // the geometry hit
  vec_t point{0.0f, 0.0f, 0.0f};
  quat_t orientation{0.0f, 0.0f, 0.0f, 1.0f};
  vec_t direction{0.0f, 1.0f, 0.0f};
  uint32_t mover_id = cd_no_primitive;
  uint32_t hit_id = cd_no_primitive;
  uint32_t reserved = 0;  // cleared on insertion
  float key = 0.0f;       // squared distance (rays) or move parameter t (sweeps)
  uint8_t blocking = 0;
};

class cd_hit_list_t {
 public:
  // Keep-nearest mode first drops records from the end while their key exceeds key + slack and
  // appends the new record; otherwise the record goes before the first record with a strictly
  // greater key. Either way a record with the same mover, geometry and both primitive ids is
  // replaced, and the reserved word of the copy is cleared.
  void insert(const cd_hit_t& hit, bool keep_nearest, float slack);
  // Appends, in order, copies of the other list's records whose geometry and primitive ids are not
  // in this list yet (the mover-side geometry is not compared).
  void merge(const cd_hit_list_t& other);
  void clear() { hits_.clear(); }

  int count() const { return static_cast<int>(hits_.size()); }
  bool empty() const { return hits_.empty(); }
  const cd_hit_t& at(int i) const { return hits_[static_cast<size_t>(i)]; }
  // The last record, or null when the list is empty.
  const cd_hit_t* last() const { return hits_.empty() ? nullptr : &hits_.back(); }
  const cd_hit_t* begin() const { return hits_.data(); }
  const cd_hit_t* end() const { return hits_.data() + hits_.size(); }

 private:
  std::vector<cd_hit_t> hits_;
};
