/*
 * Holds the collision triangles of one road edge or free item in a table of parts, and builds a
 * bounding tree for each part on demand. A build allocates the table, takes data blocks from a
 * controller pool, places vertices, indices and materials in them, and sets the key last, so a
 * failed build leaves the slot empty. Trees are made at the first get_part_tree call and kept with
 * the part; their leaves store feature ids made of slot, part and index position, which
 * get_triangle turns back into corners. release returns the blocks to the pool, so it needs a
 * source with the same pools as the build.
 */
#include "road/collision/road_subseg.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/misc.h"
#include "physics/physics.h"

namespace {
constexpr eng::log_t logger{"road_subseg_t"};

// Rounds up to the next multiple of 4: 6 becomes 8, and 8 stays 8.
constexpr size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

// Part trees: items per growth step, build nodes per growth step, smallest node extent (cm),
// triangles per leaf.
constexpr int tree_item_block = 512;
constexpr int tree_node_block = 128;
constexpr float tree_min_extent = 200.0f;
constexpr int tree_per_leaf = 2;

constexpr float one_third = 0.33333334f;

// Resets to the default bounds, the state from which points are added while a part is filled.
void bounds_clear(map_bounds_t& b) { b = map_bounds_t{}; }

}  // namespace

// Size of one part's data: vertices, 16-bit indices, padding to 4 bytes, then one 32-bit material
// per triangle. Three indices take 6 bytes, are padded to 8 and add 4 for the material. Negative
// counts are treated as 0. place_part lays the arrays out by the same sum, so the two must change
// together.
size_t road_subseg_part_bytes(int32_t vertex_count, int32_t index_count) {
  const size_t v = static_cast<size_t>(std::max(vertex_count, 0));
  const size_t i = static_cast<size_t>(std::max(index_count, 0));
  return align4(v * sizeof(vec_t) + i * sizeof(uint16_t)) + i / 3 * sizeof(int32_t);
}

// Plain function for the builder's callback; user is the sub-segment that get_part_tree passed to
// begin.
aabb_node_t* road_subseg_leaf_writer(const aabb_build_node_t*, void* user, aabb_tree_t* builder) {
  return static_cast<road_subseg_t*>(user)->write_leaf(builder);
}

// Without a source there is no pool to hand blocks to, so only the system allocations, trees and
// table, are freed here.
road_subseg_t::~road_subseg_t() {
  if (!parts_) return;
  // The data blocks belong to the controller's pools, which take them back when they go; the
  // owner is expected to release every built slot before that.
  logger.error(
      "slot %d destroyed while it holds key %d; its data blocks stay with the "
      "pools",
      slot_number_, edge_index);
  for (int32_t i = 0; i < capacity_; ++i)
    if (parts_[i].tree_block) eng::mem_sys_free(parts_[i].tree_block);
  eng::mem_sys_free(parts_);
}

// The number becomes part of the feature ids stored in tree leaves, so it has to be set before any
// part tree is built.
bool road_subseg_t::set_slot_number(int32_t number) {
  if (number < 0 || number >= road_subseg_max_slots) {
    logger.error("slot number %d is outside 0 to %d", number, road_subseg_max_slots - 1);
    return false;
  }
  slot_number_ = number;
  return true;
}

// The flag decides at the moment of the call, so it must not change between taking a block and
// freeing it.
bmem_manager* road_subseg_t::pool(road_coll_source_t& source) const {
  return free_item_flag_ ? source.small_pool() : source.mesh_pool();
}

// ---- part table -------------------------------------------------------------------------------

bool road_subseg_t::alloc_parts(int32_t count) {
  // Overwriting an existing table would lose its blocks and trees, so the caller has to free the
  // parts first.
  if (parts_) {
    logger.error("slot %d already has a part table", slot_number_);
    return false;
  }
  if (count < 1 || count > road_subseg_max_parts) {
    logger.error("part count %d is outside 1 to %d", count, road_subseg_max_parts);
    return false;
  }
  void* memory = eng::mem_sys_alloc(sizeof(road_subseg_part_t) * static_cast<size_t>(count));
  if (!memory) {
    logger.error("no memory for %d parts", count);
    return false;
  }
  parts_ = static_cast<road_subseg_part_t*>(memory);
  // The memory is raw, so each part is constructed in place. free_parts walks the whole table and
  // depends on the null pointers of parts that were never filled.
  for (int32_t i = 0; i < count; ++i) new (&parts_[i]) road_subseg_part_t();
  capacity_ = count;
  piece_count = count;
  return true;
}

