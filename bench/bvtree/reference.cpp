// The builder, the iterator and the geometry calls before the speed work (see reference.h): the
// same code with the callbacks the bench does not use left out.
#include "bench/bvtree/reference.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_api.h"

namespace bvtree_reference {
namespace {

constexpr size_t record_alignment = 8;
// Rounds up to a multiple of eight: 13 becomes 20 & ~7 = 16, and 16 stays 16. The mask works only
// while record_alignment is a power of two.
constexpr size_t align_up(size_t n) { return (n + record_alignment - 1) & ~(record_alignment - 1); }
// Depth at which split_node stops cutting at the centroid and halves by count instead, so lopsided
// input cannot make the recursion arbitrarily deep.
constexpr int max_split_depth = 256;
constexpr size_t max_block_size = size_t(1) << 30;

void box_clear(vec_t& min, vec_t& max) {
  min = {cd_bounds_empty_min, cd_bounds_empty_min, cd_bounds_empty_min};
  max = {cd_bounds_empty_max, cd_bounds_empty_max, cd_bounds_empty_max};
}
void box_add(vec_t& min, vec_t& max, const vec_t& lo, const vec_t& hi) {
  min = {std::min(min.x, lo.x), std::min(min.y, lo.y), std::min(min.z, lo.z)};
  max = {std::max(max.x, hi.x), std::max(max.y, hi.y), std::max(max.z, hi.z)};
}

// ---- five-axis helpers of physics/ (cd_geo.h) as they were ------------------------------------

void point_axes(const vec_t& p, float* out) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  out[3] = (p.x + p.z) * 0.5f;
  out[4] = (p.x - p.z) * 0.5f;
}
void bounds_clear(float* min, float* max) {
  for (int a = 0; a < cd_axes; ++a) {
    min[a] = cd_bounds_empty_min;
    max[a] = cd_bounds_empty_max;
  }
}
void bounds_add_point(float* min, float* max, const vec_t& p) {
  float v[cd_axes];
  point_axes(p, v);
  for (int a = 0; a < cd_axes; ++a) {
    if (v[a] < min[a]) min[a] = v[a];
    if (v[a] > max[a]) max[a] = v[a];
  }
}
void bounds_unite(float* min, float* max, const float* other_min, const float* other_max) {
  for (int a = 0; a < cd_axes; ++a) {
    if (other_min[a] < min[a]) min[a] = other_min[a];
    if (other_max[a] > max[a]) max[a] = other_max[a];
  }
}
// The difference axis is smallest at low x with high z, hence the crossed terms. For x 0 to 10 and
// z 0 to 4 the sum axis runs from 0 to 7 and the difference axis from -2 to 5.
void bounds_from_box(const vec_t& lo, const vec_t& hi, float* min, float* max) {
  min[0] = lo.x;
  min[1] = lo.y;
  min[2] = lo.z;
  min[3] = (lo.x + lo.z) * 0.5f;
  min[4] = (lo.x - hi.z) * 0.5f;
  max[0] = hi.x;
  max[1] = hi.y;
  max[2] = hi.z;
  max[3] = (hi.x + hi.z) * 0.5f;
  max[4] = (hi.x - lo.z) * 0.5f;
}
// Bounds that merely touch count as overlapping, since only a strict gap on some axis separates
// them.
bool bounds_overlap(const float* a_min, const float* a_max, const float* b_min,
                    const float* b_max) {
  for (int a = 0; a < cd_axes; ++a)
    if (a_min[a] > b_max[a] || a_max[a] < b_min[a]) return false;
  return true;
}
// On the two diagonal axes this is at least as tight as bounds_from_box, because it takes the real
// corners and not those of the enclosing box.
void triangle_bounds(const vec_t& a, const vec_t& b, const vec_t& c, float* min, float* max) {
  bounds_clear(min, max);
  bounds_add_point(min, max, a);
  bounds_add_point(min, max, b);
  bounds_add_point(min, max, c);
}

// Compared with the raw determinant, which grows with the segment's length and the triangle's
// size, so it is not a fixed angle. Triangles without area fall under it too.
constexpr float parallel_epsilon = 1e-6f;

// Möller-Trumbore test that accepts both windings. u and v stay scaled by det, so the division
// waits until the triangle is known to be met. For the triangle (0,0,0), (1,0,0), (0,0,1), origin
// (0.25,1,0.25) and d (0,-2,0), det is -2, u and v are -0.5 each, and t = -1 / -2 = 0.5.
bool segment_meets_triangle(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& o,
                            const vec_t& d, float& t) {
  const vec_t e1 = b - a, e2 = c - a;
  const vec_t p = vec_cross(d, e2);
  const float det = vec_dot(e1, p);
  const vec_t s = o - a;
  const vec_t q = vec_cross(s, e1);
  const float u = vec_dot(s, p);
  const float v = vec_dot(d, q);
  if (det > parallel_epsilon) {
    if (u < 0.0f || u > det || v < 0.0f || u + v > det) return false;
  } else if (det < -parallel_epsilon) {
    // With a negative det the scaled u and v are negative as well, so each comparison is mirrored.
    if (u > 0.0f || u < det || v > 0.0f || u + v < det) return false;
  } else {
    return false;
  }
  t = vec_dot(e2, q) / det;
  // d spans the whole segment and is not normalised, so 0 to 1 covers exactly start to end, both
  // included.
  return t >= 0.0f && t <= 1.0f;
}

}  // namespace

