// The spatial index of the road map and the controller's per-view update: which edges and aux
// edges hold a slot, which misc items are active, which free items are shown.
#include "road/spatial_index.h"

#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/road.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road_map_t"};

constexpr float index_min_extent = 10000.0f;

// List nodes carry a slot number or a misc item index in their data pointer, so it must never be
// dereferenced. Index 0 becomes a null pointer, which makes null a valid payload here.
// data_as_index reverses the cast.
void* index_as_data(int32_t i) { return reinterpret_cast<void*>(static_cast<intptr_t>(i)); }
int32_t data_as_index(const void* data) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

// The tree builder calls this for a leaf's items, with the map passed as the user pointer. A null
// return means that the builder could not reserve the leaf's memory.
aabb_node_t* index_leaf_writer(const aabb_build_node_t*, void* user, aabb_tree_t* builder) {
  const auto& map = *static_cast<const road_map_t*>(user);
  const uint32_t count = builder->current_count();
  auto* leaf = static_cast<aabb_node_t*>(builder->reserve(aabb_leaf_size(count)));
  if (!leaf) return nullptr;
  leaf->set_children(nullptr, nullptr);
  leaf->clear_bounds();
  const auto count16 = static_cast<uint16_t>(count);
  char* raw = reinterpret_cast<char*>(leaf);
  // The count is copied as raw bytes because it sits behind the node at a fixed offset, and the
  // gap up to the first key is then zeroed.
  std::memcpy(raw + aabb_leaf_count_offset, &count16, sizeof count16);
  std::memset(raw + aabb_leaf_count_offset + sizeof count16, 0,
              aabb_leaf_ids_offset - aabb_leaf_count_offset - sizeof count16);
  uint32_t* keys = leaf->leaf_ids();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t key = builder->current_item(i).id;
    keys[i] = key;
    // The builder's items know only x, y and z, so the five-axis bounds are read back from the map
    // record through the key.
    if (const map_bounds_t* b = road_item_bounds(map, key)) leaf->unite_bounds(b->min, b->max);
  }
  return leaf;
}

// Hands the builder the x, y and z extent only, with the midpoint as centre. The two diagonal axes
// enter the tree later, in index_leaf_writer.
void add_index_item(aabb_tree_t& tree, uint32_t key, const map_bounds_t& b) {
  aabb_item_t* item = tree.add_item();
  item->id = key;
  item->min = vec_t{b.min[map_axis_x], b.min[map_axis_y], b.min[map_axis_z]};
  item->max = vec_t{b.max[map_axis_x], b.max[map_axis_y], b.max[map_axis_z]};
  item->centre = (item->min + item->max) * 0.5f;
}

}  // namespace

// Adds the kind's base to the index, so aux edge 7 becomes 1,000,000,007, while an edge's key is
// its plain index. The sum is unsigned because misc item keys start close to the top of the signed
// range.
uint32_t road_item_key(road_item_kind_t kind, int32_t index) {
  const auto i = static_cast<uint32_t>(index);
  switch (kind) {
    case road_item_kind_t::free_item:
      return road_key_free_item + i;
    case road_item_kind_t::aux_edge:
      return road_key_aux_edge + i;
    case road_item_kind_t::misc_item:
      return road_key_misc_item + i;
    case road_item_kind_t::edge:
      break;
  }
  return i;
}

road_item_ref_t road_item_decode(uint32_t key) {
  // The highest range has to be tested first: 1,000,000,007 also passes the free item test, and
  // only this order decodes it as aux edge 7.
  if (key >= road_key_misc_item)
    return {road_item_kind_t::misc_item, static_cast<int32_t>(key - road_key_misc_item)};
  if (key >= road_key_aux_edge)
    return {road_item_kind_t::aux_edge, static_cast<int32_t>(key - road_key_aux_edge)};
  if (key >= road_key_free_item)
    return {road_item_kind_t::free_item, static_cast<int32_t>(key - road_key_free_item)};
  return {road_item_kind_t::edge, static_cast<int32_t>(key)};
}

