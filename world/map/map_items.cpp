// Cache items of a map folder: the common read, factories, sector trees, view trees, texture
// lists and the shared block pool. Lightmaps are in map_lmap.cpp, meshes in map_gdt.cpp.
#include "world/map/map_items.h"

#include <cstring>
#include <new>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/mbio.h"
#include "engine/misc.h"
#include "engine/vfs.h"
#include "frame/frame.h"
#include "world/map/map_read.h"

namespace {

// Rounds n up to a multiple of a, which must be a power of two for the mask to work: align_up(13,
// 8) is 20 & ~7 = 16, and 16 stays 16.
constexpr size_t align_up(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

}  // namespace

// ---- common read ------------------------------------------------------------------------------

map_file_t::~map_file_t() { eng::mm_free_mem(data); }

// A null item or a null name is read under an empty name, so read_path and its log lines get a
// real string.
bool map_file_t::read(const c_item_t* item) {
  return read_path(item && item->name ? item->name : "");
}

// On true, data and size hold the whole file. On false a buffer may already hang on data; the
// destructor frees it.
bool map_file_t::read_path(const char* name) {
  const int file = eng::vfs_open(name, 0, 438);
  if (file < 0) {
    eng::log_t{name}.error("cannot be opened");
    return false;
  }
  vfs_stat_t st{};
  bool ok = eng::vfs_fstat(file, &st) >= 0;
  if (ok) {
    size = st.size;
    // An empty file still gets one byte, so null data here means a failed allocation and not a
    // length of zero.
    data = static_cast<char*>(eng::mm_alloc_mem(size ? size : 1));
    ok = data != nullptr;
    if (!ok) eng::log_t{name}.error("no memory for %u bytes", st.size);
  }
  // A read that brings fewer bytes than fstat reported is a failure, so no loader parses a
  // half-filled buffer.
  if (ok && size > 0)
    ok = eng::vfs_read(file, data, static_cast<int>(size)) == static_cast<int>(size);
  eng::vfs_close(file);
  if (!ok) eng::log_t{name}.error("cannot be read whole");
  return ok;
}

namespace {
constexpr size_t block_header = 16;  // keeps the object 16-byte aligned
}  // namespace

// Gets the item's block with a header in front that records the payload size: a request for 100
// bytes allocates 116 and puts object 16 bytes in. The item is not marked loaded yet; the loader
// fills the block and then calls map_load_done.
void* map_alloc_block(c_item_t* item, size_t size) {
  char* block = static_cast<char*>(eng::ci_alloc_mem_fix(item, size + block_header));
  if (!block) {
    eng::log_t{item->name ? item->name : ""}.error("no memory for %zu bytes", size);
    return nullptr;
  }
  *reinterpret_cast<size_t*>(block) = size;
  item->object = block + block_header;
  return item->object;
}

// Valid only while object is what map_alloc_block or map_move_block left there, because it steps
// back over the header. A light block's object points inside a lightmap's block and must not be
// passed.
size_t map_block_size(const c_item_t* item) {
  return *reinterpret_cast<const size_t*>(static_cast<const char*>(item->object) - block_header);
}

// Copies header and payload, so map_block_size works on the new block at once, and repoints the
// item. The answer is the distance by which pointers into the block must be shifted: a move from
// 0x1000 to 0x5000 gives 0x4000. Pointers within the copy still aim at the old block until the
// caller fixes them. The two ranges must not overlap, as memcpy is used.
ptrdiff_t map_move_block(c_item_t* item, void* to) {
  char* from = static_cast<char*>(item->object) - block_header;
  std::memcpy(to, from, map_block_size(item) + block_header);
  item->object = static_cast<char*>(to) + block_header;
  return static_cast<char*>(to) - from;
}

// Balances the module_hooks_lock made in new_item or new_light_block.
void map_item_unlock(c_item_t*) { module_hooks_unlock(); }

// The last step of a load: the block must be completely written by now, since the item is marked
// loaded and its hold is dropped.
void map_load_done(c_item_t* item) {
  item->flags |= ci_flag_loaded;
  citem_release(item);  // the hold that ci_alloc_mem_fix left
}

// True means that object can be used. The move operations call this first because they need a
// block to copy, and map_lblock_load calls it on the lightmap before taking an address inside it.
bool map_make_resident(c_item_t* item) {
  if (!(item->flags & ci_flag_loaded)) return item->ops->load(item) != nullptr;
  eng::ci_mlru_move_to_start(item);
  return true;
}

// ---- factories ----------------------------------------------------------------------------------

namespace {

// The guard lock is taken only once an item is in hand, so a null answer leaves the count
// untouched. A null manager keeps what the new item already has in that field.
c_item_t* new_item(ci_ops_t& ops, void* owner, const char* name, ci_manager_t* manager) {
  c_item_t* item = eng::mm_sys_get_new_item();
  if (!item) return nullptr;
  module_hooks_lock();
  eng::ci_set_name(item, name);
  item->ops = &ops;
  item->user = owner;
  if (manager) item->manager = manager;
  return item;
}

// The shared destroy operation: gives back the factory's guard lock.
}  // namespace

c_item_t* map_lmap_item_create(void* owner, void*, const char* name) {
  return new_item(map_lmap_ops, owner, name, nullptr);
}
c_item_t* map_gdt_item_create(void* owner, void*, const char* name) {
  return new_item(map_gdt_ops, owner, name, nullptr);
}
c_item_t* map_vtree_item_create(void* owner, void*, const char* name) {
  return new_item(map_vtree_ops, owner, name, nullptr);
}
c_item_t* map_textures_item_create(void* owner, void*, const char* name) {
  return new_item(map_textures_ops, owner, name, nullptr);
}

c_item_t* map_btr_item_create(ci_manager_t* manager, void*, const char* name) {
  char ext[v_path_max];
  v_fnsplit(name, nullptr, nullptr, ext);
  // The match is exact and case-sensitive: "btrx" differs in the fourth byte, "BTR" in the first.
  if (std::memcmp(ext, "btr", 4) != 0) return nullptr;  // the terminator is compared too
  return new_item(map_btr_ops, nullptr, name, manager);
}

// ---- sector trees ---------------------------------------------------------------------------------

namespace {

// Measures (first pass, out == null) or writes a sector tree. Answers the node written (or a
// non-null marker when measuring), null when the file is malformed.
struct btr_builder_t {
  mbio_t in;
  char* base = nullptr;  // null while measuring
  size_t used = 0;
  const char* name;