// ---- geometry --------------------------------------------------------------------------------

void geometry_t::get_primitive(cd_primitive_t* pri, bool resolve) {
  // With resolve set and a parent present, the parent answers the request. Otherwise the soup
  // fetches the triangle and the bounds are worked out here.
  if (resolve && parent) {
    parent->get_primitive(pri, true);
    return;
  }
  // The terrain's own fetch, with the bounds of that time.
  const uint32_t wanted = pri->flags;
  // The bounds flag is held back so that the soup does not compute bounds with its own code; they
  // are added below by triangle_bounds.
  pri->flags = wanted & ~cd_pri_bounds;
  // The qualified name bypasses virtual dispatch, so an override in a class derived from the soup
  // is not run.
  soup_.tri_soup_geo_t::get_primitive(pri, false);
  if (wanted & cd_pri_bounds) {
    pri->flags |= cd_pri_bounds;
    triangle_bounds(*pri->vertices[0], *pri->vertices[1], *pri->vertices[2], pri->min, pri->max);
  }
}

int32_t geometry_t::intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                                      int32_t) {
  // Counts each request, including those answered from the forced list.
  ++segment_calls;
  for (const auto& [forced_id, answer] : soup_.forced_answers)
    if (forced_id == id) {
      // A forced answer has no geometric hit point, so the middle of the segment is reported. The
      // first entry with a matching id wins.
      if (t) *t = 0.5f;
      return answer;
    }
  return segment_test_standard(o, d, id, t);
}

// Returns 1 for a hit and 0 otherwise, and writes t only on a hit. The fetch passes resolve as
// false, so it reads this geometry's own triangle even when there is a parent.
int32_t geometry_t::segment_test_standard(const vec_t& origin, const vec_t& dir, uint32_t id,
                                          float* t) {
  cd_primitive_t pri{};
  pri.id = id;
  pri.flags = cd_pri_vertices;
  get_primitive(&pri, false);
  if (pri.type == cd_pri_sphere || !pri.vertices[0] || !pri.vertices[1] || !pri.vertices[2])
    return 0;
  float hit = 0.0f;
  if (!segment_meets_triangle(*pri.vertices[0], *pri.vertices[1], *pri.vertices[2], origin, dir,
                              hit))
    return 0;
  if (t) *t = hit;
  return 1;
}

// ---- builder ---------------------------------------------------------------------------------

