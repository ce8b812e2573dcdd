// The cache items of a compiled map folder: sector trees ("btr"), lightmaps with their light
// blocks, meshes, the view tree and the texture list. Each file becomes one block of item memory
// with absolute pointers inside it, so the cache may move it with one copy and a pointer fix-up
// (the kinds' move operations). Every factory takes one lock of the module guard and every item's
// destroy operation gives it back.
//
// The folder stores z opposite to the world; the readers here negate stored z values. Every file
// is read whole and parsed with a bounded reader: a truncated or corrupted file, or one whose
// indices point outside what the folder holds, fails its load with a log line naming it.
//
// 64-bit layouts: records the engine's interface lays out as 32-bit words holding pointers (tree
// nodes, view-tree records, lightmap page records, texture slots) use pointer-sized fields here;
// every size comes from sizeof.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/containers.h"
#include "engine/gdata.h"
#include "engine/host_types.h"
#include "engine/math_types.h"
#include "engine/render.h"
#include "physics/physics.h"

class map_e;

// ---- item kinds -------------------------------------------------------------------------------
extern ci_ops_t map_lmap_ops;
extern ci_ops_t map_lblock_ops;
extern ci_ops_t map_gdt_ops;
extern ci_ops_t map_vtree_ops;
extern ci_ops_t map_btr_ops;
extern ci_ops_t map_textures_ops;

// Completes the six tables (ci_makeup_ops), in the order lightmaps, light blocks, meshes, view
// trees, sector trees, texture lists.
void map_items_ops_init();

// Factories of mm_map_fld: a new item of the kind, named, with the owner (the map that asked) kept
// in the item's user word and one guard lock taken. Null (and no lock) when no item can be had.
c_item_t* map_lmap_item_create(void* owner, void* unused, const char* name);
c_item_t* map_gdt_item_create(void* owner, void* unused, const char* name);
c_item_t* map_vtree_item_create(void* owner, void* unused, const char* name);
c_item_t* map_textures_item_create(void* owner, void* unused, const char* name);
// The loader of sector trees (mm_register_loader): a new sector-tree item for a name whose
// extension is exactly "btr", null for any other name.
c_item_t* map_btr_item_create(ci_manager_t* manager, void* unused, const char* name);

// The map that mapped an item (its user word), or null.
inline map_e* map_item_owner(const c_item_t* item) { return static_cast<map_e*>(item->user); }

// ---- sector tree ------------------------------------------------------------------------------
// The block is a tree of aabb_node_t records (physics/cd_geo.h): inner nodes sizeof(aabb_node_t),
// leaves aabb_leaf_size(n), each at an 8-byte aligned offset, the root first. The file's first
// child goes into the right pointer, its second into the left one.
constexpr int map_tree_depth_limit = 128;

// ---- lightmap -----------------------------------------------------------------------------------
// A page record of the lightmap block, followed by its width x height RGBA pixels.
struct map_lmap_page_t {
  uint16_t width;
  uint16_t height;
  uint16_t unused4;
  uint16_t value0;  // the file's first page value, unchanged
  uint16_t value1;  // the file's second page value, unchanged
  uint16_t unused10;
  uint16_t format0;       // 1
  uint16_t format1;       // 5
  uint32_t format2;       // 2
  uint16_t update[4];     // first page of an entry: width, height, 0, 0; other pages 0
  map_lmap_page_t* next;  // the entry's next page, null for the last
  uint32_t* pixels;
  uint32_t tail[2];  // 0
};

// Light blocks: child items of a lightmap item, one per entry; their user word holds the offset
// of the entry's first page record inside the lightmap's block and their object, once resident,
// that page record's address. Flags ORed into a light block.
constexpr uint16_t map_lblock_flags = 0x2012;
// Makes a light block resident through its lightmap; false when the lightmap has no data.
bool map_lblock_resident(c_item_t* block);

// ---- view tree ----------------------------------------------------------------------------------
// A sphere node of a cell tree; a leaf (null children) is followed by its u16 references.
struct map_sphere_node_t {
  map_sphere_node_t* child[2];  // [1] holds the file's first child
  vec_t centre;                 // z negated from the file
  float radius;
  uint16_t count;  // leaves only
  uint16_t refs[1];
  bool is_leaf() const { return child[0] == nullptr; }
};
// A plane node of the tree that locates the camera's cell; a leaf lists u16 cell-tree indices.
struct map_plane_node_t {
  map_plane_node_t* child[2];  // [1] holds the file's first child
  float plane[4];              // inner nodes
  uint16_t count;              // leaves
  uint16_t cells[1];
  bool is_leaf() const { return child[0] == nullptr; }
};
struct map_cell_t {
  vptrlist_t list;  // empty; its nodes would come from the shared block pool
  map_sphere_node_t* root;
};
struct map_vtree_t {
  uint32_t count;
  map_cell_t** cells;
  map_plane_node_t* plane_root;
};

// ---- texture list ---------------------------------------------------------------------------------
constexpr size_t map_texture_name_size = 64;
constexpr size_t map_texture_file_record = 68;
struct map_texture_t {
  char name[map_texture_name_size];
  c_item_t* shader;  // the precached shader item (the file's 32-bit slot)
};
struct map_textures_t {
  uint32_t count;
  map_texture_t records[1];
};

// ---- render-packet descriptors ------------------------------------------------------------------
// Their accessors read the sub-mesh of the packet's mesh item at the packet's sub-mesh index.
extern const r_vpd_t map_vpd_lmap;
extern const r_vpd_t map_vpd_vertex;
extern const r_ipd_t map_ipd;

// ---- noise ----------------------------------------------------------------------------------------
constexpr int map_noise_size = 256;
extern float map_noise_table[map_noise_size][map_noise_size];
void map_noise_build();
// The entry at row round(a) mod 256, column round(b) mod 256 (ties to even).
float map_noise_sample(float a, float b);
// The interpolated noise I(x, y) of the table's rule (single precision).
float map_noise_interpolated(float x, float y);

// ---- shared block pool ----------------------------------------------------------------------------
bmem_manager& map_block_pool();

// The sub-mesh records of a loaded mesh item (null when it is not loaded).
inline void* map_mesh_table(const c_item_t* item) {
  return item && (item->flags & ci_flag_loaded) ? item->object : nullptr;
}
