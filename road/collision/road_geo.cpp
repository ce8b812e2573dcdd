/*
 * Answers physics queries against the road map with cached trees over boxes. get_tree_for_box
 * looks for a volume whose slab contains the box; otherwise build_volume walks the spatial index
 * through collect_subsegs, takes a slot per item found and joins the slots' part trees under one
 * root. Slots are shared: each counts the references volumes hold on it, and free_volume drops
 * them again. release_tree only lowers a volume's hand-out count, and expire_volumes later frees
 * idle volumes. Feature ids carry the slot number, which leads get_primitive and intersect_segment
 * back to the triangle. The controller source supplies range-checked lookups that answer null,
 * zero or false when the data is absent.
 */
#include "road/collision/road_geo.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/engine_api.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

constexpr int volume_pool_chunk = 16;

// Limits are inclusive: a box that touches the outer slab's face still counts as contained.
bool slab_contains(const map_bounds_t& outer, const float* min, const float* max) {
  for (int a = 0; a < cd_axes; ++a)
    if (min[a] < outer.min[a] || max[a] > outer.max[a]) return false;
  return true;
}

}  // namespace

// ---- controller source
// ---------------------------------------------------------------------------

const float* road_ctrl_source_t::terrain_profile(int32_t index) const {
  // A null controller and a null or unloaded server end the same way. The loaded test comes before
  // the count is read, and the later lookups in the server's tables keep this order.
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || index < 0 || index >= server->profile_count) return nullptr;
  return server->profiles[index].heights;
}

// The result points into the map's own array, so it is borrowed and holds only while that array
// stays in place.
const map_node_t* road_ctrl_source_t::node(int32_t index) const {
  if (!ctrl_ || index < 0 || index >= ctrl_->map.nodes.count) return nullptr;
  return &ctrl_->map.nodes.data[index];
}

const map_edge_t* road_ctrl_source_t::edge(int32_t index) const {
  if (!ctrl_ || index < 0 || index >= ctrl_->map.edges.count) return nullptr;
  return &ctrl_->map.edges.data[index];
}

// An edge without a definition has zero nodes, so a loop over its nodes simply does not run.
int32_t road_ctrl_source_t::junction_node_count(const map_edge_t& edge) const {
  const seg_prefab_def_t* def = ctrl_ ? ctrl_->get_edge_def(edge, 0) : nullptr;
  return def ? def->node_count : 0;
}

// Each node carries two profiles, so which must be 0 or 1.
const float* road_ctrl_source_t::junction_profile(const map_edge_t& edge, int32_t node,
                                                  int32_t which) const {
  const seg_prefab_def_t* def = ctrl_ ? ctrl_->get_edge_def(edge, 0) : nullptr;
  if (!def || node < 0 || node >= def->node_count || which < 0 || which > 1) return nullptr;
  return def->nodes[node].profiles[which];
}

const map_free_item_t* road_ctrl_source_t::free_item(int32_t index) const {
  if (!ctrl_ || index < 0 || index >= ctrl_->map.free_items.count) return nullptr;
  return &ctrl_->map.free_items.data[index];
}

// Both outputs are optional and are written only on success. The copy holds counts and pointers
// into the server's model, not duplicated vertices, so it must not outlive the server's data.
bool road_ctrl_source_t::free_item_model(int32_t model, const char** name,
                                         road_coll_copy_t* copy) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || model < 0 || model >= server->free_item_model_count)
    return false;
  const seg_free_item_model_t& m = server->free_item_models[model];
  if (name) *name = m.name;
  if (copy) *copy = {m.coll.vertex_count, m.coll.index_count, m.coll.positions, m.coll.indices};
  return true;
}

const seg_road_def_t* road_ctrl_source_t::road_def(int32_t model) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || model < 0 || model >= server->road_count) return nullptr;
  return &server->roads[model];
}

const seg_railing_def_t* road_ctrl_source_t::railing_def(int32_t model) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || model < 0 || model >= server->railing_count) return nullptr;
  return &server->railings[model];
}

// City roads share the definition type with ordinary roads but sit in a table of their own, so a
// model number means something only together with the right lookup.
const seg_road_def_t* road_ctrl_source_t::city_road_def(int32_t model) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || model < 0 || model >= server->city_road_count) return nullptr;
  return &server->city_roads[model];
}