tree_builder_t::tree_builder_t(int item_block_count, int node_block_count)
    : item_block_(item_block_count < 1 ? 1 : item_block_count),
      node_block_(node_block_count < 1 ? 1 : node_block_count) {}

tree_builder_t::~tree_builder_t() { reset_lists(); }

// Picks the axis along which the item centres vary most and returns their mean on it as the cut.
// Centres at 0, 10, 20 and 100 give 32.5, which puts three items left and one right. It reads the
// range from current_first_ and current_end_, which split_node sets just before the call.
void tree_builder_t::split_centroid(float* out_value, int* out_axis, int count) {
  const uint32_t n = current_end_ - current_first_;
  double mean[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = items_[current_first_ + i].centre;
    mean[0] += c.x;
    mean[1] += c.y;
    mean[2] += c.z;
  }
  const double div = count > 0 ? count : 1;
  for (double& m : mean) m /= div;
  double var[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = items_[current_first_ + i].centre;
    for (int a = 0; a < 3; ++a) {
      const double d = vec_axis(c, a) - mean[a];
      var[a] += d * d;
    }
  }
  for (double& v : var) v /= div;
  // Ties go to the later axis: with three equal variances this picks 1 and then 2.
  int axis = var[0] <= var[1] ? 1 : 0;
  if (var[axis] <= var[2]) axis = 2;
  *out_axis = axis;
  *out_value = static_cast<float>(mean[axis]);
}

// Leaves block_ alone. build relies on that, as it calls this after writing the tree but before it
// hands out or frees the block.
void tree_builder_t::reset_lists() {
  items_.clear();
  scratch_.clear();
  for (aabb_build_node_t* block : node_blocks_) delete[] block;
  node_blocks_.clear();
  nodes_used_ = 0;
  current_first_ = current_end_ = 0;
}

void tree_builder_t::begin(float min_extent, int max_per_leaf) {
  reset_lists();
  min_extent_ = min_extent < 0.0f ? 0.0f : min_extent;
  // The test for values below 1 comes before the conversion to unsigned; otherwise -1 would turn
  // into a huge count and be clamped to the maximum instead of to 1.
  max_per_leaf_ = max_per_leaf < 1 ? 1 : std::min<uint32_t>(max_per_leaf, aabb_leaf_max_items);
  block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
}

// The returned pointer holds only until the next call, which may move the items. Capacity grows by
// at least one item block and then doubles: with blocks of 512 it asks for 512, 1024, 2048.
aabb_item_t* tree_builder_t::add_item() {
  if (items_.size() == items_.capacity())
    items_.reserve(items_.size() + std::max(item_block_, items_.size()));
  items_.push_back(aabb_item_t{});
  return &items_.back();
}

aabb_build_node_t* tree_builder_t::make_node(uint32_t first, uint32_t end, const vec_t& min,
                                             const vec_t& max) {
  // Nodes live in fixed arrays, so pointers to them stay valid while more are made. nodes_used_
  // counts within the last array only; with 128 nodes a block, the 129th node opens a second one.
  if (node_blocks_.empty() || nodes_used_ == node_block_) {
    node_blocks_.push_back(new aabb_build_node_t[node_block_]);
    nodes_used_ = 0;
  }
  aabb_build_node_t* node = &node_blocks_.back()[nodes_used_++];
  *node = {end - first, nullptr, nullptr, min, max, first, end};
  return node;
}

void tree_builder_t::range_bounds(uint32_t first, uint32_t end, vec_t& min, vec_t& max) const {
  box_clear(min, max);
  for (uint32_t i = first; i < end; ++i) box_add(min, max, items_[i].min, items_[i].max);
}