  // Reads one node and its subtree in file order. Both passes run the same arithmetic on used, so
  // the offsets found while measuring are the ones written later; a change to one branch must keep
  // the two in step. Depths 0 to 128 are accepted, which bounds the recursion on a corrupted file.
  aabb_node_t* node(int depth) {
    if (depth > map_tree_depth_limit) {
      eng::log_t{name}.error("sector tree deeper than %d", map_tree_depth_limit);
      return nullptr;
    }
    uint8_t inner = 0;
    if (!in.read_u8(inner)) return nullptr;
    const size_t at = align_up(used, 8);
    if (inner) {
      // The node claims its room before its children do, which puts the root at offset 0. With
      // used at 20, the node goes to 24.
      used = at + aabb_inner_size;
      aabb_node_t* first = node(depth + 1);
      if (!first) return nullptr;
      aabb_node_t* second = node(depth + 1);
      if (!second) return nullptr;
      // The marker only says "not null" and is never dereferenced. It is returned after both
      // children are read, as their sizes count too.
      if (!base) return reinterpret_cast<aabb_node_t*>(1);
      auto* n = reinterpret_cast<aabb_node_t*>(base + at);
      n->set_children(second, first);
      n->clear_bounds();
      // The file stores boxes for leaves only, so an inner node's bounds are the union of its
      // children's, which are complete by now.
      n->unite_bounds(*first);
      n->unite_bounds(*second);
      return n;
    }
    float p[3], q[3];
    for (float& v : p) in.read_float(v);
    for (float& v : q) in.read_float(v);
    uint16_t count = 0;
    in.read_u16(count);
    // Each id takes 4 bytes, so 10 bytes left allow a count of 2 at most. The check comes before
    // count is used for any size.
    if (in.failed() || count > in.remaining() / 4) {
      eng::log_t{name}.error("truncated sector tree");
      return nullptr;
    }
    used = at + aabb_leaf_size(count);
    if (!base) {
      // The ids are stepped over so that the reader stands at the next node, as it would after the
      // writing pass.
      in.skip(4 * size_t(count));
      return reinterpret_cast<aabb_node_t*>(1);
    }
    auto* n = reinterpret_cast<aabb_node_t*>(base + at);
    n->set_children(nullptr, nullptr);
    const vec_t a{p[0], p[1], -p[2]}, b{q[0], q[1], -q[2]};
    // Negating z swaps the order of the corners: z from 2 to 5 becomes -2 to -5, and min and max
    // put -5 back into lo.
    const vec_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const vec_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    n->set_box_bounds(lo, hi);
    *reinterpret_cast<uint16_t*>(base + at + aabb_leaf_count_offset) = count;
    uint32_t* ids = n->leaf_ids();
    for (uint16_t i = 0; i < count; ++i) in.read_u32(ids[i]);
    return n;
  }
};

// Parses the same bytes twice: once to check them and learn the size, once to fill the block. A
// malformed file is refused before any item memory is taken.
void* btr_load(c_item_t* item) {
  map_file_t file;
  if (!file.read(item)) return nullptr;
  btr_builder_t measure{mbio_t(file.data, file.size), nullptr, 0, item->name};
  if (!measure.node(0)) {
    eng::log_t{item->name}.error("malformed sector tree");
    return nullptr;
  }
  void* block = map_alloc_block(item, measure.used);
  if (!block) return nullptr;
  btr_builder_t write{mbio_t(file.data, file.size), static_cast<char*>(block), 0, item->name};
  // The result needs no test, because the measuring pass has accepted these same bytes.
  write.node(0);
  map_load_done(item);
  return block;
}

// The copied nodes still hold addresses in the old block. Each node's pointers are shifted before
// the descent, so the recursion walks the copy and not the old tree.
void relocate_tree(aabb_node_t* node, ptrdiff_t delta, int depth) {
  if (node->is_leaf() || depth > map_tree_depth_limit) return;
  auto moved = [delta](aabb_node_t* child) {
    return reinterpret_cast<aabb_node_t*>(reinterpret_cast<char*>(child) + delta);
  };
  node->set_children(moved(node->left_child()), moved(node->right_child()));
  relocate_tree(node->left_child(), delta, depth + 1);
  relocate_tree(node->right_child(), delta, depth + 1);
}

// Copies the block, then fixes the copy's pointers (the cache frees the old block).
void btr_move(c_item_t* item, void* to) {
  if (!map_make_resident(item)) return;
  const ptrdiff_t delta = map_move_block(item, to);
  // The root lies at the start of the block, so object itself is the tree to fix.
  relocate_tree(static_cast<aabb_node_t*>(item->object), delta, 0);
}

// ---- view trees -------------------------------------------------------------------------------------

struct vtree_builder_t {
  mbio_t in;
  char* base = nullptr;  // null while measuring
  size_t used = 0;
  uint32_t cells = 0;  // N, for the plane leaves' check
  const char* name;

