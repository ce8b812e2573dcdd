// Bounding-volume trees: aabb_tree_t builds one contiguous block of five-axis nodes from a list of
// items (id, centre, box); cd_bv_query_t walks a geometry's tree and yields the primitives that
// meet a box or a segment.
//
// Block layout (64-bit build, sizes from sizeof): an inner node is sizeof(aabb_node_t) = 56 bytes
// (two child pointers, five-axis minimum and maximum); a default leaf is aabb_leaf_size(n) =
// 60 + 4 n bytes (null children, bounds, u16 count, two pad bytes, n u32 ids). Every record starts
// at an 8-byte aligned offset, so a record's space is its size rounded up to 8. The root is at the
// block's start; below each inner node come its right subtree and then its left subtree. The block
// is allocated with mem_sys_alloc and belongs to the caller. Other code reads and rewrites these
// records (compound geometries hang other trees below their nodes, road geometries answer other
// blocks' roots as leaves), so the layout stays as it is and child pointers stay absolute.
//
// Speed: a query walks the tree without recursion, right subtree first (the block's own order),
// testing both children of a node together so that their loads overlap, and fetching ahead the
// children of both (a right child lies right behind its parent, a left one where the parent's
// pointer says); the leaves come out in the order the iterator yields them, the reverse of a
// left-first walk. A node test loads the node's ten bound floats once and compares four axes at a
// time; a segment's face crossings are worked four faces at a time, every lane with the scalar
// formula, so each answer is the scalar one. A segment that moves along y alone (a wheel or drop
// ray, with ends of moderate size) needs no end or face test: where its bounds meet a node's, it
// reaches the node, except where one of the node's x and z bounds is NaN, and there the ends' y
// values decide. The geometry is asked to fetch the primitives of the first few leaves as the walk
// finds them, and those of each later leaf while the leaves a few places before it are tested
// (cd_geo_t::prefetch_primitives), so that their memory is read at once instead of test by test.
// The builder moves a range between two lists of keys (an item's centre and its place in the item
// list, 16 bytes instead of the item's 40) once per split, growing the left side's centre sums on
// the way; the items stay where they were added. A split reads no item's box: each key carries a
// mark saying whether its item's own box is wider than the minimum extent, which makes its run
// wide; the splits count each side's marks, and only a run without one has its box worked out. The
// geometry's own calls in a query (triangle bounds, the standard segment test) are written without
// data-dependent branches (cd_geo.h, primitives.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/cd_geo.h"

// An item to build over: its id, the centre used for splitting and its box (corners in any order).
struct aabb_item_t {
  uint32_t id;
  vec_t centre;
  vec_t min;
  vec_t max;
};

// A node of the build: a contiguous run [first, end) of the builder's item list. Its box is the
// run's where the build worked it out (for a split callback other than the default, or a run none
// of whose items is wider than the minimum extent on its own), else the empty bounds
// (cd_bounds_empty_min, cd_bounds_empty_max).
struct aabb_build_node_t {
  uint32_t count;
  aabb_build_node_t* left;
  aabb_build_node_t* right;
  vec_t min;
  vec_t max;
  uint32_t first;
  uint32_t end;
  size_t leaf_size;  // a leaf's size, as the leaf-size callback (or the default) reported it
  size_t space;      // the block space of the node and everything below it
};

class aabb_tree_t;

// Chooses a split of the builder's current range: the value and the axis (0..2). False keeps the
// node as one leaf (for a callback other than the default).
using aabb_split_fn = bool (*)(float* out_value, int* out_axis, int count, const vec_t& node_min,
                               const vec_t& node_max, void* user, aabb_tree_t* builder);
// Byte size of the leaf that the leaf writer will write for this build node.
using aabb_leaf_size_fn = size_t (*)(const aabb_build_node_t* node, void* user);
// Writes the leaf of the builder's current build node at the write cursor, taking its space with
// aabb_tree_t::reserve (at most the size the leaf-size callback, or the default, gave), and
// answers the leaf's address. A writer that writes nothing may answer another tree's node.
using aabb_leaf_writer_fn = aabb_node_t* (*)(const aabb_build_node_t* node, void* user,
                                             aabb_tree_t* builder);

// The default split: mean of the item centres on the axis of their largest variance (ties go to the
// later axis). Always true.
bool aabb_tree_split_centroid(float* out_value, int* out_axis, int count, const vec_t& node_min,
                              const vec_t& node_max, void* user, aabb_tree_t* builder);