// Turns the items from first up to, but not including, end into a subtree, reordering them in
// place so that each node covers one contiguous range. The box passed in must be that of the
// range, as its extent decides whether the node is worth splitting.
aabb_build_node_t* tree_builder_t::split_node(uint32_t first, uint32_t end, vec_t min, vec_t max,
                                              bool forced, int depth) {
  const uint32_t count = end - first;
  const vec_t extent = max - min;
  const bool wide = extent.x > min_extent_ || extent.y > min_extent_ || extent.z > min_extent_;
  const bool wanted = !forced && wide && count > max_per_leaf_;
  const bool split = wanted && depth < max_split_depth;
  // A node may be left whole only if it fits in a leaf record. One that still wants splitting at
  // the depth limit goes on below, but by halves.
  const bool must_split = count > aabb_leaf_max_items || wanted;
  if (!split && !must_split) return make_node(first, end, min, max);

  uint32_t left_count = 0;
  if (split) {
    float value = 0.0f;
    int axis = 0;
    current_first_ = first;
    current_end_ = end;
    split_centroid(&value, &axis, static_cast<int>(count));
    // scratch_ is shared by the whole recursion, which works because its contents are copied back
    // before the children are split.
    scratch_.clear();
    for (uint32_t i = first; i < end; ++i)
      if (vec_axis(items_[i].centre, axis) <= value) scratch_.push_back(items_[i]);
    left_count = static_cast<uint32_t>(scratch_.size());
    // The left items end up in reverse order: if 1 and 3 of 1, 2, 3, 4 go left, the result is 3,
    // 1, 2, 4. This order reaches the leaf ids and so the order of the answers, which the bench
    // compares.
    std::reverse(scratch_.begin(), scratch_.end());
    // The negated test is the exact complement of the first pass, so an item lands on one side
    // only, even if its centre is not a number.
    for (uint32_t i = first; i < end; ++i)
      if (!(vec_axis(items_[i].centre, axis) <= value)) scratch_.push_back(items_[i]);
    std::copy(scratch_.begin(), scratch_.end(), items_.begin() + first);
  }
  // Equal centres all fall on one side of the mean. Halving the range then gives both children
  // items, since a node that gets here has at least two, and so the recursion ends.
  if (left_count == 0 || left_count == count) left_count = count / 2;

  const uint32_t mid = first + left_count;
  vec_t lmin, lmax, rmin, rmax;
  range_bounds(first, mid, lmin, lmax);
  range_bounds(mid, end, rmin, rmax);
  aabb_build_node_t* node = make_node(first, end, min, max);
  node->left = split_node(first, mid, lmin, lmax, forced, depth + 1);
  node->right = split_node(mid, end, rmin, rmax, forced, depth + 1);
  return node;
}

// Must add up the same rounded sizes that write uses, as build accepts only a block filled to its
// last byte. Anything too large is capped at max_block_size + 1, so a sum of two subtrees stays
// near 2^31 and cannot overflow.
size_t tree_builder_t::measure(const aabb_build_node_t* node) const {
  if (node->left) {
    const size_t sum = align_up(sizeof(node_t)) + measure(node->left) + measure(node->right);
    return sum > max_block_size ? max_block_size + 1 : sum;
  }
  const size_t size = leaf_size(node->count);
  return size > max_block_size ? max_block_size + 1 : align_up(size);
}

// Hands out bytes up to leaf_end_, the limit that write sets for the current record, and returns
// null beyond it.
void* tree_builder_t::reserve(size_t bytes) {
  if (!cursor_ || bytes > static_cast<size_t>(leaf_end_ - cursor_)) return nullptr;
  void* at = cursor_;
  cursor_ += bytes;
  return at;
}

