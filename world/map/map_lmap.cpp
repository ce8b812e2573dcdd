// Lightmap items and their light blocks.
//
// A lightmap block holds, entry after entry, each page as a map_lmap_page_t followed by its RGBA
// pixels, every record at an 8-byte aligned offset. Each entry gets a light block: a child item of
// the lightmap whose object, once resident, is the entry's first page record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/mbio.h"
#include "frame/frame.h"
#include "world/map/map.h"
#include "world/map/map_items.h"
#include "world/map/map_read.h"

namespace {
constexpr eng::log_t logger{"world.map"};

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }
// Bytes of one page in the block: record and pixels, each rounded up to 8. A 3 x 3 page has 36
// bytes of pixels and takes 40 for them. Both passes of lmap_load and the walk in each_page must
// use this same step.
constexpr size_t page_bytes(uint32_t w, uint32_t h) {
  return align8(sizeof(map_lmap_page_t)) + align8(size_t(w) * h * 4);
}

struct page_head_t {
  uint16_t width, height, value0, value1;
  int32_t controller;
};

// Also checks that the pixels, 3 bytes each, are there: a 2 x 2 page needs 12 more bytes. It can
// therefore answer false while the reader itself has not failed.
bool read_page_head(mbio_t& in, page_head_t& p) {
  in.read_u16(p.width);
  in.read_u16(p.height);
  in.read_u16(p.value0);
  in.read_u16(p.value1);
  in.read_i32(p.controller);
  return !in.failed() && size_t(p.width) * p.height * 3 <= in.remaining();
}

// One entry of the file, as the first pass finds it.
struct entry_t {
  // Index into the owner map's references, checked before an entry is kept.
  uint16_t reference;
  uint16_t pages;
  size_t at;  // file offset of its first page head
};

// Gives up the light blocks of an earlier load of the item.
void drop_children(c_item_t* item) {
  // ci_remove_child has to unlink the child, or the loop would meet the same one again.
  while (c_item_t* child = item->first_child) {
    child->flags &= static_cast<uint16_t>(~0x2);
    eng::ci_remove_child(item, child);
    if (child->second_count) eng::ci_dec_refs(child);
  }
}

c_item_t* new_light_block(c_item_t* lightmap, size_t offset) {
  c_item_t* block = eng::mm_sys_get_new_anitem();
  if (!block) return nullptr;
  module_hooks_lock();
  block->ops = &map_lblock_ops;
  block->flags |= map_lblock_flags;
  // An offset stays right when the cache moves the lightmap; map_lblock_load turns it into an
  // address when needed.
  block->user = reinterpret_cast<void*>(offset);
  eng::ci_add_child(lightmap, block);
  return block;
}

