// The host's spatial hash: objects filed under world-space boxes (cm) in a uniform grid of cubic
// cells, for the broad phase of the physics process.
//
// query() answers every filed object whose box meets the query box (bounds included), each once;
// the answer lives in the hash and is valid until the next operation on it, so callers read it at
// once. Objects spanning more than `large_span` cells on some axis (or with boxes that are not
// finite) are kept in a separate list that every query tests by box.
//
// Construction values: cell edge (cm), large span (cells per axis), bucket shift (the cell table
// starts with 2^(bucket_shift + 6) buckets) and the most cell entries per bucket before the table
// grows. The physics process passes 200.0, 8.0, 4 and 3.0.
#pragma once
#include <cstdint>

#include "engine/math_types.h"

struct spatialhash_result_t {
  void* const* items;
  int count;
};

class spatialhash_t {
 public:
  spatialhash_t(float cell_size, float large_span, unsigned bucket_shift, float max_load);
  ~spatialhash_t();
  spatialhash_t(const spatialhash_t&) = delete;
  spatialhash_t& operator=(const spatialhash_t&) = delete;

  // Files an object; false (with a log line) for a null object or one already filed.
  bool insert(const vec_t& min, const vec_t& max, void* object);
  // False when the object is not filed.
  bool remove(void* object);
  // Re-files a filed object under a new box; false when it is not filed.
  bool update(void* object, const vec_t& min, const vec_t& max);
  const spatialhash_result_t& query(const vec_t& min, const vec_t& max);
  int count() const;

  struct impl_t;

 private:
  impl_t* impl_;
};