node_t* tree_builder_t::write_default_leaf(const aabb_build_node_t* node) {
  auto* leaf = static_cast<node_t*>(reserve(leaf_size(node->count)));
  leaf->left = leaf->right = nullptr;
  bounds_clear(leaf->min, leaf->max);
  const uint16_t count = static_cast<uint16_t>(node->count);
  std::memcpy(reinterpret_cast<char*>(leaf) + leaf_count_offset, &count, sizeof count);
  // Clears the gap between the count and the ids, so those bytes do not depend on what the memory
  // held before.
  std::memset(reinterpret_cast<char*>(leaf) + leaf_count_offset + sizeof count, 0,
              leaf_ids_offset - leaf_count_offset - sizeof count);
  uint32_t* ids = leaf->leaf_ids();
  for (uint32_t i = 0; i < node->count; ++i) {
    const aabb_item_t& item = items_[node->first + i];
    ids[i] = item.id;
    // An item's corners may come in either order, so they are sorted before the diagonal axes are
    // derived from them.
    const vec_t lo{std::min(item.min.x, item.max.x), std::min(item.min.y, item.max.y),
                   std::min(item.min.z, item.max.z)};
    const vec_t hi{std::max(item.min.x, item.max.x), std::max(item.min.y, item.max.y),
                   std::max(item.min.z, item.max.z)};
    float bmin[cd_axes], bmax[cd_axes];
    bounds_from_box(lo, hi, bmin, bmax);
    bounds_unite(leaf->min, leaf->max, bmin, bmax);
  }
  // Widens the leaf by one unit on all five axes: an item from 0 to 10 gives -1 to 11. Inner nodes
  // take their bounds from their children and so inherit the margin without adding to it.
  for (int a = 0; a < cd_axes; ++a) {
    leaf->min[a] -= 1.0f;
    leaf->max[a] += 1.0f;
  }
  return leaf;
}

// Lays a subtree out from cursor_: the node's record, then the whole right subtree, then the left
// one. Changing that order changes the block layout but not the links.
node_t* tree_builder_t::write(const aabb_build_node_t* node) {
  if (write_failed_) return nullptr;
  char* start = cursor_;
  if (node->left) {
    leaf_end_ = start + sizeof(node_t);
    auto* inner = static_cast<node_t*>(reserve(sizeof(node_t)));
    cursor_ = start + align_up(sizeof(node_t));
    node_t* right = write(node->right);
    node_t* left = write(node->left);
    if (!right || !left) return nullptr;
    inner->left = left;
    inner->right = right;
    // Possible only after both children are written, because the bounds come from their finished,
    // widened records.
    for (int a = 0; a < cd_axes; ++a) {
      inner->min[a] = std::min(left->min[a], right->min[a]);
      inner->max[a] = std::max(left->max[a], right->max[a]);
    }
    return inner;
  }
  const size_t size = leaf_size(node->count);
  if (size > static_cast<size_t>(block_end_ - start)) {
    write_failed_ = true;
    return nullptr;
  }
  leaf_end_ = start + size;
  node_t* leaf = write_default_leaf(node);
  cursor_ = start + align_up(size);
  return leaf;
}

// Splits the items, measures the tree, then writes it into a single allocation of exactly that
// size. The caller takes over the block through out_block. With no items, a tree over the size
// limit or a failed allocation it returns null and leaves the outputs at zero and null.
node_t* tree_builder_t::build(size_t* out_size, void** out_block) {
  if (out_size) *out_size = 0;
  if (out_block) *out_block = nullptr;
  if (items_.empty()) {
    reset_lists();
    return nullptr;
  }
  vec_t min, max;
  range_bounds(0, static_cast<uint32_t>(items_.size()), min, max);
  const aabb_build_node_t* root =
      split_node(0, static_cast<uint32_t>(items_.size()), min, max, false, 0);
  const size_t size = measure(root);
  block_ = size <= max_block_size ? static_cast<char*>(eng::mem_sys_alloc(size)) : nullptr;
  if (!block_) {
    reset_lists();
    return nullptr;
  }
  cursor_ = block_;
  block_end_ = block_ + size;
  write_failed_ = false;
  node_t* written = write(root);
  // A cursor short of the end would mean that measure and write disagree, so such a block is freed
  // and not returned.
  const bool complete = written && !write_failed_ && cursor_ == block_end_;
  reset_lists();
  if (!complete) {
    eng::mem_sys_free(block_);
    block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
    return nullptr;
  }
  if (out_size) *out_size = size;
  if (out_block) *out_block = block_;
  block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
  return written;
}