void* lmap_load(c_item_t* item) {
  // This comes before the owner is fetched, because a light block's user word holds an offset and
  // not a map.
  if (item->ops == &map_lblock_ops) return map_lblock_load(item);
  map_e* owner = map_item_owner(item);
  const char* name = item->name ? item->name : "";
  if (!owner) {
    eng::log_t{name}.error("lightmap without a map");
    return nullptr;
  }
  map_file_t file;
  if (!file.read(item)) {
    if (!file.data) logger.error("unable to allocate lmap source block");
    return nullptr;
  }
  // First pass: the entries, checked, and the block size.
  std::vector<entry_t> entries;
  mbio_t in(file.data, file.size);
  size_t size = 0;
  int32_t mesh = -1;
  while (in.remaining() > 0) {
    entry_t e{0, 0, 0};
    in.read_u16(e.reference);
    in.read_u16(e.pages);
    // Taken after the 4-byte entry head, so the second pass can start directly at the first page
    // head.
    e.at = in.position();
    if (in.failed()) break;
    for (uint16_t p = 0; p < e.pages && !in.failed(); ++p) {
      page_head_t head{};
      if (!read_page_head(in, head)) {
        // When the head is readable but its pixels do not fit, the reader is not yet failed.
        // Emptying it and asking for one more byte makes in.failed() true for the tests below.
        in.skip_rest();
        in.read(nullptr, 1);  // marks the reader failed
        break;
      }
      in.skip(size_t(head.width) * head.height * 3);
      size += page_bytes(head.width, head.height);
    }
    if (in.failed()) break;
    if (e.reference >= owner->reference_count) {
      eng::log_t{name}.error("reference %u outside the map's %u references", e.reference,
                             owner->reference_count);
      return nullptr;
    }
    const map_mesh_ref_t ref = owner->references[e.reference];
    // The first non-negative mesh met becomes the file's mesh. With references in meshes 4, 4 and
    // 7, the third entry is logged and skipped.
    if (mesh < 0) mesh = ref.mesh;
    if (ref.mesh != mesh) {
      eng::log_t{name}.error("reference %u lies in mesh %d, not %d: skipped", e.reference, ref.mesh,
                             mesh);
      continue;
    }
    // An entry without pages is dropped, since the second pass relies on a first page.
    if (e.pages) entries.push_back(e);
  }
  if (in.failed()) {
    eng::log_t{name}.error("truncated lightmap");
    return nullptr;
  }
  // The mesh of the entries, acquired for the whole file.
  c_item_t* mesh_item = nullptr;
  void* table = nullptr;
  // With no entries left, the lightmap loads without touching a mesh. Otherwise the index is
  // checked before rows is read, and the acquired mesh is released on each way out from here.
  if (!entries.empty()) {
    if (mesh < 0 || static_cast<uint32_t>(mesh) >= owner->mesh_count ||
        !(mesh_item = owner->rows[mesh].mesh) || !(table = citem_acquire(mesh_item))) {
      eng::log_t{name}.error("the mesh of its entries is not loaded");
      return nullptr;
    }
    // The cast to unsigned also catches negative values: -1 becomes 4294967295 and is refused.
    for (const entry_t& e : entries)
      if (static_cast<uint32_t>(owner->references[e.reference].sub_mesh) >=
          gdata_table_count(table)) {
        eng::log_t{name}.error("reference %u names a sub-mesh outside its mesh", e.reference);
        citem_release(mesh_item);
        return nullptr;
      }
  }
  // Done only after the file's checks, so a refused file leaves the earlier light blocks alone.
  // Without it a reload would add a second set of children.
  drop_children(item);
  char* block = static_cast<char*>(map_alloc_block(item, size));
  if (!block) {
    if (mesh_item) citem_release(mesh_item);
    return nullptr;
  }
  size_t at = 0;
  for (const entry_t& e : entries) {
    // This reader starts at the entry, so its positions are relative to e.at, which is added back
    // when the pixels are addressed.
    mbio_t pages(file.data + e.at, file.size - e.at);
    const size_t first_at = at;
    map_lmap_page_t* previous = nullptr;
    for (uint16_t p = 0; p < e.pages; ++p) {
      page_head_t head{};
      read_page_head(pages, head);
      auto* page = reinterpret_cast<map_lmap_page_t*>(block + at);
      const size_t pixels = size_t(head.width) * head.height;
      *page = {};
      page->width = head.width;
      page->height = head.height;
      page->value0 = head.value0;
      page->value1 = head.value1;
      page->format0 = 1;
      page->format1 = 5;
      page->format2 = 2;
      page->pixels = reinterpret_cast<uint32_t*>(block + at + align8(sizeof(map_lmap_page_t)));
      rgb_rgba(page->pixels, reinterpret_cast<const uint8_t*>(file.data + e.at + pages.position()),
               pixels);
      pages.skip(pixels * 3);
      // The page is kept even when it names a controller; only a log line results.
      if (head.controller != -1)
        logger.error("can't map light controller %ld", long(head.controller));
      // Links pages within one entry. The last page keeps the null next that the clearing gave it.
      if (previous) previous->next = page;
      previous = page;
      at += page_bytes(head.width, head.height);
    }
    auto* first = reinterpret_cast<map_lmap_page_t*>(block + first_at);
    first->update[0] = first->width;
    first->update[1] = first->height;
    gdata_mesh_t* sub = gdata_table_mesh(table, owner->references[e.reference].sub_mesh);
    // This can be null when no item can be had; the sub-mesh then gets null and the load goes on.
    c_item_t* light_block = new_light_block(item, first_at);
    sub->light_block = light_block;
    if (!(sub->flags & gdata_flag_lightmapped) && sub->colours) {
      // Vertex colours: as many as the page holds, never more than the sub-mesh has.
      const size_t n = std::min<size_t>(sub->vertex_count, size_t(first->width) * first->height);
      std::memcpy(sub->colours, first->pixels, n * 4);
    }
  }
  // The mesh must stay held until here, because table and the sub-meshes written above lie in its
  // data.
  if (mesh_item) citem_release(mesh_item);
  map_load_done(item);
  return block;
}