bool map_bounds_overlap(const float* a_min, const float* a_max, const float* b_min,
                        const float* b_max) {
  // One separated axis is enough to reject. Touching counts as overlap: [0, 10] and [10, 20] pass,
  // since neither 0 > 20 nor 10 > 10 holds.
  for (int a = 0; a < map_axis_count; ++a)
    if (a_min[a] > b_max[a] || b_min[a] > a_max[a]) return false;
  return true;
}

// The pointer leads into the map's own arrays, so it is good only while those arrays stay where
// they are.
const map_bounds_t* road_item_bounds(const road_map_t& map, uint32_t key) {
  const road_item_ref_t ref = road_item_decode(key);
  switch (ref.kind) {
    case road_item_kind_t::edge:
      return ref.index < map.edges.count ? &map.edges[ref.index].bounds : nullptr;
    case road_item_kind_t::free_item:
      return ref.index < map.free_items.count ? &map.free_items[ref.index].bounds : nullptr;
    case road_item_kind_t::aux_edge:
      return ref.index < map.aux_edges.count ? &map.aux_edges[ref.index].bounds : nullptr;
    case road_item_kind_t::misc_item:
      return ref.index < map.misc_items.count ? &map.misc_items[ref.index].bounds : nullptr;
  }
  return nullptr;
}

// ---- spatial_index_t ---------------------------------------------------------------------------

bool spatial_index_t::build(const road_map_t& map) {
  aabb_tree_t tree(512, 128);
  // The leaf writer reads the map through this pointer while the tree is built, and casts it back
  // to const. The map must not change before tree.build() returns.
  tree.begin(const_cast<road_map_t*>(&map), index_min_extent, 1, index_leaf_writer, nullptr,
             nullptr);
  tree.reserve_items(static_cast<size_t>(map.edges.count) + map.aux_edges.count +
                     map.free_items.count + map.misc_items.count);
  for (int32_t i = 0; i < map.edges.count; ++i)
    add_index_item(tree, road_item_key(road_item_kind_t::edge, i), map.edges[i].bounds);
  for (int32_t i = 0; i < map.aux_edges.count; ++i)
    add_index_item(tree, road_item_key(road_item_kind_t::aux_edge, i), map.aux_edges[i].bounds);
  for (int32_t i = 0; i < map.free_items.count; ++i)
    add_index_item(tree, road_item_key(road_item_kind_t::free_item, i), map.free_items[i].bounds);
  for (int32_t i = 0; i < map.misc_items.count; ++i)
    add_index_item(tree, road_item_key(road_item_kind_t::misc_item, i), map.misc_items[i].bounds);
  const bool any = tree.item_count() > 0;
  size_t size = 0;
  void* block = nullptr;
  // An empty map skips the builder, so its null root counts as success. With items present, a null
  // root is a failure.
  aabb_node_t* root = any ? tree.build(&size, &block) : nullptr;
  // The old tree goes only after the builder has run, but before the result is checked. A failed
  // build therefore leaves the index empty rather than holding the earlier tree.
  release();
  if (any && !root) {
    logger.error("The road map's spatial index could not be built");
    return false;
  }
  root_ = root;
  block_ = block;
  size_ = size;
  return true;
}

void spatial_index_t::release() {
  eng::mem_sys_free(block_);
  block_ = nullptr;
  root_ = nullptr;
  size_ = 0;
}

// ---- the controller's map drawing
// ----------------------------------------------------------------

bool base_ctrl_e::build_spatial_index() { return index.build(map); }