// Lowers or restores the visible count within the table. The capacity stays, so blocks and trees
// of parts beyond the count are still freed.
bool road_subseg_t::set_part_count(int32_t count) {
  if (count < 0 || count > capacity_) {
    logger.error("part count %d does not fit the table of %d parts", count, capacity_);
    return false;
  }
  piece_count = count;
  return true;
}

// The block belongs to no part until place_part records it; until then the caller must return it
// on failure.
void* road_subseg_t::take_block(road_coll_source_t& source) {
  bmem_manager* p = pool(source);
  void* block = p ? p->alloc() : nullptr;
  if (!block)
    logger.error("no %s block for slot %d", free_item_flag_ ? "small" : "mesh", slot_number_);
  return block;
}

// Points a part at its share of a block without filling it. Several parts can lie in one block at
// different offsets, but only one may be placed with owns_block, or the block would be freed more
// than once. On failure the part is unchanged and the block stays with the caller.
bool road_subseg_t::place_part(int32_t index, void* block, bool owns_block, size_t offset,
                               size_t block_size, int32_t vertex_count, int32_t index_count) {
  road_subseg_part_t* p = part(index);
  if (!p) return false;
  // The offset must be a multiple of 4 to keep the floats and the 32-bit materials aligned within
  // the block.
  if (!block || offset % 4 != 0) {
    logger.error("part %d has no block or an unaligned offset %zu", index, offset);
    return false;
  }
  if (vertex_count < 0 || vertex_count > road_subseg_max_vertices || index_count < 0 ||
      index_count > road_subseg_max_indices) {
    logger.error("part %d of %d vertices and %d indices is beyond the 16-bit limits", index,
                 vertex_count, index_count);
    return false;
  }
  const size_t bytes = road_subseg_part_bytes(vertex_count, index_count);
  // The offset is tested first because the subtraction is unsigned: offset 100 in an 80-byte block
  // would wrap to a huge remainder and pass.
  if (offset > block_size || bytes > block_size - offset) {
    logger.error("part %d needs %zu bytes from %zu of a %zu-byte block", index, bytes, offset,
                 block_size);
    return false;
  }
  char* base = static_cast<char*>(block) + offset;
  p->block = owns_block ? block : nullptr;
  p->vertex_count = vertex_count;
  p->index_count = index_count;
  p->vertices = reinterpret_cast<vec_t*>(base);
  p->indices =
      reinterpret_cast<uint16_t*>(base + static_cast<size_t>(vertex_count) * sizeof(vec_t));
  // Materials begin after the padded indices, matching the size computed in
  // road_subseg_part_bytes.
  p->materials =
      reinterpret_cast<int32_t*>(base + align4(static_cast<size_t>(vertex_count) * sizeof(vec_t) +
                                               static_cast<size_t>(index_count) * 2));
  p->tree = nullptr;
  p->tree_block = nullptr;
  bounds_clear(p->bounds);
  return true;
}

void road_subseg_t::grow_bounds(int32_t index, const vec_t& v) {
  road_subseg_part_t* p = part(index);
  if (p) cd_bounds_add_point(p->bounds.min, p->bounds.max, v);
}

road_subseg_part_t* road_subseg_t::part(int32_t index) {
  return const_cast<road_subseg_part_t*>(static_cast<const road_subseg_t*>(this)->part(index));
}

// Checked against the capacity, not the current part count, so a build can reach parts that
// set_part_count has hidden. get_triangle applies the stricter limit.
const road_subseg_part_t* road_subseg_t::part(int32_t index) const {
  if (!parts_ || index < 0 || index >= capacity_) {
    logger.error("slot %d has no part %d", slot_number_, index);
    return nullptr;
  }
  return &parts_[index];
}

