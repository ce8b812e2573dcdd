// Compound geometry: adopting children, tagging their trees, the tree over the children's roots.
#include "physics/cd_geo_compound.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "physics/cd_geo_mesh.h"

namespace {

// Gathers child geometries under one tree, so that a query walks a single hierarchy and a leaf id
// alone tells which child to ask. Adoption tags the ids in the child's own tree in place, and the
// tree build then hangs the children's roots, not copies of them, under nodes from a block owned
// here. Queries by id strip the tag and go to the child, while the primitive test tries the
// children in turn. Rotation runs children first, then the joining nodes above them. Clearing
// drops the joining tree before it untags and releases the children.
void unite_nodes(aabb_node_t* node, const aabb_node_t* a, const aabb_node_t* b) {
  for (int i = 0; i < cd_axes; ++i) {
    node->set_lo(i, std::fmin(a->lo(i), b->lo(i)));
    node->set_hi(i, std::fmax(a->hi(i), b->hi(i)));
  }
}

// Calls fn(id) for every id of every leaf below node.
template <typename F>
void for_leaf_ids(aabb_node_t* node, F&& fn) {
  // Recurses to the left and loops to the right, so a null root simply visits nothing. The ids are
  // passed by reference, which lets the same walk check, tag and untag them.
  while (node) {
    if (node->is_leaf()) {
      uint32_t* ids = node->leaf_ids();
      for (uint16_t i = 0; i < node->leaf_count(); ++i) fn(ids[i]);
      return;
    }
    for_leaf_ids(node->left_child(), fn);
    node = node->right_child();
  }
}

}  // namespace

cd_geo_compound_t::cd_geo_compound_t(int max_children)
    : max_children_(max_children > 0 ? max_children : 0) {
  kind = cd_kind_compound;
  set_name("cd_geo_compound_t");
  // Room for at least one entry is requested even when the maximum is 0, so a null pointer here
  // means a failed allocation and not an empty request.
  const size_t n = static_cast<size_t>(max_children_ > 0 ? max_children_ : 1);
  children_ = static_cast<cd_geo_t**>(eng::mem_sys_alloc(sizeof(cd_geo_t*) * n));
  cookies_ = static_cast<void**>(eng::mem_sys_alloc(sizeof(void*) * n));
  child_roots_ = static_cast<aabb_node_t**>(eng::mem_sys_alloc(sizeof(aabb_node_t*) * n));
  if (!children_ || !cookies_ || !child_roots_) {
    log_message("error: cannot allocate the child arrays of %d children", max_children_);
    // With a maximum of 0 build_object refuses each child, so the null arrays are not indexed.
    max_children_ = 0;
  } else {
    std::memset(children_, 0, sizeof(cd_geo_t*) * n);
    std::memset(cookies_, 0, sizeof(void*) * n);
    std::memset(child_roots_, 0, sizeof(aabb_node_t*) * n);
  }
  bounds_.clear_bounds();
}

cd_geo_compound_t::~cd_geo_compound_t() {
  clear();
  if (children_) eng::mem_sys_free(children_);
  if (cookies_) eng::mem_sys_free(cookies_);
  if (child_roots_) eng::mem_sys_free(child_roots_);
}

aabb_node_t* cd_geo_compound_t::get_tree(void**) { return root_; }
void cd_geo_compound_t::release_tree(void**) {}
const aabb_node_t* cd_geo_compound_t::get_bounds() { return &bounds_; }
const cd_sphere_t* cd_geo_compound_t::get_sphere() { return &sphere_; }

cd_geo_t* cd_geo_compound_t::child_for_id(uint32_t id) const {
  const uint32_t tag = id >> cd_compound_tag_shift;
  // Tags start at 1, so an untagged id gives 0 and is rejected. With two children, tags 1 and 2
  // give indices 0 and 1, and tag 3 returns null.
  if (tag == 0 || tag > static_cast<uint32_t>(count_)) return nullptr;
  return children_[tag - 1];
}