  // Claims aligned room and answers its address, or null while measuring. Callers write only
  // through a non-null answer, yet used advances in both passes: from 13, take(6) starts at 16 and
  // leaves 22.
  char* take(size_t bytes) {
    const size_t at = align_up(used, 8);
    used = at + bytes;
    return base ? base + at : nullptr;
  }
  bool too_deep(int depth) {
    if (depth <= map_tree_depth_limit) return false;
    eng::log_t{name}.error("view tree deeper than %d", map_tree_depth_limit);
    return true;
  }

  // Answers false on a malformed file; *out gets the node (when writing).
  bool sphere(int depth, map_sphere_node_t** out) {
    if (too_deep(depth)) return false;
    uint8_t inner = 0;
    float c[4];
    in.read_u8(inner);
    for (float& v : c) in.read_float(v);
    if (in.failed()) return false;
    if (inner) {
      // An inner node's room ends where count begins, so count and refs must not be touched unless
      // is_leaf() is true.
      auto* n = reinterpret_cast<map_sphere_node_t*>(take(offsetof(map_sphere_node_t, count)));
      map_sphere_node_t *first = nullptr, *second = nullptr;
      if (!sphere(depth + 1, &first) || !sphere(depth + 1, &second)) return false;
      if (n) {
        n->child[0] = second;
        n->child[1] = first;
        n->centre = {c[0], c[1], -c[2]};
        n->radius = c[3];
      }
      *out = n;
      return true;
    }
    uint16_t count = 0;
    // Each reference takes 2 bytes; the bound is checked before count sizes the leaf.
    if (!in.read_u16(count) || count > in.remaining() / 2) return false;
    auto* n = reinterpret_cast<map_sphere_node_t*>(
        take(offsetof(map_sphere_node_t, refs) + 2 * size_t(count)));
    if (n) {
      // Null children are what is_leaf() tests, so they must be written explicitly into the new
      // block.
      n->child[0] = n->child[1] = nullptr;
      n->centre = {c[0], c[1], -c[2]};
      n->radius = c[3];
      n->count = count;
    }
    // The references are read even while measuring, to bring the reader to the next node.
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t r = 0;
      in.read_u16(r);
      if (n) n->refs[i] = r;
    }
    *out = n;
    return true;
  }