// Leaf size for writers that write at most one inner node per leaf (or nothing, answering another
// tree's root): sizeof(aabb_node_t) for a leaf with items, 0 for an empty one.
size_t aabb_tree_leaf_size(const aabb_build_node_t* node, void* user);

// The part trees of a build whose leaves are other trees' roots: the leaf writer
// aabb_tree_leaf_subtree writes nothing and answers trees[id] of the leaf's item (null for an id
// outside the table), so every leaf of the built tree is the root of a part tree.
struct aabb_subtree_table_t {
  aabb_node_t* const* trees;
  uint32_t count;
};
aabb_node_t* aabb_tree_leaf_subtree(const aabb_build_node_t* node, void* table,
                                    aabb_tree_t* builder);

// Largest item count of one leaf (its count is 16 bits); larger runs are split by count.
constexpr uint32_t aabb_leaf_max_items = 0xffff;

class aabb_tree_t {
 public:
  enum state_t { idle = 1, collecting = 2, splitting = 3, writing = 4 };

  // Records per growth step of the item and build-node lists (each at least 1); a list grows by at
  // least as many records as it holds, so that growing stays linear.
  aabb_tree_t(int item_block_count = 512, int node_block_count = 128);
  ~aabb_tree_t();
  aabb_tree_t(const aabb_tree_t&) = delete;
  aabb_tree_t& operator=(const aabb_tree_t&) = delete;

  // Negative minimum extent becomes 0, a maximum per leaf below 1 becomes 1 (above 65,535 it
  // becomes 65,535), a null split becomes aabb_tree_split_centroid.
  void begin(void* user, float min_extent, int max_per_leaf, aabb_leaf_writer_fn writer,
             aabb_leaf_size_fn leaf_size, aabb_split_fn split);
  // Room for `count` items in all, for a caller that knows how many it will add: the item list
  // then grows once instead of copying itself on the way (only while collecting).
  void reserve_items(size_t count);
  // A new item for the caller to fill; the pointer is valid until the next add_item or build.
  aabb_item_t* add_item() {
    if (items_.size() == items_.capacity()) grow_items();
    return &items_.emplace_back();
  }
  // Builds and writes the tree: answers the root (the block's start) and writes the block and its
  // size. No items (or more than 2^31 - 1), or a leaf writer that broke its size contract: null,
  // size 0, block null.
  aabb_node_t* build(size_t* out_size, void** out_block);

  // The items that a callback is given: the current range (split) or the current build node (leaf
  // writer), in the builder's order.
  uint32_t current_count() const { return current_end_ - current_first_; }
  const aabb_item_t& current_item(uint32_t i) const {
    return items_[current_keys_[current_first_ + i].place()];
  }

  // For leaf writers: the next free byte, and taking `bytes` of the current leaf's space. Null
  // when that would pass the size the leaf reported.
  char* write_cursor() const { return cursor_; }
  void* reserve(size_t bytes);

  int state() const { return state_; }
  size_t item_count() const { return items_.size(); }

  // What a split moves: an item's centre and its place in the item list (low 31 bits), which
  // stays in the order the items were added, with a mark (top bit) on an item whose own box is
  // wider than the minimum extent. Moving these instead of whole items moves less than half the
  // bytes, and a split reads no item's box.
  struct split_key_t {
    vec_t centre;
    uint32_t index;
    static constexpr uint32_t wide_mark = 0x80000000u;
    static constexpr uint32_t place_mask = ~wide_mark;
    uint32_t place() const { return index & place_mask; }
    uint32_t wide() const { return index >> 31; }
  };

 private:
  friend bool aabb_tree_split_centroid(float*, int*, int, const vec_t&, const vec_t&, void*,
                                       aabb_tree_t*);
  // Splits the range [first, end), which lies in the key list or (in_other) in the second list:
  // a partition moves a range from one list to the other; leaves end up in the key list.
  // `sums` (null: not known) are the range's centre sums and the sums of the centres' squares,
  // three each, added in the range's order; `wide_items` counts its marked items.
  aabb_build_node_t* split_node(uint32_t first, uint32_t end, bool forced, int depth,
                                const double* sums, uint32_t wide_items, bool in_other);
  aabb_build_node_t* make_node(uint32_t first, uint32_t end, const vec_t& min, const vec_t& max);
  split_key_t* list(bool other) { return other ? other_.get() : keys_.get(); }
  aabb_build_node_t* make_leaf(uint32_t first, uint32_t end, const vec_t& min, const vec_t& max);
  aabb_node_t* write(const aabb_build_node_t* node);
  aabb_node_t* write_default_leaf(const aabb_build_node_t* node);
  void reset_lists();  // empties the lists, keeping their room
  void free_lists();   // empties the lists and gives their memory back
  void grow_items();