void cd_geo_compound_t::get_primitive(cd_primitive_t* pri, bool) {
  const uint32_t id = pri->id;
  cd_geo_t* child = child_for_id(id);
  if (!child) {
    cd_primitive_set_missing(pri);  // the tag names no child
    return;
  }
  // The child knows only its own ids, so the tag is taken off for the call and the full id put
  // back afterwards. Passing false for resolve matters: with true, a mesh child would hand the
  // request back to its parent and the two would call each other without end.
  pri->id = id & cd_compound_id_mask;
  child->get_primitive(pri, false);
  pri->id = id;
}

int32_t cd_geo_compound_t::intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id,
                                             float* t, int32_t user) {
  cd_geo_t* child = child_for_id(id);
  return child ? child->intersect_segment(origin, dir, id & cd_compound_id_mask, t, user) : 0;
}

// Asks the children in index order and stops at the first that reports a hit, without using the
// tree. The outputs are preset to this compound and no primitive before a child is asked.
bool cd_geo_compound_t::pri_collide(const axial_t& frames, const cd_primitive_t& other,
                                    cd_geo_t** out_geo, uint32_t* out_id) {
  *out_geo = this;
  *out_id = cd_no_primitive;
  for (int32_t i = 0; i < count_; ++i)
    if (children_[i]->pri_collide(frames, other, out_geo, out_id)) return true;
  return false;
}

void cd_geo_compound_t::tag_leaves(aabb_node_t* node, uint32_t tag) {
  for_leaf_ids(node, [tag](uint32_t& id) { id |= tag; });
}

bool cd_geo_compound_t::build_object(cd_geo_t* child) {
  // On success one reference passes to the compound without raising ref_count; on each refusal the
  // caller keeps it. All checks run before anything of the child is changed, so a refused child
  // has untouched ids and no parent.
  if (!child || child->kind == cd_kind_compound) return false;
  if (count_ >= max_children_) {
    log_message("<cd_mesh_t> build_object %p: limit (%d) overflow", static_cast<void*>(child),
                max_children_);
    return false;
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (children_[i] == child) {
      log_message("<cd_mesh_t> build_object %p: is already there", static_cast<void*>(child));
      return false;
    }
  }
  if (child->parent) {
    log_message("<cd_mesh_t> build_object %p: belongs to another compound",
                static_cast<void*>(child));
    return false;
  }
  // The tag takes the top 8 bits: the child's own ids must leave them free.
  void* cookie = nullptr;
  aabb_node_t* root = child->get_tree(&cookie);
  bool fits = true;
  for_leaf_ids(root, [&fits](uint32_t& id) {
    // For a mesh, whose sub-mesh number starts at bit 20, this admits sub-meshes 0 to 15: 15 << 20
    // is 0xf00000 and fits, while 16 << 20 is 0x1000000 and does not.
    if (id & ~cd_compound_id_mask) fits = false;
  });
  if (!fits) {
    child->release_tree(&cookie);
    log_message("<cd_mesh_t> build_object %p: primitive ids beyond 24 bits",
                static_cast<void*>(child));
    return false;
  }
  const int32_t index = count_++;
  children_[index] = child;
  cookies_[index] = cookie;
  // The root is cached as a pointer and its ids are tagged just once, so a tree the child builds
  // later is neither known here nor tagged.
  child_roots_[index] = root;
  child->parent = this;
  tag_leaves(root, static_cast<uint32_t>(index + 1) << cd_compound_tag_shift);
  return true;
}

// Adopted roots carry no mark of their own, so they are recognised by address.
bool cd_geo_compound_t::is_child_root(const aabb_node_t* node) const {
  for (int32_t i = 0; i < count_; ++i)
    if (child_roots_[i] == node) return true;
  return false;
}

void cd_geo_compound_t::refit_node(aabb_node_t* node) {
  // The walk stops at a child's root because the nodes from there down belong to the child, which
  // has refitted them itself.
  if (!node || node->is_leaf() || is_child_root(node)) return;
  refit_node(node->left_child());
  refit_node(node->right_child());
  unite_nodes(node, node->left_child(), node->right_child());
}

void cd_geo_compound_t::drop_tree() {
  // Only the joining nodes live in the block; the children's roots are owned by the children and
  // survive this.
  root_ = nullptr;
  if (tree_block_) eng::mem_sys_free(tree_block_);
  tree_block_ = nullptr;
  bounds_.clear_bounds();
}