const seg_city_lamp_t* road_ctrl_source_t::city_lamp(int32_t index) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || index < 0 || index >= server->city_lamp_count) return nullptr;
  return &server->city_lamps[index];
}

const seg_prefab_def_t* road_ctrl_source_t::junction_def(const map_edge_t& edge) const {
  return ctrl_ ? ctrl_->get_edge_def(edge, 0) : nullptr;
}

const seg_traffic_light_t* road_ctrl_source_t::traffic_light(int32_t model) const {
  const seg_server_t* server = ctrl_ ? ctrl_->server : nullptr;
  if (!server || !server->loaded() || model < 0 || model >= server->traffic_light_count)
    return nullptr;
  return &server->traffic_lights[model];
}

bmem_manager* road_ctrl_source_t::mesh_pool() { return ctrl_ ? &ctrl_->mesh_pool() : nullptr; }
bmem_manager* road_ctrl_source_t::small_pool() { return ctrl_ ? &ctrl_->small_pool() : nullptr; }
const aabb_node_t* road_ctrl_source_t::index_root() const {
  return ctrl_ ? ctrl_->index.root() : nullptr;
}

// ---- geometry
// ------------------------------------------------------------------------------------

road_geo_t::road_geo_t(road_geo_source_t& source) : source_(source) {
  // Slot i keeps number i for the geometry's whole life. Feature ids embed this number and are
  // later used directly as an index into slots_.
  for (int32_t i = 0; i < road_geo_slots; ++i) slots_[i].set_slot_number(i);
  // One pool record holds the list node and the volume behind it, so the block size must cover
  // both.
  const size_t record = sizeof(vdatalist_t::node_t) + sizeof(road_query_volume_t);
  volume_pool_->set_pars(record, volume_pool_chunk);
  volumes_.set_pool(sizeof(road_query_volume_t), volume_pool_.get());
  // Empty on purpose: the x minimum lies above the x maximum.
  bounds_.set_children(nullptr, nullptr);
  bounds_.set_lo(0, 1.0f);
  bounds_.set_hi(0, -1.0f);
  for (int a = 1; a < cd_axes; ++a) {
    bounds_.set_lo(a, cd_bounds_empty_min);
    bounds_.set_hi(a, cd_bounds_empty_max);
  }
}

road_geo_t::~road_geo_t() {
  // The head is read afresh each round because unlink_volume takes it off the list. free_volume
  // runs first, as it still needs the volume's slot list.
  while (volumes_.head) {
    auto* volume = static_cast<road_query_volume_t*>(volumes_.head->data());
    free_volume(volume);
    unlink_volume(volume);
  }
  // Catches slots that are still built although no volume was left to release them, for instance
  // ones taken directly through the public take methods. The source must still be alive here,
  // since the blocks go back to its pools.
  for (road_subseg_t& s : slots_)
    if (s.key() != -1 || s.part_count() > 0) s.release(source_);
}

// Walks the list from the head, so the cost grows with i. Past the end the result is null: with
// two volumes, 0 and 1 answer and 2 does not.
road_query_volume_t* road_geo_t::volume_at(int i) const {
  vdatalist_t::node_t* node = volumes_.head;
  for (; node && i > 0; --i) node = node->next;
  return node ? static_cast<road_query_volume_t*>(node->data()) : nullptr;
}

// The volume was made by placement new, so its destructor is called by hand, and before remove
// takes the record away. Slots and tree block must already be freed.
void road_geo_t::unlink_volume(road_query_volume_t* volume) {
  volume->~road_query_volume_t();
  volumes_.remove(volume);
}