void tree_t::build(const tri_soup_geo_t& soup, float min_extent, int per_leaf) {
  // Frees the block of an earlier build first, so one tree_t can be rebuilt again and again.
  clear();
  tree_builder_t builder(512, 128);
  builder.begin(min_extent, per_leaf);
  soup.add_items(builder);
  root = builder.build(&size, &block);
}

void tree_t::clear() {
  eng::mem_sys_free(block);
  root = nullptr;
  block = nullptr;
  size = 0;
}

// ---- query -----------------------------------------------------------------------------------

query_t::~query_t() {
  if (active_) end();
}

void query_t::push_leaf(const node_t* leaf) {
  if (leaf_count_ < inline_leaves)
    inline_[leaf_count_] = leaf;
  else
    more_.push_back(leaf);
  ++leaf_count_;
}

// Accepts a node if either end lies inside on all five axes, or if the segment crosses a face of
// its x, y, z box within that face. The face test does not look at the diagonal axes.
bool query_t::segment_reaches(const node_t* node) const {
  float s[cd_axes], e[cd_axes];
  point_axes(start_, s);
  point_axes(end_, e);
  auto inside = [&](const float* p) {
    for (int a = 0; a < cd_axes; ++a)
      if (p[a] < node->min[a] || p[a] > node->max[a]) return false;
    return true;
  };
  if (inside(s) || inside(e)) return true;
  static constexpr int order[3] = {0, 2, 1};
  for (int axis : order) {
    for (int side = 0; side < 2; ++side) {
      const float face = side == 0 ? node->max[axis] : node->min[axis];
      const float s_a = vec_axis(start_, axis), e_a = vec_axis(end_, axis);
      // Both ends on the same side of the face's plane means no crossing.
      if ((s_a < face) == (e_a < face)) continue;
      // For x from 0 to 10 and a face at 4, t = 4 * 0.1 = 0.4. Where begin_segment set the inverse
      // to 0 for a tiny component, t is 0 and the start point serves as the crossing.
      const float t = (face - s_a) * vec_axis(inv_dir_, axis);
      const vec_t p = start_ + dir_ * t;
      const int o1 = axis == 0 ? 1 : 0;
      const int o2 = axis == 2 ? 1 : 2;
      if (vec_axis(p, o1) >= node->min[o1] && vec_axis(p, o1) <= node->max[o1] &&
          vec_axis(p, o2) >= node->min[o2] && vec_axis(p, o2) <= node->max[o2])
        return true;
    }
  }
  return false;
}

bool query_t::collect(const node_t* node) {
  if (!bounds_overlap(min_, max_, node->min, node->max)) return false;
  if (mode_ == mode_segment && !segment_reaches(node)) return false;
  if (!node->is_leaf()) {
    // Both calls are made before the results are combined; a direct || would skip the right
    // subtree once the left had found a leaf.
    const bool left = collect(node->left);
    const bool right = collect(node->right);
    return left || right;
  }
  push_leaf(node);
  return true;
}

// Start nodes and the geometry's tree are reference nodes handed through the aabb_node_t interface
// (geometry_t::get_tree).
bool query_t::begin_box(cd_geo_t* geo, const vec_t& a, const vec_t& b, aabb_node_t* start) {
  if (active_) end();
  geo_ = geo;
  mode_ = mode_box;
  active_ = true;
  stop_ = false;
  const vec_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const vec_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  const vec_t pos = geo->position();
  float p[cd_axes];
  point_axes(pos, p);
  bounds_from_box(lo, hi, min_, max_);
  for (int i = 0; i < cd_axes; ++i) {
    min_[i] -= p[i];
    max_[i] -= p[i];
  }
  if (!start) {
    start = geo->get_tree_for_box(&cookie_, lo - pos, hi - pos);
    if (!start) return false;
    // Only a tree fetched here is released by end; a start node passed in remains the caller's
    // affair.
    tree_obtained_ = true;
  }
  collect(reinterpret_cast<const node_t*>(start));
  // next works from the last collected leaf back to the first. With no leaves this is -1, and next
  // returns false at once.
  current_ = leaf_count_ - 1;
  index_ = 0;
  return leaf_count_ > 0;
}