// Returns everything the table owns and then the table itself. It can run on a half-finished build
// and on an empty slot, since null trees and blocks are skipped.
void road_subseg_t::free_parts(road_coll_source_t& source) {
  if (parts_) {
    bmem_manager* p = pool(source);
    // Runs over the capacity so that parts hidden by a lowered count are freed too.
    for (int32_t i = 0; i < capacity_; ++i) {
      road_subseg_part_t& part = parts_[i];
      if (part.tree) {
        eng::mem_sys_free(part.tree_block);
        part.tree = nullptr;
        part.tree_block = nullptr;
      }
      // Parts that share another part's block have null here, so each block goes back once,
      // through its owner.
      if (part.block) {
        if (p) p->free(part.block);
        part.block = nullptr;
      }
    }
    eng::mem_sys_free(parts_);
    parts_ = nullptr;
  }
  capacity_ = 0;
  // A count without a table would send readers into freed memory.
  piece_count = 0;
}

// Empties the slot for reuse but leaves ref_count and the slot number alone; the count is the
// geometry's business.
void road_subseg_t::release(road_coll_source_t& source) {
  free_parts(source);
  edge_index = -1;
}

// ---- builds -----------------------------------------------------------------------------------

bool road_subseg_t::build_edge(road_coll_source_t& source, int32_t index) {
  // Old parts go back to the pool they came from before the flag names another one.
  if (parts_) free_parts(source);
  // The key stays -1 until the build has succeeded, so a search by key cannot find a half-built
  // slot.
  edge_index = -1;
  piece_count = 0;
  free_item_flag_ = 0;
  const map_edge_t* edge = source.edge(index);
  if (!edge) {
    logger.error("edge %d is not in the map", index);
    return false;
  }
  // Keys from road_subseg_free_item_key upwards stand for free items, so an edge index that high
  // would be mistaken for one.
  if (index >= road_subseg_free_item_key) {
    logger.error("edge %d is beyond the edge key range", index);
    return false;
  }
  bool built = false;
  // Forks, crosses and prefabs share one junction build; the two road kinds have their own.
  switch (edge->kind) {
    case map_edge_city_road:
      built = build_city_road_parts(source, index);
      break;
    case map_edge_road:
      built = build_road_parts(source, index);
      break;
    case map_edge_fork:
    case map_edge_cross:
    case map_edge_prefab:
      built = build_junction_parts(source, index);
      break;
    default:
      logger.error("edge %d has the unknown kind %d", index, edge->kind);
      break;
  }
  // A build may fail after it has taken the table and some blocks, and this call gives them back.
  // The part builders can therefore just return false.
  if (!built) {
    free_parts(source);
    return false;
  }
  for (int32_t i = 0; i < capacity_; ++i) {
    parts_[i].tree = nullptr;
    parts_[i].tree_block = nullptr;
  }
  edge_index = index;
  return true;
}

// Follows the same order as build_edge, with the flag set to 1 so that blocks come from the small
// pool.
bool road_subseg_t::build_free_item(road_coll_source_t& source, int32_t index) {
  if (parts_) free_parts(source);
  edge_index = -1;
  piece_count = 0;
  free_item_flag_ = 1;
  if (index < 0 || index >= road_subseg_free_item_key) {
    logger.error("free item %d is outside the free item key range", index);
    return false;
  }
  if (!build_free_item_parts(source, index)) {
    free_parts(source);
    return false;
  }
  for (int32_t i = 0; i < capacity_; ++i) {
    parts_[i].tree = nullptr;
    parts_[i].tree_block = nullptr;
  }
  // The key is the index shifted past the edge range, so free item 5 gets
  // road_subseg_free_item_key + 5 and cannot clash with edge 5.
  edge_index = road_subseg_free_item_key + index;
  return true;
}