  // Same scheme as sphere(), but only inner nodes have four floats in the file; a leaf goes
  // straight on to its count. The cells field must be set beforehand, since leaves are checked
  // against it.
  bool plane(int depth, map_plane_node_t** out) {
    if (too_deep(depth)) return false;
    uint8_t inner = 0;
    if (!in.read_u8(inner)) return false;
    if (inner) {
      float p[4];
      for (float& v : p) in.read_float(v);
      if (in.failed()) return false;
      auto* n = reinterpret_cast<map_plane_node_t*>(take(offsetof(map_plane_node_t, count)));
      map_plane_node_t *first = nullptr, *second = nullptr;
      if (!plane(depth + 1, &first) || !plane(depth + 1, &second)) return false;
      if (n) {
        n->child[0] = second;
        n->child[1] = first;
        std::memcpy(n->plane, p, sizeof p);
      }
      *out = n;
      return true;
    }
    uint16_t count = 0;
    if (!in.read_u16(count) || count > in.remaining() / 2) return false;
    auto* n = reinterpret_cast<map_plane_node_t*>(
        take(offsetof(map_plane_node_t, cells) + 2 * size_t(count)));
    if (n) {
      n->child[0] = n->child[1] = nullptr;
      n->count = count;
    }
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t cell = 0;
      in.read_u16(cell);
      // With 5 cell trees the valid indices are 0 to 4. The test already runs while measuring, so
      // a bad index stops the load before a block exists.
      if (cell >= cells) {
        eng::log_t{name}.error("cell index %u outside the %u cell trees", cell, cells);
        return false;
      }
      if (n) n->cells[i] = cell;
    }
    *out = n;
    return true;
  }

  // Lays out the header first, because vtree_move reads it from the start of the block, then the
  // table of cell pointers, each cell followed by its sphere tree, and the plane tree last.
  bool build() {
    uint32_t count = 0;
    // A lone empty leaf takes 1 flag byte, 16 bytes of floats and a 2-byte count, 19 in all. With
    // 40 bytes left, at most 2 trees are believed, which also limits the table's size.
    if (!in.read_u32(count) || count > in.remaining() / 19) return false;  // 19: the smallest tree
    cells = count;
    auto* header = reinterpret_cast<map_vtree_t*>(take(sizeof(map_vtree_t)));
    auto** table = reinterpret_cast<map_cell_t**>(take(sizeof(map_cell_t*) * count));
    if (header) {
      header->count = count;
      header->cells = table;
    }
    for (uint32_t i = 0; i < count; ++i) {
      auto* cell = reinterpret_cast<map_cell_t*>(take(sizeof(map_cell_t)));
      map_sphere_node_t* root = nullptr;
      if (cell) {
        // The block is raw memory, so the list has to be constructed in place.
        new (&cell->list) vptrlist_t(&map_block_pool());
        table[i] = cell;
      }
      if (!sphere(0, &root)) return false;
      if (cell) cell->root = root;
    }
    map_plane_node_t* root = nullptr;
    if (!plane(0, &root)) return false;
    if (header) header->plane_root = root;
    return true;
  }
};

void* vtree_load(c_item_t* item) {
  map_file_t file;
  if (!file.read(item)) return nullptr;
  vtree_builder_t measure{mbio_t(file.data, file.size), nullptr, 0, 0, item->name};
  if (!measure.build()) {
    eng::log_t{item->name}.error("malformed view tree");
    return nullptr;
  }
  void* block = map_alloc_block(item, measure.used);
  if (!block) return nullptr;
  vtree_builder_t write{mbio_t(file.data, file.size), static_cast<char*>(block), 0, 0, item->name};
  // build() sets cells again from the file, so this builder can start from 0 like the first.
  write.build();
  map_load_done(item);
  return block;
}

// Serves sphere and plane nodes alike, as both have child[2] and is_leaf(). The children are
// shifted before they are followed.
template <typename node_t>
void relocate_nodes(node_t* node, ptrdiff_t delta, int depth) {
  if (!node || node->is_leaf() || depth > map_tree_depth_limit) return;
  map_shift(node->child[0], delta);
  map_shift(node->child[1], delta);
  relocate_nodes(node->child[0], delta, depth + 1);
  relocate_nodes(node->child[1], delta, depth + 1);
}

