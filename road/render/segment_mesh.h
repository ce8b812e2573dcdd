// Writing the meshes of a render slot: carving each sub-part's arrays from its piece's 65,536-byte
// block, and appending vertices and indices within what was carved. Every carve checks that it
// stays inside the block and every write that it stays inside its sub-part, so a build whose
// counts came out wrong stops with a log line instead of writing past its memory.
//
// Layout within a block: the sub-parts one after another, each with its positions (12 bytes a
// vertex), normals (12), texture coordinates (8) and 16-bit indices; the index array is padded to
// 4 bytes so that the next sub-part's floats stay aligned.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "road/collision/terrain_noise.h"
#include "road/render/segment_visual.h"

// The nearest integer to x, ties to even.
inline int32_t nearest_int(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Brightness factor of a vertex at p (normals are scaled by it).
inline float segment_shade(const vec_t& p) { return terrain_shade(p.x, p.z); }

inline void segment_grow_bounds(map_bounds_t& b, const vec_t& p) {
  const float axes[map_axis_count] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
  for (int k = 0; k < map_axis_count; ++k) {
    b.min[k] = b.min[k] < axes[k] ? b.min[k] : axes[k];
    b.max[k] = b.max[k] > axes[k] ? b.max[k] : axes[k];
  }
}

// One piece's block while its sub-parts are carved and written. The first fault is logged with
// the edge's index; `failed` then stays set and the builder gives up.
class segment_writer_t {
 public:
  segment_writer_t(int32_t edge, void* block, size_t size)
      : edge_(edge), base_(static_cast<unsigned char*>(block)), size_(block ? size : 0) {}

  bool failed() const { return failed_; }

  // Gives `s` room for `vertices` vertices and `indices` indices; its counts restart at 0.
  bool carve(segment_subpart_t& s, int64_t vertices, int64_t indices);
  // Appends a vertex; false (logged) past the carved room.
  bool vertex(segment_subpart_t& s, const vec_t& position, const vec_t& normal, float u, float v);
  // Appends an index; it must name a vertex of the carved room.
  bool index(segment_subpart_t& s, int64_t value);
  // A sub-part whose written counts differ from its carved ones is a fault of the build.
  bool complete(const segment_subpart_t& s);
  void fail(const char* what, int64_t value);

 private:
  int32_t edge_;
  unsigned char* base_;
  size_t size_;
  size_t used_ = 0;
  bool failed_ = false;
};