// Copies the model's collision mesh into a single part, already moved to the item's place in the
// world. All checks on the model come before the first allocation.
bool road_subseg_t::build_free_item_parts(road_coll_source_t& source, int32_t index) {
  piece_count = 0;
  const map_free_item_t* item = source.free_item(index);
  if (!item) {
    logger.error("free item %d is not in the map", index);
    return false;
  }
  // An item with model -1 has no mesh to build; it fails without a log line.
  if (item->model == -1) return false;
  const char* name = nullptr;
  road_coll_copy_t copy;
  if (!source.free_item_model(item->model, &name, &copy)) {
    logger.error("free item %d names model %d, which the segment server lacks", index, item->model);
    return false;
  }
  if (copy.vertex_count <= 0 || !copy.vertices) {
    logger.error("Freeitem %s has no 'zcoll' part!", name ? name : "?");
    return false;
  }
  if (copy.index_count < 0 || (copy.index_count > 0 && !copy.indices)) {
    logger.error("free item model %s has %d collision indices without data", name ? name : "?",
                 copy.index_count);
    return false;
  }
  // The copy is refused whole when it does not fit one small block or names vertices it lacks.
  bmem_manager* small = source.small_pool();
  // Without a pool the block size is 0, so the size test below refuses the copy before small is
  // used.
  const size_t block_size = small ? small->block_size() : 0;
  const size_t bytes = road_subseg_part_bytes(copy.vertex_count, copy.index_count);
  if (bytes > block_size) {
    logger.error(
        "collision part of free item model %s needs %zu bytes; a small block holds "
        "%zu",
        name ? name : "?", bytes, block_size);
    return false;
  }
  // Checked once here, so that the indices copied below all name a vertex of the part.
  for (int32_t i = 0; i < copy.index_count; ++i) {
    if (copy.indices[i] >= copy.vertex_count) {
      logger.error("collision index %d of free item model %s names vertex %u of %d", i,
                   name ? name : "?", copy.indices[i], copy.vertex_count);
      return false;
    }
  }
  if (!alloc_parts(1)) return false;
  void* block = take_block(source);
  // The table from alloc_parts is left behind here; build_free_item frees it when it sees the
  // failure.
  if (!block) return false;
  if (!place_part(0, block, true, 0, block_size, copy.vertex_count, copy.index_count)) {
    // The part does not record the block when placing fails, so free_parts would not find it and
    // it is returned by hand.
    small->free(block);
    return false;
  }
  road_subseg_part_t& p = parts_[0];
  // One material per triangle, all the same: 36 indices fill 12 entries.
  v_memset32(p.materials, static_cast<uint32_t>(road_material_item),
             static_cast<size_t>(copy.index_count / 3));
  if (copy.index_count > 0)
    std::memcpy(p.indices, copy.indices, static_cast<size_t>(copy.index_count) * sizeof(uint16_t));
  // Rotation and position are merged into one matrix, and the vertices are stored transformed, so
  // queries need no per-item transform.
  const mat_sq_t place = mult_matrix_matrix_no(matrix_set_rotate(item->rotation),
                                               matrix_set_translate(item->position));
  mult_point_matrix_fast(place, copy.vertices, p.vertices, copy.vertex_count);
  // The bounds are taken from the transformed vertices because they are compared with boxes in the
  // world frame.
  for (int32_t i = 0; i < copy.vertex_count; ++i)
    cd_bounds_add_point(p.bounds.min, p.bounds.max, p.vertices[i]);
  return true;
}

// ---- triangles and trees ----------------------------------------------------------------------

bool road_subseg_t::triangle_at(const road_subseg_part_t& p, int32_t position,
                                const vec_t* out[3]) const {
  // Position is an index offset, not a triangle number. With 6 indices, 0 and 3 are accepted, 1 is
  // no triangle start, and 6 runs past the end.
  if (position < 0 || position % 3 != 0 || position + 2 >= p.index_count) return false;
  for (int k = 0; k < 3; ++k) {
    const uint16_t v = p.indices[position + k];
    if (v >= p.vertex_count) return false;
    out[k] = &p.vertices[v];
  }
  return true;
}

// Decodes part and position from the id but does not compare the id's slot bits with this slot;
// the caller has to choose the right one. The corner pointers reach into the part's data and hold
// until the parts are freed. material may be null.
bool road_subseg_t::get_triangle(uint32_t feature_id, const vec_t* out[3],
                                 int32_t* material) const {
  const int32_t index = static_cast<int32_t>(road_feature_part(feature_id));
  const int32_t position = static_cast<int32_t>(road_feature_position(feature_id));
  if (!parts_ || index >= piece_count) {
    logger.error("feature 0x%08x names part %d; slot %d holds %d", feature_id, index, slot_number_,
                 piece_count);
    return false;
  }
  const road_subseg_part_t& p = parts_[index];
  if (!triangle_at(p, position, out)) {
    logger.error(
        "feature 0x%08x names no whole triangle of part %d (%d indices, %d "
        "vertices)",
        feature_id, index, p.index_count, p.vertex_count);
    return false;
  }
  // Three indices make a triangle, so position 3 reads material 1.
  if (material) *material = p.materials[position / 3];
  return true;
}