bool query_t::begin_segment(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                            aabb_node_t* start_node, int32_t user) {
  // The parameter named end hides the method, hence the explicit this.
  if (active_) this->end();
  geo_ = geo;
  mode_ = mode_segment;
  active_ = true;
  stop_ = false;
  user_ = user;
  const vec_t pos = geo->position();
  start_ = start - pos;
  end_ = end - pos;
  dir_ = end_ - start_;
  for (int a = 0; a < 3; ++a) {
    const float d = vec_axis(dir_, a);
    // Components within 0.00001 of zero get an inverse of 0 instead of a huge or infinite one.
    vec_axis(inv_dir_, a) = (d > 0.00001f || d < -0.00001f) ? 1.0f / d : 0.0f;
  }
  bounds_clear(min_, max_);
  bounds_add_point(min_, max_, start_);
  bounds_add_point(min_, max_, end_);
  if (!start_node) {
    const vec_t lo{std::min(start_.x, end_.x), std::min(start_.y, end_.y),
                   std::min(start_.z, end_.z)};
    const vec_t hi{std::max(start_.x, end_.x), std::max(start_.y, end_.y),
                   std::max(start_.z, end_.z)};
    start_node = geo->get_tree_for_box(&cookie_, lo, hi);
    if (!start_node) return false;
    tree_obtained_ = true;
  }
  collect(reinterpret_cast<const node_t*>(start_node));
  current_ = leaf_count_ - 1;
  index_ = 0;
  return leaf_count_ > 0;
}

// Resumes where the last call stopped, through current_ and index_. Segment hits come in leaf
// order, not by distance, so a caller that wants the nearest must compare t over all of them. pri
// is meaningful only when this returns true, as rejected box candidates are written to it too.
bool query_t::next(cd_primitive_t* pri, float* t) {
  if (!active_ || !geo_) return false;
  if (mode_ == mode_segment && stop_) return false;
  const uint32_t wanted = pri->flags;
  for (; current_ >= 0; --current_, index_ = 0) {
    const node_t* leaf = leaf_at(current_);
    const uint16_t count = leaf->leaf_count();
    const uint32_t* ids = leaf->leaf_ids();
    while (index_ < count) {
      const uint32_t id = ids[index_++];
      if (mode_ == mode_box) {
        pri->id = id;
        // A lone item is returned without a test of its own bounds, because its leaf already
        // overlapped the query. Given the leaf's margin, it may lie just outside the box.
        if (count < 2) {
          pri->flags = wanted;
          geo_->get_primitive(pri, true);
          return true;
        }
        pri->flags = wanted | cd_pri_bounds;
        geo_->get_primitive(pri, true);
        if (bounds_overlap(min_, max_, pri->min, pri->max)) return true;
        continue;
      }
      float param = 0.0f;
      const int32_t result = geo_->intersect_segment(start_, dir_, id, &param, user_);
      // An abort ends the query without reporting this primitive, and stop_ makes later calls
      // return false as well.
      if (result == cd_seg_abort) {
        stop_ = true;
        return false;
      }
      if (result > 0) {
        pri->id = id;
        pri->flags = wanted;
        geo_->get_primitive(pri, true);
        // This hit is still returned; the flag only keeps the next call from looking further.
        if (result == cd_seg_hit_stop) stop_ = true;
        if (t) *t = param;
        return true;
      }
    }
  }
  return false;
}

void query_t::end() {
  // The release needs the cookie, so it comes before the cookie is cleared. A second call finds
  // tree_obtained_ false and releases nothing.
  if (tree_obtained_ && geo_) geo_->release_tree(&cookie_);
  tree_obtained_ = false;
  cookie_ = nullptr;
  active_ = false;
  leaf_count_ = 0;
  more_.clear();
  current_ = -1;
  index_ = 0;
}

}  // namespace bvtree_reference