// The two corners may come in any order, as they are sorted per axis first. On success the caller
// owns one hand-out and gives it back through release_tree with the cookie; when nothing
// collidable lies in the box, both tree and cookie are null.
aabb_node_t* road_geo_t::get_tree_for_box(void** cookie, const vec_t& a, const vec_t& b) {
  const vec_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const vec_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  map_bounds_t slab;
  cd_bounds_from_box(lo, hi, slab.min, slab.max);
  for (vdatalist_t::node_t* node = volumes_.head; node; node = node->next) {
    auto* volume = static_cast<road_query_volume_t*>(node->data());
    if (!slab_contains(volume->slab, slab.min, slab.max)) continue;
    // One more hand-out would wrap the 16-bit counter to 0 and let a volume in use expire. Leaving
    // the loop builds a fresh volume instead.
    if (volume->use_count == UINT16_MAX) {
      log_error("query volume handed out %u times without release", volume->use_count);
      break;
    }
    ++volume->use_count;
    volume->last_use = eng::tmr_read();
    if (cookie) *cookie = volume;
    return volume->root;
  }
  road_query_volume_t* volume = build_volume(slab);
  if (cookie) *cookie = volume;
  return volume ? volume->root : nullptr;
}

aabb_node_t* road_geo_t::get_tree(void** cookie) {
  if (cookie) *cookie = nullptr;
  return nullptr;
}

// Only lowers the count; the volume stays cached for later queries until it expires. Clearing the
// cookie makes a second release with the same variable do nothing.
void road_geo_t::release_tree(void** cookie) {
  if (!cookie || !*cookie) return;
  auto* volume = static_cast<road_query_volume_t*>(*cookie);
  if (volume->use_count > 0) --volume->use_count;
  *cookie = nullptr;
}

// Takes the box without its margin and grows it here: 0 to 100 on an axis becomes -1000 to 1100,
// so a later query from 900 to 1050 is answered from the cache. A null result leaves nothing on
// the list.
road_query_volume_t* road_geo_t::build_volume(const map_bounds_t& box) {
  map_bounds_t slab = box;
  for (int a = 0; a < cd_axes; ++a) {
    slab.min[a] -= road_geo_margin;
    slab.max[a] += road_geo_margin;
  }
  // The record is on the list before the volume is complete, so each failing exit below has to
  // unlink it.
  void* memory = volumes_.insert_front();
  if (!memory) {
    log_error("no memory for a query volume");
    return nullptr;
  }
  auto* volume = new (memory) road_query_volume_t();
  volume->slab = slab;
  collect_subsegs(slab, volume, nullptr);
  // No slot was taken, so there is nothing for free_volume to undo. The empty area is not cached,
  // and the next query there walks the index again.
  if (volume->ref_count == 0) {
    unlink_volume(volume);
    return nullptr;
  }
  aabb_subtree_table_t part_table{part_trees_, road_geo_slots};
  builder_.begin(&part_table, 0.0f, 1, aabb_tree_leaf_subtree, aabb_tree_leaf_size, nullptr);
  int32_t count = 0;
  bool exhausted = false;
  for (int32_t r = 0; r < volume->ref_count && !exhausted; ++r) {
    road_subseg_t& seg = slots_[volume->slots[r]];
    for (int32_t p = 0; p < seg.part_count(); ++p) {
      const road_subseg_part_t* part = seg.part(p);
      // An item can overlap the slab while some of its parts lie outside, so parts are tested one
      // by one.
      if (!part || !cd_bounds_overlap(part->bounds.min, part->bounds.max, slab.min, slab.max))
        continue;
      // part_trees_ has one entry per possible tree, 128 in all. When it is full, the volume is
      // still built from the trees gathered so far.
      if (count >= road_geo_slots) {
        log_error("build_subsegs field exhausted !");
        exhausted = true;
        break;
      }
      // The part trees use a builder of their own because builder_ is in the middle of collecting
      // this volume's items. A tree the slot already has is returned as it is.
      aabb_node_t* tree = seg.get_part_tree(p, part_builder_);
      if (!tree) continue;
      part_trees_[count] = tree;
      aabb_item_t* item = builder_.add_item();
      // The id is an index into part_trees_, not a feature id; the leaf writer gets that table
      // through part_table.
      item->id = static_cast<uint32_t>(count);
      item->min = tree->box_lo();
      item->max = tree->box_hi();
      item->centre = (item->min + item->max) * 0.5f;
      ++count;
    }
  }
  size_t size = 0;
  void* block = nullptr;
  volume->root = count > 0 ? builder_.build(&size, &block) : nullptr;
  volume->tree_block = block;
  // The first hand-out belongs to the caller, so a new volume starts at 1 and cannot expire before
  // it is released.
  volume->use_count = 1;
  volume->last_use = eng::tmr_read();
  // Slots were taken by now, so their uses are given back before the record goes.
  if (!volume->root) {
    free_volume(volume);
    unlink_volume(volume);
    return nullptr;
  }
  return volume;
}