void cd_geo_compound_t::bounds_from_root() {
  // Needs a non-null root_; both callers check for that first.
  bounds_.copy_bounds(*root_);
  cd_sphere_from_bounds(bounds_, sphere_);
}

// The builder writes plain leaves of one or two child numbers; they become the child's root itself
// or an inner node joining the two roots, and the inner nodes above take the union of the result.
static aabb_node_t* adopt_roots(aabb_node_t* node, aabb_node_t* const* roots, bool* ok) {
  if (node->is_leaf()) {
    const uint16_t n = node->leaf_count();
    const uint32_t* ids = node->leaf_ids();
    // A lone child needs no joining node, so its root takes the place of the builder's leaf. With
    // a single child in all, root_ is that child's root itself.
    if (n == 1) return roots[ids[0]];
    if (n != 2) {
      *ok = false;
      return node;
    }
    aabb_node_t* a = roots[ids[0]];
    aabb_node_t* b = roots[ids[1]];
    node->set_children(a, b);
    unite_nodes(node, a, b);
    return node;
  }
  // Children are adopted before the union is taken, since either side may have been replaced by a
  // child's root with different bounds.
  node->set_children(adopt_roots(node->left_child(), roots, ok),
                     adopt_roots(node->right_child(), roots, ok));
  unite_nodes(node, node->left_child(), node->right_child());
  return node;
}

void cd_geo_compound_t::build_tree() {
  drop_tree();
  // Starts with the flag set and is ANDed with each child's flags, so one child without it clears
  // it for the compound. Children without a tree count too, because pri_collide still asks them.
  uint8_t all_collide = cd_shape_pri_collide;
  aabb_tree_t builder(512, 128);
  builder.begin(this, 0.0f, 2, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < count_; ++i) {
    all_collide &= children_[i]->shape_flags;
    if (!child_roots_[i]) continue;  // nothing of it to reach through the tree
    const aabb_node_t* b = children_[i]->get_bounds();
    aabb_item_t* item = builder.add_item();
    // The item id is the child's index, which adopt_roots later uses to look up the root.
    item->id = static_cast<uint32_t>(i);
    item->min = b->box_lo();
    item->max = b->box_hi();
    item->centre = (item->min + item->max) * 0.5f;
  }
  shape_flags = static_cast<uint8_t>((shape_flags & ~cd_shape_pri_collide) |
                                     (all_collide & cd_shape_pri_collide));
  size_t size = 0;
  void* block = nullptr;
  aabb_node_t* built = builder.build(&size, &block);
  if (!built) return;
  bool ok = true;
  aabb_node_t* root = adopt_roots(built, child_roots_, &ok);
  if (!ok) {
    log_message("error: cannot build the tree, more than two children in one leaf");
    // Freeing the block is enough to undo the attempt: adopt_roots writes only to the builder's
    // nodes, and root_ is still null from drop_tree.
    eng::mem_sys_free(block);
    return;
  }
  tree_block_ = block;
  root_ = root;
  bounds_from_root();
}

void cd_geo_compound_t::apply_rotation(quat_t q) {
  // Children go first because the nodes above are united from their refitted roots.
  for (int32_t i = 0; i < count_; ++i) children_[i]->apply_rotation(q);
  if (!root_) return;
  refit_node(root_);
  bounds_from_root();
}

void cd_geo_compound_t::clear() {
  // The joining tree points into the children's trees, so it goes before any child is released or
  // destroyed.
  drop_tree();
  for (int32_t i = 0; i < count_; ++i) {
    cd_geo_t* child = children_[i];
    // A child that lives on answers for itself again: untagged ids, no parent.
    for_leaf_ids(child_roots_[i], [](uint32_t& id) { id &= cd_compound_id_mask; });
    // Comes after the untagging, which still needs the tree that this call hands back.
    child->release_tree(&cookies_[i]);
    child->parent = nullptr;
    children_[i] = nullptr;
    cookies_[i] = nullptr;
    child_roots_[i] = nullptr;
    if (--child->ref_count == 0) delete child;
  }
  count_ = 0;
}
