// Carving and writing the sub-parts of a render slot's pieces.
#include "road/render/segment_mesh.h"

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"road render"};

// 16-bit indices name at most this many vertices of one sub-part.
constexpr int64_t max_subpart_vertices = 65536;

// Rounds up to a multiple of 4: three indices take 6 bytes and reserve 8, while four take exactly
// 8.
size_t round4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

// Only the first fault is logged. After it, carve, vertex and index return false at once, so a
// builder may test failed() late without flooding the log.
void segment_writer_t::fail(const char* what, int64_t value) {
  if (!failed_)
    logger.error("Render slot of edge %d: %s %lld does not fit its mesh; the edge is not drawn",
                 edge_, what, static_cast<long long>(value));
  failed_ = true;
}

bool segment_writer_t::carve(segment_subpart_t& s, int64_t vertices, int64_t indices) {
  // Cleared before any check, so a refused carve leaves a sub-part with no room.
  s.vertex_count = s.index_count = 0;
  s.vertex_capacity = s.index_capacity = 0;
  if (failed_) return false;
  // The limit is inclusive: 65536 vertices are named by 0 to 65535, the whole range of uint16_t.
  if (vertices < 0 || indices < 0 || vertices > max_subpart_vertices) {
    fail("a sub-part of vertices", vertices);
    return false;
  }
  const size_t v = static_cast<size_t>(vertices), i = static_cast<size_t>(indices);
  // A vertex takes 12 + 12 + 8 = 32 bytes, so 5 vertices and 3 indices need 160 + 8 = 168.
  const size_t bytes = 32 * v + round4(2 * i);
  // used_ never exceeds size_, so the subtraction cannot wrap.
  if (!base_ || bytes > size_ - used_) {
    fail("a sub-part of bytes", static_cast<int64_t>(bytes));
    return false;
  }
  unsigned char* at = base_ + used_;
  s.positions = reinterpret_cast<vec_t*>(at);
  s.normals = reinterpret_cast<vec_t*>(at + 12 * v);
  s.uvs = reinterpret_cast<float*>(at + 24 * v);
  s.indices = reinterpret_cast<uint16_t*>(at + 32 * v);
  used_ += bytes;
  s.vertex_capacity = static_cast<int32_t>(vertices);
  s.index_capacity = static_cast<int32_t>(indices);
  return true;
}

bool segment_writer_t::vertex(segment_subpart_t& s, const vec_t& position, const vec_t& normal,
                              float u, float v) {
  if (failed_) return false;
  if (s.vertex_count >= s.vertex_capacity) {
    fail("vertex", s.vertex_count);
    return false;
  }
  const int32_t at = s.vertex_count++;
  s.positions[at] = position;
  s.normals[at] = normal;
  s.uvs[2 * at] = u;
  s.uvs[2 * at + 1] = v;
  return true;
}

bool segment_writer_t::index(segment_subpart_t& s, int64_t value) {
  if (failed_) return false;
  // Checked against the carved room, not the vertices written so far, so indices may come first;
  // complete() then demands that the vertices followed.
  if (s.index_count >= s.index_capacity || value < 0 || value >= s.vertex_capacity) {
    fail("index", value);
    return false;
  }
  s.indices[s.index_count++] = static_cast<uint16_t>(value);
  return true;
}

bool segment_writer_t::complete(const segment_subpart_t& s) {
  if (s.vertex_count != s.vertex_capacity || s.index_count != s.index_capacity) {
    fail("a sub-part filled short by vertices", int64_t{s.vertex_capacity} - s.vertex_count);
    return false;
  }
  return !failed_;
}
