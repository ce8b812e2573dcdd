// The ordered hit list.
#include "physics/hit_list.h"

#include <algorithm>

// Adds hit records to one vector so that a contact is not listed twice: insert places by key or
// drops farther records, merge appends without sorting.
void cd_hit_list_t::insert(const cd_hit_t& hit, bool keep_nearest, float slack) {
  // With key 5 and slack 1, a last record of 6.5 is dropped and one of 6 stays.
  if (keep_nearest)
    while (!hits_.empty() && hits_.back().key > hit.key + slack) hits_.pop_back();
  for (auto it = hits_.begin(); it != hits_.end(); ++it) {
    if (it->mover == hit.mover && it->geo == hit.geo && it->mover_id == hit.mover_id &&
        it->hit_id == hit.hit_id) {
      hits_.erase(it);
      break;
    }
  }
  // Taken after the erase, which invalidates earlier end iterators.
  auto place = hits_.end();
  if (!keep_nearest)
    place = std::find_if(hits_.begin(), hits_.end(),
                         [&](const cd_hit_t& h) { return h.key > hit.key; });
  auto inserted = hits_.insert(place, hit);
  inserted->reserved = 0;
}

void cd_hit_list_t::merge(const cd_hit_list_t& other) {
  if (&other == this) return;
  for (const cd_hit_t& h : other.hits_) {
    bool present = false;
    for (size_t i = 0; i < hits_.size() && !present; ++i)
      present =
          hits_[i].geo == h.geo && hits_[i].hit_id == h.hit_id && hits_[i].mover_id == h.mover_id;
    if (!present) hits_.push_back(h);
  }
}