// Picks a slot for a new segment. While the list is shorter than the slot array, its length is the
// next unused slot: with 3 slots the first calls give 0, 1 and 2. After that the least recently
// used node is recycled from the tail. The node is already at the front on return, so a caller
// that cannot use the slot must move it back to the end.
vptrlist_t::node_t* base_ctrl_e::take_slot(road_slot_t* slots, int32_t count, vptrlist_t& lru,
                                           int32_t& slot) {
  slot = -1;
  if (!slots || count < 1) return nullptr;
  vptrlist_t::node_t* node;
  if (lru.count < count) {
    const int32_t fresh = lru.count;
    node = lru.insert_front(index_as_data(fresh));
    if (!node) return nullptr;
    slots[fresh].node = node;
  } else {
    // The list holds at least count nodes here and count is at least 1, so there is a tail.
    node = lru.tail;
    lru.move_to_front(node);
  }
  slot = data_as_index(node->data);
  return node;
}

vptrlist_t::node_t* base_ctrl_e::take_segment_slot(int32_t& slot) {
  return take_slot(visual_slots, visual_slot_count, visual_lru, slot);
}

vptrlist_t::node_t* base_ctrl_e::take_aux_segment_slot(int32_t& slot) {
  return take_slot(aux_slots, aux_slot_count, aux_lru, slot);
}

// Something is hidden when one active cut plane has both of its ends on a known side and neither
// on the camera's side. With camera 0, sides 1 and 1 hide it, sides 0 and 1 cross the plane and
// keep it, and a negative side gives no verdict.
bool base_ctrl_e::hidden_by_cut_planes(const vec_t& a, const vec_t& b) {
  for (vptrlist_t::node_t* n = lists[ctrl_list_cut_planes].head; n; n = n->next) {
    const int32_t i = data_as_index(n->data);
    if (i < 0 || i >= map.misc_items.count) continue;
    const map_misc_item_t& plane = map.misc_items[i];
    const int camera = plane.value[0];
    if (camera != 0 && camera != 1) continue;
    const int sa = cut_plane_side(plane, a);
    const int sb = cut_plane_side(plane, b);
    if (sa >= 0 && sb >= 0 && sa != camera && sb != camera) return true;
  }
  return false;
}

// Activates a misc item that came into view. A set list_node means that it is already listed,
// which makes repeated calls from later passes harmless.
void base_ctrl_e::show_misc_item(int32_t i) {
  map_misc_item_t& m = map.misc_items[i];
  if (m.list_node) return;
  int list = -1;
  switch (m.type) {
    case map_misc_sky_swap:
      list = ctrl_list_sky_swaps;
      break;
    case map_misc_gas_station:
    case map_misc_service:
    case map_misc_truck_stop:
    case map_misc_scales:
    case map_misc_station:
      list = ctrl_list_stations;
      break;
    case map_misc_cut_plane:
      list = ctrl_list_cut_planes;
      // With -1 the camera side is unknown, and hidden_by_cut_planes skips the plane until
      // value[0] becomes 0 or 1.
      m.value[0] = -1;
      break;
    case map_misc_mover:
      activate_mover(m);
      return;
    case map_misc_headquarters:
      if (m.model) place_headquarters(m);
      return;
    case map_misc_no_weather:
      list = ctrl_list_no_weather;
      break;
    default:
      return;
  }
  m.list_node = lists[list].insert(index_as_data(i));
}

