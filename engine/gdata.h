// The engine's geometry reader: the body of a "GEOM0006" mesh file read into a table of sub-mesh
// records, and the RGB to RGBA pixel conversion of lightmaps. Both live in the shared class
// library.
//
// File (little-endian): the 8-byte magic "GEOM0006", a u32 sub-mesh count, then per sub-mesh
//   u32 draw distance, u32 texture index, u32 material, u32 flags,
//   3 floats sphere centre, float sphere radius, u32 vertex count V, u32 index count I,
//   V u32 colours, V x 2 floats texture coordinates 0, V x 2 floats texture coordinates 1,
//   V x 3 floats normals, V x 3 floats positions, I u16 indices.
// Every index must name a vertex (< V); a body that breaks that or ends early is malformed.
//
// Table (gdata_table_read): a u32 sub-mesh count, one pointer per sub-mesh to its record
// (gdata_table_mesh), the records, then their arrays, every part 8-byte aligned and every pointer
// absolute, so whoever moves the block adds the displacement to the record pointers and to the
// non-null array pointers of every record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"

constexpr char gdata_magic[8] = {'G', 'E', 'O', 'M', '0', '0', '0', '6'};
constexpr size_t gdata_magic_size = sizeof gdata_magic;

// Sub-mesh flags.
constexpr uint32_t gdata_flag_lightmapped = 0x2;  // its first lightmap page is a texture
constexpr uint32_t gdata_flag_fallback = 0x4;     // drawn when the folder has no usable view tree

struct gdata_mesh_t {
  uint32_t draw_distance;  // cm; 0 = no limit
  uint32_t frame_stamp;    // frame counter value of the last draw test (the map writes it)
  uint32_t texture_index;  // index into the folder's texture list, as in the file
  uint32_t material;
  c_item_t* texture;      // after loading: the shader item of that texture, with one reference
  c_item_t* light_block;  // the sub-mesh's light block item, or null
  vec_t centre;           // bounding sphere
  float radius;
  uint32_t* colours;  // RGBA bytes per vertex
  float* texcoords0;  // 2 per vertex
  float* texcoords1;  // 2 per vertex: lightmap coordinates
  vec_t* normals;
  vec_t* positions;
  uint16_t* indices;  // three per triangle
  uint32_t vertex_count;
  uint32_t index_count;
  uint32_t flags;
};

// The sub-mesh count of a file, or -1 when it is not a "GEOM0006" file or its body is malformed.
int32_t gdata_mesh_count(const void* file, size_t file_size);
// Bytes of the table of a valid file with `count` sub-meshes (gdata_mesh_count's answer); 0 when
// the file is malformed or holds another count.
size_t gdata_table_size(const void* file, size_t file_size, int32_t count);
// Writes the table into `memory` (at least gdata_table_size bytes, 8-byte aligned); false when the
// file is malformed or the memory too small.
bool gdata_table_read(void* memory, size_t memory_size, const void* file, size_t file_size);

// The table's parts.
inline uint32_t gdata_table_count(const void* table) {
  return *static_cast<const uint32_t*>(table);
}
inline gdata_mesh_t** gdata_table_meshes(void* table) {
  return reinterpret_cast<gdata_mesh_t**>(static_cast<char*>(table) + 8);
}
inline gdata_mesh_t* gdata_table_mesh(void* table, uint32_t i) {
  return gdata_table_meshes(table)[i];
}

// Converts `count` RGB byte triples into RGBA words (alpha 255).
void rgb_rgba(uint32_t* rgba, const uint8_t* rgb, size_t count);