// Gives back one use per entry, last taken first, and releases a slot when its count reaches 0.
// The volume's tree leads into part trees owned by those slots, so it must not be read from here
// on. The record itself stays on the list until unlink_volume.
void road_geo_t::free_volume(road_query_volume_t* volume) {
  while (volume->ref_count > 0) {
    --volume->ref_count;
    road_subseg_t& seg = slots_[volume->slots[volume->ref_count]];
    if (seg.ref_count > 0 && --seg.ref_count == 0) seg.release(source_);
  }
  if (volume->tree_block) eng::mem_sys_free(volume->tree_block);
  volume->tree_block = nullptr;
  volume->root = nullptr;
}

// A null node means start at the index root. Subtrees outside the slab are pruned, and each
// accepted leaf item adds one slot use to the volume.
void road_geo_t::collect_subsegs(const map_bounds_t& slab, road_query_volume_t* volume,
                                 const aabb_node_t* node) {
  if (!node) node = source_.index_root();
  if (!node || !node->overlaps(slab.min, slab.max)) return;
  if (!node->is_leaf()) {
    collect_subsegs(slab, volume, node->left_child());
    collect_subsegs(slab, volume, node->right_child());
    return;
  }
  const uint32_t* ids = node->leaf_ids();
  for (uint16_t i = 0, n = node->leaf_count(); i < n; ++i) {
    const uint32_t id = ids[i];
    road_subseg_t* taken = nullptr;
    // The id's range tells the kind of item: edges come first, then free items, whose index is the
    // id minus road_key_free_item. Ids from road_key_aux_edge upwards get no slot.
    if (id < road_key_free_item) {
      const map_edge_t* edge = source_.edge(static_cast<int32_t>(id));
      if (!edge || (static_cast<uint32_t>(edge->fields[map_field_flags]) & map_edge_terrain_only))
        continue;
      // The leaf's box can cover several items, so each item's own bounds are tested before a slot
      // is spent on it.
      if (!cd_bounds_overlap(edge->bounds.min, edge->bounds.max, slab.min, slab.max)) continue;
      taken = take_edge_slot(static_cast<int32_t>(id), static_cast<int32_t>(id));
    } else if (id < road_key_aux_edge) {
      const int32_t index = static_cast<int32_t>(id - road_key_free_item);
      const map_free_item_t* item = source_.free_item(index);
      if (!item || !(item->flags & map_free_item_collision)) continue;
      if (!cd_bounds_overlap(item->bounds.min, item->bounds.max, slab.min, slab.max)) continue;
      taken = take_free_item_slot(index, static_cast<int32_t>(id));
    } else {
      continue;
    }
    // Null means that each slot has a use count above 0. The volume keeps what it has collected up
    // to here.
    if (!taken) {
      log_error("No free segment found !");
      for (int32_t s = 0; s < road_geo_slots; ++s) log_error("Seg #%d -> %d", s, slots_[s].key());
      return;
    }
    if (volume->ref_count >= road_geo_slots) {
      // Cannot happen while every key takes its own slot; kept so the array never overflows.
      if (--taken->ref_count == 0) taken->release(source_);
      log_error("query volume holds %d slots already", volume->ref_count);
      return;
    }
    volume->slots[volume->ref_count++] = static_cast<uint8_t>(taken->slot_number());
  }
}

// The slot that holds the key is taken wherever it lies (also when no volume uses it any more);
// only without one is the first unused slot rebuilt, so an item is never built twice.
road_subseg_t* road_geo_t::take_slot(int32_t item, int32_t key, bool free_item) {
  // All slots are searched for the key before any unused one is rebuilt; stopping at the first
  // unused slot could miss the key further on.
  for (road_subseg_t& seg : slots_) {
    if (seg.key() == key) {
      ++seg.ref_count;
      return &seg;
    }
  }
  for (road_subseg_t& seg : slots_) {
    if (seg.ref_count == 0) {
      if (seg.key() != -1) seg.release(source_);
      if (free_item)
        seg.build_free_item(source_, item);
      else
        seg.build_edge(source_, item);
      // The use is counted even when the build failed. Such a slot has key -1 and no parts, adds
      // nothing to the tree, and is given back by free_volume like the others.
      seg.ref_count = 1;
      return &seg;
    }
  }
  return nullptr;
}