void base_ctrl_e::show_aux_edge(int32_t i) {
  map_aux_edge_t& e = map.aux_edges[i];
  const auto node_pos = [&](int k) {
    const int32_t n = e.node[k];
    return n >= 0 && n < map.aux_nodes.count ? map.aux_nodes[n].position : vec_t{};
  };
  const bool valid_slot = e.aux_slot >= 0 && e.aux_slot < aux_slot_count;
  if (hidden_by_cut_planes(node_pos(0), node_pos(1))) {
    // Only the in-use mark goes. The edge keeps its slot number, so it can come back without a
    // rebuild unless the slot has been recycled meanwhile.
    if (valid_slot) aux_slots[e.aux_slot].in_use = false;
    return;
  }
  if (valid_slot) {
    road_slot_t& s = aux_slots[e.aux_slot];
    s.in_use = true;
    if (s.node) aux_lru.move_to_front(s.node);
    return;
  }
  int32_t slot;
  vptrlist_t::node_t* node = take_aux_segment_slot(slot);
  if (!node) return;
  road_slot_t& s = aux_slots[slot];
  // The least recently used slot is still in use, so this edge gets none in this pass. Its node
  // returns to the tail, undoing the move made by take_slot.
  if (s.in_use) {
    aux_lru.move_to_end(node);
    return;
  }
  release_aux_slot(slot);
  // On failure the edge does not record the slot, so a later pass that reaches it tries to build
  // again.
  if (!services()->build_aux_segment(slot, i)) return;
  e.aux_slot = slot;
  s.item = i;
  s.in_use = true;
  s.node = node;
}

void base_ctrl_e::show_edge(int32_t i) {
  map_edge_t& e = map.edges[i];
  const auto node_pos = [&](int k) {
    const int32_t n = e.node[k];
    return n >= 0 && n < map.nodes.count ? map.nodes[n].position : vec_t{};
  };
  const bool valid_slot = e.visual_slot >= 0 && e.visual_slot < visual_slot_count;
  if (hidden_by_cut_planes(node_pos(0), node_pos(1))) {
    // The in_use test makes sure the service hears about a change of state only once, not on each
    // pass.
    if (valid_slot && visual_slots[e.visual_slot].in_use) {
      visual_slots[e.visual_slot].in_use = false;
      services()->set_segment_active(e.visual_slot, false);
    }
    return;
  }
  if (valid_slot) {
    road_slot_t& s = visual_slots[e.visual_slot];
    if (!s.in_use) {
      s.in_use = true;
      services()->set_segment_active(e.visual_slot, true);
    }
    if (s.node) visual_lru.move_to_front(s.node);
    return;
  }
  int32_t slot;
  vptrlist_t::node_t* node = take_segment_slot(slot);
  if (!node) return;
  road_slot_t& s = visual_slots[slot];
  if (s.in_use) {
    visual_lru.move_to_end(node);
    return;
  }
  release_visual_slot(slot);
  // Unlike an aux edge, an edge keeps its slot even when the build fails. The next pass then finds
  // a valid slot and does not repeat the build; s.built records the outcome.
  const bool built = services()->build_segment(slot, i);
  e.visual_slot = slot;
  s.item = i;
  s.in_use = true;
  s.built = built;
  s.node = node;
  if (built && !(static_cast<uint32_t>(e.fields[map_field_flags]) & map_edge_terrain_only))
    segment_built(e, i);
}

void base_ctrl_e::update_leaf_key(uint32_t key, const map_bounds_t& view) {
  // The record's current bounds are tested, since the leaf holds those from the time the index was
  // built.
  const map_bounds_t* bounds = road_item_bounds(map, key);
  if (!bounds || !map_bounds_overlap(*bounds, view)) return;  // a key past the arrays is stale
  const road_item_ref_t ref = road_item_decode(key);
  switch (ref.kind) {
    case road_item_kind_t::misc_item:
      show_misc_item(ref.index);
      break;
    case road_item_kind_t::aux_edge:
      show_aux_edge(ref.index);
      break;
    case road_item_kind_t::edge:
      show_edge(ref.index);
      break;
    case road_item_kind_t::free_item: {
      map_free_item_t& item = map.free_items[ref.index];
      // A free item is tested as a single point, so its position stands for both ends.
      if (hidden_by_cut_planes(item.position, item.position)) {
        if (item.visible) {
          services()->hide_free_item(ref.index);
          item.visible = 0;
        }
      } else if (!item.visible) {
        // An item that still has an instance is only marked visible again, without another call to
        // the service.
        if (!item.instance) services()->show_free_item(ref.index);
        item.visible = 1;
      }
      break;
    }
  }
}