// Creates a builder only when no tree is kept yet. The overload with a builder lets a caller reuse
// one for many parts.
aabb_node_t* road_subseg_t::get_part_tree(int32_t index) {
  road_subseg_part_t* p = part(index);
  if (!p) return nullptr;
  if (p->tree) return p->tree;
  aabb_tree_t builder(tree_item_block, tree_node_block);
  return get_part_tree(index, builder);
}

// Returns the kept tree or builds one with an item per triangle. The part's data must be final by
// then, because the tree is not rebuilt when vertices change.
aabb_node_t* road_subseg_t::get_part_tree(int32_t index, aabb_tree_t& builder) {
  road_subseg_part_t* p = part(index);
  if (!p) return nullptr;
  if (p->tree) return p->tree;
  builder.begin(this, tree_min_extent, tree_per_leaf, road_subseg_leaf_writer, nullptr, nullptr);
  builder.reserve_items(static_cast<size_t>(std::max(p->index_count, 0) / 3));
  int32_t skipped = 0;
  // The bound pos + 2 leaves out a trailing incomplete triangle: with 7 indices the loop visits 0
  // and 3 only.
  for (int32_t pos = 0; pos + 2 < p->index_count; pos += 3) {
    const vec_t* v[3];
    if (!triangle_at(*p, pos, v)) {
      ++skipped;
      continue;
    }
    aabb_item_t* item = builder.add_item();
    // The id stores the index position, so the second triangle gets 3, not 1; get_triangle expects
    // it in this form.
    item->id = road_feature_id(static_cast<uint32_t>(slot_number_), static_cast<uint32_t>(index),
                               static_cast<uint32_t>(pos));
    item->centre = (*v[0] + *v[1] + *v[2]) * one_third;
    item->min = {std::min({v[0]->x, v[1]->x, v[2]->x}), std::min({v[0]->y, v[1]->y, v[2]->y}),
                 std::min({v[0]->z, v[1]->z, v[2]->z})};
    item->max = {std::max({v[0]->x, v[1]->x, v[2]->x}), std::max({v[0]->y, v[1]->y, v[2]->y}),
                 std::max({v[0]->z, v[1]->z, v[2]->z})};
  }
  if (skipped)
    logger.error(
        "slot %d part %d: %d triangles name vertices outside the part and stay out "
        "of its tree",
        slot_number_, index, skipped);
  // Nothing is stored for a part without usable triangles, so a later call scans the part again.
  if (builder.item_count() == 0) return nullptr;
  size_t size = 0;
  void* block = nullptr;
  aabb_node_t* root = builder.build(&size, &block);
  if (!root) {
    logger.error("slot %d part %d: the tree could not be built", slot_number_, index);
    return nullptr;
  }
  // From here the part owns the tree's block, and free_parts or the destructor frees it.
  p->tree = root;
  p->tree_block = block;
  return root;
}