road_subseg_t* road_geo_t::take_edge_slot(int32_t edge, int32_t key) {
  return take_slot(edge, key, false);
}

road_subseg_t* road_geo_t::take_free_item_slot(int32_t item, int32_t key) {
  return take_slot(item, key, true);
}

void road_geo_t::expire_volumes() {
  const uint64_t now = eng::tmr_read();
  vdatalist_t::node_t* node = volumes_.head;
  while (node) {
    // The next node is read first because unlink_volume destroys the current one.
    vdatalist_t::node_t* next = node->next;
    auto* volume = static_cast<road_query_volume_t*>(node->data());
    // The comparison is strict: a volume last used at tick 5,000,000 survives tick 6,000,000 and
    // goes at 6,000,001. Volumes still handed out stay whatever their age.
    if (volume->use_count == 0 && volume->last_use + road_geo_expiry < now) {
      free_volume(volume);
      unlink_volume(volume);
    }
    node = next;
  }
}

int32_t road_geo_t::get_owner_key(uint32_t feature_id) const {
  const uint32_t slot = road_feature_slot(feature_id);
  return slot < static_cast<uint32_t>(road_geo_slots) ? slots_[slot].key() : -1;
}

// With resolve set, a parent geometry answers instead. Otherwise the slot number in the id picks
// the slot, and only the fields asked for in flags are filled, apart from the type, which is set
// regardless.
void road_geo_t::get_primitive(cd_primitive_t* pri, bool resolve) {
  if (resolve && parent) {
    parent->get_primitive(pri, resolve);
    return;
  }
  pri->type = cd_pri_triangle;
  const uint32_t slot = road_feature_slot(pri->id);
  const vec_t* v[3] = {};
  int32_t material = -1;
  // The slot number is range-checked first because the id's eight slot bits can name up to 255,
  // beyond the 128 slots.
  if (slot >= static_cast<uint32_t>(road_geo_slots) ||
      !slots_[slot].get_triangle(pri->id, v, &material)) {
    cd_primitive_set_missing(pri);
    return;
  }
  // These are pointers into the slot's vertex data, valid only until the slot is released.
  if (pri->flags & cd_pri_vertices) {
    for (int i = 0; i < 3; ++i) pri->vertices[i] = v[i];
    pri->vertex_count = 3;
  }
  if (pri->flags & cd_pri_material) pri->material = material;
  // The last two corners are passed in swapped order, which turns the normal to the opposite side
  // from the stored winding.
  if (pri->flags & cd_pri_plane) points_compute_equation(pri->plane, *v[0], *v[2], *v[1], 0.0f);
  if (pri->flags & cd_pri_user) pri->user = -1;
  if (pri->flags & cd_pri_bounds) cd_triangle_bounds(*v[0], *v[1], *v[2], pri->min, pri->max);
}

void road_geo_t::apply_rotation(quat_t) {
  log_message("WARNING: road_geo_t collision data rotation not supported");
}

// An id that names no triangle counts as a miss and returns 0. The material is not needed, so null
// is passed for it.
int32_t road_geo_t::intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                                      int32_t) {
  // The standard test on the triangle that get_primitive would give, looked up here.
  const uint32_t slot = road_feature_slot(id);
  const vec_t* v[3] = {};
  if (slot >= static_cast<uint32_t>(road_geo_slots) || !slots_[slot].get_triangle(id, v, nullptr))
    return 0;
  return segment_test_corners(v[0], v[1], v[2], origin, dir, t);
}

void road_geo_t::debug_draw() {
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  for (vdatalist_t::node_t* node = volumes_.head; node; node = node->next) {
    auto* volume = static_cast<road_query_volume_t*>(node->data());
    if (volume->root) cd_geo_draw_tree_box(this, camera, 3000.0f, volume->root, -1, true, true);
  }
}