// Returns true when the walk reached a leaf overlapping the view, even if none of its records was
// shown.
bool base_ctrl_e::update_visible_items(const aabb_node_t* node, const map_bounds_t& view) {
  if (!node || !map_bounds_overlap(*node, view)) return false;
  if (!node->is_leaf()) {
    // Both results are stored before they are combined. Writing the calls directly into the ||
    // would skip the right subtree whenever the left one returned true.
    const bool left = update_visible_items(node->left_child(), view);
    const bool right = update_visible_items(node->right_child(), view);
    return left || right;
  }
  const uint32_t* keys = node->leaf_ids();
  for (uint16_t k = 0, n = node->leaf_count(); k < n; ++k) update_leaf_key(keys[k], view);
  return true;
}

void base_ctrl_e::draw_map(const map_bounds_t& view, bool mirror_pass) {
  if (mirror_pass) {
    // The mirror's view shares the main view's slots: nothing leaves them in this pass.
    update_visible_items(index.root(), view);
    // Slots that the mirror walk has just put in use stay so; the next main pass retires those
    // outside its own view.
    for (int32_t i = 0; i < visual_slot_count; ++i) {
      const road_slot_t& s = visual_slots[i];
      if (s.in_use && s.item >= 0 && s.item < map.edges.count &&
          map_bounds_overlap(map.edges[s.item].bounds, view))
        services()->draw_segment(i, view);
    }
    for (int32_t i = 0; i < aux_slot_count; ++i) {
      const road_slot_t& s = aux_slots[i];
      if (s.in_use && s.item >= 0 && s.item < map.aux_edges.count &&
          map_bounds_overlap(map.aux_edges[s.item].bounds, view))
        services()->draw_aux_segment(i, view);
    }
    return;
  }

  if (server && server->loaded()) services()->expire_free_items(view);

  // Misc items that left the view are dropped before the walk, so a departed cut plane no longer
  // hides anything in this pass. The next pointer is read first because the current node may be
  // removed.
  for (vptrlist_t& list : lists) {
    vptrlist_t::node_t* next = nullptr;
    for (vptrlist_t::node_t* n = list.head; n; n = next) {
      next = n->next;
      const int32_t i = data_as_index(n->data);
      if (i < 0 || i >= map.misc_items.count) {
        list.remove_node(n);
        continue;
      }
      map_misc_item_t& m = map.misc_items[i];
      if (map_bounds_overlap(m.bounds, view)) continue;
      if (m.type == map_misc_mover && m.instance) {
        services()->remove_mover(m.instance);
        m.instance = nullptr;
      }
      list.remove_node(n);
      // Clearing list_node lets show_misc_item activate the item again when it returns to the
      // view.
      m.list_node = nullptr;
    }
  }

  // The walk has to precede the slot loops: it marks the slots of visible edges as in use, and the
  // loops draw only those.
  update_visible_items(index.root(), view);

  for (int32_t i = 0; i < visual_slot_count; ++i) {
    road_slot_t& s = visual_slots[i];
    if (!s.in_use) continue;
    if (s.item >= 0 && s.item < map.edges.count &&
        map_bounds_overlap(map.edges[s.item].bounds, view)) {
      services()->draw_segment(i, view);
    } else {
      // Leaving the view frees the slot for recycling but keeps its item and its segment, so an
      // edge that returns soon is switched on again instead of rebuilt.
      s.in_use = false;
      services()->set_segment_active(i, false);
    }
  }
  // Aux slots are retired in the same way, but there is no service call to switch them off;
  // clearing in_use is enough to stop the drawing.
  for (int32_t i = 0; i < aux_slot_count; ++i) {
    road_slot_t& s = aux_slots[i];
    if (!s.in_use) continue;
    if (s.item >= 0 && s.item < map.aux_edges.count &&
        map_bounds_overlap(map.aux_edges[s.item].bounds, view))
      services()->draw_aux_segment(i, view);
    else
      s.in_use = false;
  }
}