void vtree_move(c_item_t* item, void* to) {
  if (!map_make_resident(item)) return;
  const ptrdiff_t delta = map_move_block(item, to);
  auto* tree = static_cast<map_vtree_t*>(item->object);
  // The fix-up goes from the outside in: the table before its entries, each cell pointer before
  // its root, each root before its nodes. In another order a step would read or write through an
  // address in the old block.
  map_shift(tree->cells, delta);
  for (uint32_t i = 0; i < tree->count; ++i) {
    map_shift(tree->cells[i], delta);
    map_shift(tree->cells[i]->root, delta);
    relocate_nodes(tree->cells[i]->root, delta, 0);
  }
  map_shift(tree->plane_root, delta);
  relocate_nodes(tree->plane_root, delta, 0);
}

// ---- texture lists ----------------------------------------------------------------------------------

void* textures_load(c_item_t* item) {
  map_file_t file;
  if (!file.read(item)) return nullptr;
  mbio_t in(file.data, file.size);
  int32_t count = 0;
  if (!in.read_i32(count)) {
    eng::log_t{item->name}.error("truncated texture list");
    return nullptr;
  }
  // A negative count loads as an empty list.
  if (count < 0) count = 0;
  // Records take 68 bytes in the file, so 200 bytes left allow 2.
  if (static_cast<size_t>(count) > in.remaining() / map_texture_file_record) {
    eng::log_t{item->name}.error("%d textures do not fit the file's %zu bytes", count, file.size);
    return nullptr;
  }
  const size_t size = offsetof(map_textures_t, records) + sizeof(map_texture_t) * size_t(count);
  auto* list = static_cast<map_textures_t*>(map_alloc_block(item, size));
  if (!list) return nullptr;
  list->count = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    map_texture_t& t = list->records[i];
    in.read(t.name, map_texture_name_size);
    // A name that fills all 64 bytes loses its last character, so that it is a valid C string for
    // mm_precache.
    t.name[map_texture_name_size - 1] = '\0';
    in.skip(map_texture_file_record - map_texture_name_size);
    // An unnamed record keeps a null shader, which the later steps and textures_free pass over.
    t.shader = t.name[0] ? eng::mm_precache(t.name) : nullptr;
    // A shader in memory but not yet in the video cache gets its video load.
    if (t.shader && (t.shader->flags & ci_flag_loaded) && t.shader->ops && t.shader->ops->hw_load)
      t.shader->ops->hw_load(t.shader);
  }
  map_load_done(item);
  return list;
}

// Drops one reference for each shader in the list, then frees the block. The acquire keeps the
// list in place during the walk, and the release must come before the memory goes.
void textures_free(c_item_t* item) {
  auto* list = static_cast<map_textures_t*>(citem_acquire(item));
  if (list) {
    for (uint32_t i = 0; i < list->count; ++i)
      if (list->records[i].shader) {
        eng::ci_dec_refs(list->records[i].shader);
        list->records[i].shader = nullptr;
      }
    citem_release(item);
  }
  eng::citem_gen_mem_free(item);
}

}  // namespace

// The entries are positional: load is first, free second, move fourth, and map_item_unlock last.
ci_ops_t map_btr_ops = {btr_load, nullptr, nullptr, btr_move, nullptr, nullptr, map_item_unlock};
ci_ops_t map_vtree_ops = {vtree_load, nullptr, nullptr,        vtree_move,
                          nullptr,    nullptr, map_item_unlock};
// The records point only to shader items, never into their own block, so a move needs no fix-up
// here.
ci_ops_t map_textures_ops = {textures_load, textures_free, nullptr,        nullptr,
                             nullptr,       nullptr,       map_item_unlock};
ci_ops_t map_lblock_ops = {map_lblock_load, nullptr, nullptr,        nullptr,
                           nullptr,         nullptr, map_item_unlock};

void map_items_ops_init() {
  eng::ci_makeup_ops(&map_lmap_ops);
  eng::ci_makeup_ops(&map_lblock_ops);
  eng::ci_makeup_ops(&map_gdt_ops);
  eng::ci_makeup_ops(&map_vtree_ops);
  eng::ci_makeup_ops(&map_btr_ops);
  eng::ci_makeup_ops(&map_textures_ops);
}

// The pool is built on the first call and keeps one address for the rest of the program, so the
// cell lists can hold a pointer to it.
bmem_manager& map_block_pool() {
  static bmem_manager pool;
  return pool;
}