  aabb_leaf_writer_fn writer_ = nullptr;
  aabb_leaf_size_fn leaf_size_ = nullptr;
  aabb_split_fn split_ = aabb_tree_split_centroid;
  void* user_ = nullptr;
  char* block_ = nullptr;
  char* cursor_ = nullptr;
  char* block_end_ = nullptr;
  char* leaf_end_ = nullptr;  // end of the space the current leaf reported
  bool write_failed_ = false;
  int state_ = idle;
  float min_extent_ = 0.0f;
  uint32_t max_per_leaf_ = 1;
  size_t item_block_;
  size_t node_block_;
  std::vector<aabb_item_t> items_;
  std::unique_ptr<split_key_t[]> keys_;        // the items' keys in the builder's order
  std::unique_ptr<split_key_t[]> other_;       // the second list, as long as keys_
  uint32_t key_room_ = 0;                      // records of keys_ and other_
  const split_key_t* current_keys_ = nullptr;  // the list holding the current range
  std::vector<aabb_build_node_t*> node_blocks_;
  size_t nodes_used_ = 0;   // records used in the last node block
  size_t nodes_room_ = 0;   // records of the last node block
  size_t nodes_total_ = 0;  // records of all node blocks
  uint32_t current_first_ = 0;
  uint32_t current_end_ = 0;
};

// Iterator over the primitives of a geometry's tree that meet a box or a segment. Use as begin,
// next until false, end; the destructor ends an active query.
class cd_bv_query_t {
 public:
  enum mode_t { mode_box = 1, mode_segment = 4 };

  cd_bv_query_t() = default;
  ~cd_bv_query_t();
  cd_bv_query_t(const cd_bv_query_t&) = delete;
  cd_bv_query_t& operator=(const cd_bv_query_t&) = delete;

  // Corners in world space, any order. A null start node takes the tree from
  // cd_geo_t::get_tree_for_box. Answers whether any leaf was found.
  bool begin_box(cd_geo_t* geo, const vec_t& a, const vec_t& b, aabb_node_t* start = nullptr);
  // Segment from start to end in world space; `user` goes to the geometry's segment test.
  bool begin_segment(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                     aabb_node_t* start_node = nullptr, int32_t user = 0);
  // Fills the record (with the request flags it carries) for the next primitive; for segments the
  // hit parameter goes to `t` when given. False when no more.
  bool next(cd_primitive_t* pri, float* t = nullptr);
  void end();

  bool active() const { return active_; }
  int leaf_count() const { return leaf_count_; }

 private:
  template <class test_t>
  void collect(const aabb_node_t* root, const test_t& test);
  bool next_box(cd_primitive_t* pri);
  bool next_segment(cd_primitive_t* pri, float* t);
  void push_leaf(const aabb_node_t* leaf) {
    if (leaf_count_ < inline_leaves)
      inline_[leaf_count_++] = leaf;
    else
      push_more(leaf);
  }
  void push_more(const aabb_node_t* leaf);
  // Asks the geometry to fetch the primitives of found leaf i (none past the last) ahead of their
  // tests. The walk asks for the first prefetch_ahead leaves as it finds them, and entering leaf i
  // asks for leaf i + prefetch_ahead, so that the fetches of a few leaves overlap the tests of
  // others.
  void prefetch_leaf(int i);
  const aabb_node_t* leaf_at(int i) const {
    return i < inline_leaves ? inline_[i] : more_[i - inline_leaves];
  }

  static constexpr int inline_leaves = 64;
  static constexpr int prefetch_ahead = 4;

  cd_geo_t* geo_ = nullptr;
  bool active_ = false;
  int mode_ = 0;
  bool tree_obtained_ = false;
  void* cookie_ = nullptr;
  int leaf_count_ = 0;
  int current_ = 0;     // leaf entry being read; found leaves are read in the order found
  uint32_t index_ = 0;  // next id within the current leaf
  float min_[cd_axes];  // a box query's bounds
  float max_[cd_axes];
  vec_t start_{};  // a segment's start and direction
  vec_t dir_{};
  int32_t user_ = 0;
  bool stop_ = false;
  std::vector<const aabb_node_t*> more_;
  const aabb_node_t* inline_[inline_leaves];
};