// Called by the builder for its current group of triangles. The leaf is reserved from the builder,
// so it becomes part of the tree's block and must not be freed separately.
aabb_node_t* road_subseg_t::write_leaf(aabb_tree_t* builder) {
  const uint32_t n = builder->current_count();
  auto* leaf = static_cast<aabb_node_t*>(builder->reserve(aabb_leaf_size(n)));
  if (!leaf) {
    logger.error("no room for a leaf of %u triangles", n);
    return nullptr;
  }
  leaf->set_children(nullptr, nullptr);
  // Cleared first because the corners below only ever grow the box.
  leaf->clear_bounds();
  const uint16_t count = static_cast<uint16_t>(n);
  char* raw = reinterpret_cast<char*>(leaf);
  // The count goes in as raw bytes at the offset where leaf_count reads it; the gap between it and
  // the ids is zeroed.
  std::memcpy(raw + aabb_leaf_count_offset, &count, sizeof count);
  const size_t spare = aabb_leaf_ids_offset - aabb_leaf_count_offset - sizeof count;
  std::memset(raw + aabb_leaf_count_offset + sizeof count, 0, spare);
  uint32_t* ids = leaf->leaf_ids();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = builder->current_item(i).id;
    ids[i] = id;
    const vec_t* v[3];
    // An id that does not resolve stays in the leaf but adds nothing to its box.
    if (!get_triangle(id, v, nullptr)) continue;
    for (const vec_t* corner : v) leaf->add_point(*corner);
  }
  // A flat triangle lying along an axis plane has no thickness on one axis; widening gives the box
  // some there.
  leaf->widen_bounds(1.0f);
  return leaf;
}

// Visits both children of each overlapping node and keeps the nearest hit in best_t and best_id.
// The segment's box is only a coarse filter; the triangle test decides.
void road_subseg_t::segment_walk(const aabb_node_t* node, const float* seg_min,
                                 const float* seg_max, const vec_t& start, const vec_t& dir,
                                 float* best_t, uint32_t* best_id) const {
  if (!node->overlaps(seg_min, seg_max)) return;
  if (!node->is_leaf()) {
    segment_walk(node->left_child(), seg_min, seg_max, start, dir, best_t, best_id);
    segment_walk(node->right_child(), seg_min, seg_max, start, dir, best_t, best_id);
    return;
  }
  const uint32_t* ids = node->leaf_ids();
  for (uint16_t i = 0; i < node->leaf_count(); ++i) {
    const vec_t* v[3];
    if (!get_triangle(ids[i], v, nullptr)) continue;
    float t = 0.0f;
    // Hits outside the segment, with t below 0 or above 1, are dropped. The strict comparison
    // keeps the first triangle found when two are hit at the same t.
    if (segment_tri_intersect(*v[0], *v[1], *v[2], start, dir, t) && t >= 0.0f && t <= 1.0f &&
        t < *best_t) {
      *best_t = t;
      *best_id = ids[i];
    }
  }
}

// Finds the nearest hit over all parts. t is the fraction of the way from start to end: from x 100
// to x 300, a hit at x 150 gives 0.25. Both outputs are optional and stay untouched on a miss.
// Part trees that do not exist yet are built on the way.
bool road_subseg_t::intersect_segment(const vec_t& start, const vec_t& end, float* t,
                                      uint32_t* feature_id) {
  float seg_min[cd_axes], seg_max[cd_axes];
  cd_bounds_clear(seg_min, seg_max);
  cd_bounds_add_point(seg_min, seg_max, start);
  cd_bounds_add_point(seg_min, seg_max, end);
  const vec_t dir = end - start;
  // Any value above 1 works as the mark for no hit, since accepted hits lie between 0 and 1.
  float best = 2.0f;
  uint32_t best_id = cd_no_primitive;
  for (int32_t i = 0; i < piece_count && parts_; ++i) {
    if (!cd_bounds_overlap(parts_[i].bounds.min, parts_[i].bounds.max, seg_min, seg_max)) continue;
    const aabb_node_t* root = get_part_tree(i);
    if (root) segment_walk(root, seg_min, seg_max, start, dir, &best, &best_id);
  }
  if (best > 1.0f) return false;
  if (t) *t = best;
  if (feature_id) *feature_id = best_id;
  return true;
}

// ---- collision copies ---------------------------------------------------------------------------

bool road_coll_copy_usable(int32_t vertex_count, int32_t index_count, const vec_t* positions,
                           const uint16_t* indices) {
  // Judges a collision copy before use: whole triangles only, so 4 indices are refused, and each
  // index must name an existing vertex. An empty copy with neither vertices nor indices is usable,
  // and its pointers are not looked at.
  if (vertex_count < 0 || index_count < 0 || index_count % 3 != 0) return false;
  if (vertex_count == 0) return index_count == 0;
  if (!positions || (index_count > 0 && !indices)) return false;
  for (int32_t i = 0; i < index_count; ++i)
    if (indices[i] >= vertex_count) return false;
  return true;
}