// Pages walked in block order.
template <typename fn_t>
void each_page(char* block, size_t size, fn_t fn) {
  size_t at = 0;
  while (at + sizeof(map_lmap_page_t) <= size) {
    auto* page = reinterpret_cast<map_lmap_page_t*>(block + at);
    // The step is worked out before fn runs, so fn may change the page.
    const size_t step = page_bytes(page->width, page->height);
    fn(page);
    at += step;
  }
}

// Copies the block and then shifts both pointers of each page record, since they are absolute
// addresses.
void lmap_move(c_item_t* item, void* to) {
  if (!map_make_resident(item)) return;
  const ptrdiff_t delta = map_move_block(item, to);
  each_page(static_cast<char*>(item->object), map_block_size(item), [&](map_lmap_page_t* page) {
    map_shift(page->next, delta);
    map_shift(page->pixels, delta);
  });
  // Resident light blocks hold addresses in the old block. The others are left alone and get
  // theirs from the offset on their next load.
  for (c_item_t* child = item->first_child; child; child = child->next_sibling)
    if ((child->flags & ci_flag_loaded) && child->object) map_shift(child->object, delta);
}

// Unloading the lightmap leaves its light blocks without data until they are made resident again.
void lmap_free(c_item_t* item) {
  // The children stay attached and keep their offsets. Their objects are cleared before the memory
  // is freed, so none is left pointing into it.
  for (c_item_t* child = item->first_child; child; child = child->next_sibling) {
    child->flags &= static_cast<uint16_t>(~ci_flag_loaded);
    child->object = nullptr;
  }
  eng::citem_gen_mem_free(item);
}

void lmap_destroy(c_item_t* item) {
  // Each child loses its object before it is unlinked, because that address lies in the lightmap's
  // block.
  while (c_item_t* child = item->first_child) {
    child->flags &= static_cast<uint16_t>(~0x2);
    child->object = nullptr;
    child->flags &= static_cast<uint16_t>(~ci_flag_loaded);
    eng::ci_remove_child(item, child);
  }
  if (c_item_t* parent = item->parent) {
    item->flags &= static_cast<uint16_t>(~0x2);
    eng::ci_remove_child(parent, item);
  }
}

}  // namespace

// Allocates nothing: it makes the parent lightmap resident and points into its block. A light
// block without a parent answers null.
void* map_lblock_load(c_item_t* block) {
  c_item_t* lightmap = block->parent;
  if (!lightmap || !map_make_resident(lightmap) || !lightmap->object) return nullptr;
  const size_t offset = reinterpret_cast<size_t>(block->user);
  // A whole page record must fit at the offset, so even offset 0 is refused in an empty block.
  if (offset + sizeof(map_lmap_page_t) > map_block_size(lightmap)) return nullptr;
  block->object = static_cast<char*>(lightmap->object) + offset;
  block->flags |= ci_flag_loaded;
  return block->object;
}

// Runs the load even for a block already marked loaded, which refreshes the lightmap's place in
// the cache and works out the address again.
bool map_lblock_resident(c_item_t* block) { return block && map_lblock_load(block) != nullptr; }

ci_ops_t map_lmap_ops = {lmap_load, lmap_free,    nullptr,        lmap_move,
                         nullptr,   lmap_destroy, map_item_unlock};
