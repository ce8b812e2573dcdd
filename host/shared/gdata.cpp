// The geometry reader of "GEOM0006" mesh files and the lightmap pixel conversion (engine/gdata.h).
#include "engine/gdata.h"

#include <cstring>

#include "engine/mbio.h"

namespace {

// Adds 7 and clears the low three bits, which rounds n up to a multiple of 8: 0 stays 0, 12
// becomes 16 and 16 stays 16.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Scalars of one sub-mesh as the file stores them.
struct sub_header_t {
  uint32_t draw_distance, texture_index, material, flags;
  float centre[3], radius;
  uint32_t vertex_count, index_count;
};
constexpr size_t sub_header_bytes = 4 * 10;
// One vertex takes 44 bytes in the file: a colour, two texture coordinate pairs, a normal and a
// position. The sum must match what gdata_table_read reads for each vertex.
constexpr size_t vertex_bytes = 4 + 8 + 8 + 12 + 12;

bool read_header(mbio_t& in, sub_header_t& h) {
  in.read_u32(h.draw_distance);
  in.read_u32(h.texture_index);
  in.read_u32(h.material);
  in.read_u32(h.flags);
  for (float& c : h.centre) in.read_float(c);
  in.read_float(h.radius);
  in.read_u32(h.vertex_count);
  in.read_u32(h.index_count);
  return !in.failed();
}

// Bytes of the arrays of one sub-mesh in the table.
size_t arrays_size(const sub_header_t& h) {
  const size_t v = h.vertex_count;
  // Has to equal the distance read_array moves its cursor over the same six arrays, padding
  // included. Three vertices and three indices give 16 + 2 * 24 + 2 * 40 + 8 = 152 bytes.
  return align8(4 * v) + 2 * align8(8 * v) + 2 * align8(12 * v) + align8(2 * size_t(h.index_count));
}

// Walks a file's body: checks every sub-mesh (arrays inside the file, indices below the vertex
// count) and sums the table size. -1 when malformed.
int32_t walk(const void* file, size_t file_size, size_t* table_size) {
  if (!file || file_size < gdata_magic_size + 4 ||
      std::memcmp(file, gdata_magic, gdata_magic_size) != 0)
    return -1;
  mbio_t in(static_cast<const char*>(file) + gdata_magic_size, file_size - gdata_magic_size);
  uint32_t count = 0;
  // Dividing the bytes left, instead of multiplying the count, cannot overflow, and it bounds the
  // count before the table size and the loop use it.
  if (!in.read_u32(count) || count > in.remaining() / sub_header_bytes) return -1;
  size_t size = align8(8 + sizeof(gdata_mesh_t*) * size_t(count)) +
                align8(sizeof(gdata_mesh_t)) * size_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    sub_header_t h{};
    if (!read_header(in, h)) return -1;
    if (h.vertex_count > in.remaining() / vertex_bytes) return -1;
    if (!in.skip(vertex_bytes * size_t(h.vertex_count))) return -1;
    if (h.index_count > in.remaining() / 2) return -1;
    for (uint32_t k = 0; k < h.index_count; ++k) {
      uint16_t index = 0;
      in.read_u16(index);
      // A sub-mesh of 3 vertices accepts indices 0 to 2; one without vertices accepts no index at
      // all.
      if (index >= h.vertex_count) return -1;
    }
    size += arrays_size(h);
  }
  if (table_size) *table_size = size;
  return static_cast<int32_t>(count);
}

// Copies the next array to the cursor and moves the cursor on to a multiple of 8, so the following
// array starts aligned. It does not check for room: the caller must have compared the memory with
// the size from walk.
template <typename T>
T* read_array(mbio_t& in, char*& cursor, size_t count) {
  T* out = reinterpret_cast<T*>(cursor);
  in.read(out, sizeof(T) * count);
  cursor += align8(sizeof(T) * count);
  return out;
}

}  // namespace

int32_t gdata_mesh_count(const void* file, size_t file_size) {
  return walk(file, file_size, nullptr);
}

// Zero means malformed or a count other than the caller's. A sound file without meshes still needs
// 8 bytes, so the two cannot be confused.
size_t gdata_table_size(const void* file, size_t file_size, int32_t count) {
  size_t size = 0;
  const int32_t found = walk(file, file_size, &size);
  return found >= 0 && found == count ? size : 0;
}

bool gdata_table_read(void* memory, size_t memory_size, const void* file, size_t file_size) {
  size_t size = 0;
  const int32_t count = walk(file, file_size, &size);
  // Nothing is written until the whole file has been checked and the memory is known to hold the
  // table.
  if (count < 0 || !memory || memory_size < size) return false;
  std::memset(memory, 0, size);
  char* base = static_cast<char*>(memory);
  *reinterpret_cast<uint32_t*>(base) = static_cast<uint32_t>(count);
  gdata_mesh_t** table = gdata_table_meshes(memory);
  // The mesh records follow the 8 leading bytes and the pointers: with two meshes and 8-byte
  // pointers they start at offset 24. The arrays follow the last record.
  char* cursor = base + align8(8 + sizeof(gdata_mesh_t*) * size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    table[i] = reinterpret_cast<gdata_mesh_t*>(cursor);
    cursor += align8(sizeof(gdata_mesh_t));
  }
  mbio_t in(static_cast<const char*>(file) + gdata_magic_size, file_size - gdata_magic_size);
  // The count is known from walk; this read only brings the reader to the first sub-mesh header.
  uint32_t skip_count = 0;
  in.read_u32(skip_count);
  for (int32_t i = 0; i < count; ++i) {
    sub_header_t h{};
    read_header(in, h);
    gdata_mesh_t& m = *table[i];
    m.draw_distance = h.draw_distance;
    m.texture_index = h.texture_index;
    m.material = h.material;
    m.flags = h.flags;
    m.centre = vec_t{h.centre[0], h.centre[1], h.centre[2]};
    m.radius = h.radius;
    m.vertex_count = h.vertex_count;
    m.index_count = h.index_count;
    const size_t v = h.vertex_count;
    // These six reads follow the order of the arrays in the file, so they cannot be rearranged.
    m.colours = read_array<uint32_t>(in, cursor, v);
    m.texcoords0 = read_array<float>(in, cursor, 2 * v);
    m.texcoords1 = read_array<float>(in, cursor, 2 * v);
    m.normals = read_array<vec_t>(in, cursor, v);
    m.positions = read_array<vec_t>(in, cursor, v);
    m.indices = read_array<uint16_t>(in, cursor, h.index_count);
  }
  return !in.failed();
}

// Red goes to the lowest byte and alpha is fully opaque: the bytes 1, 2, 3 become 0xFF030201.
void rgb_rgba(uint32_t* rgba, const uint8_t* rgb, size_t count) {
  for (size_t i = 0; i < count; ++i, rgb += 3)
    rgba[i] = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u;
}
