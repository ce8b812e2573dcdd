// base_ctrl_e: construction, levels, map records, map file hooks and mover animation. Map drawing
// and the spatial index are in road/spatial_index.cpp.
#include "road/base_ctrl.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "frame/client_proc.h"
#include "road/collision/terrain_noise.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"base_ctrl_e"};

// Compared with a squared length, which saves the square root: nodes merge when closer than about
// 0.316 cm. The test is strict, so a point exactly at that distance gets a node of its own.
constexpr float close_node_sq = 0.1f;
// Low 28 bits of a mover's state; the top four hold the segment. The value is a position in
// millionths of the segment while moving and milliseconds left while waiting. The longest delay,
// 32,767 s, is under 32.8 million ms and fits.
constexpr uint32_t mover_value_mask = 0x0FFFFFFFu;
// Slightly under 1000, so whole seconds truncate to one millisecond less: a delay of 2 s is stored
// as 1999.
constexpr float ms_per_second = 999.99994f;  // float bits 0x4479FFFF

// Stands in for services nobody supplied: each missing service says so once. The controllers
// install theirs (road/render/slot_services.h) at their first init level.
class missing_services_t final : public road_view_services_t {
 public:
  bool build_segment(int32_t, int32_t) override { return missing(0, "build_segment"), false; }
  void release_segment(int32_t) override { missing(1, "release_segment"); }
  void set_segment_active(int32_t, bool) override { missing(2, "set_segment_active"); }
  void draw_segment(int32_t, const map_bounds_t&) override { missing(3, "draw_segment"); }
  bool build_aux_segment(int32_t, int32_t) override {
    return missing(4, "build_aux_segment"), false;
  }
  void release_aux_segment(int32_t) override { missing(5, "release_aux_segment"); }
  void draw_aux_segment(int32_t, const map_bounds_t&) override { missing(6, "draw_aux_segment"); }
  void advance_models(float) override { missing(7, "advance_models"); }
  void clear_instances() override { missing(8, "clear_instances"); }
  void expire_free_items(const map_bounds_t&) override { missing(9, "expire_free_items"); }
  void show_free_item(int32_t) override { missing(10, "show_free_item"); }
  void hide_free_item(int32_t) override { missing(11, "hide_free_item"); }
  // The null leaves the mover without an instance, so animate_movers asks again on each moving
  // frame; the bit in said_ keeps that from filling the log.
  void* add_mover(int32_t, int32_t) override { return missing(12, "add_mover"), nullptr; }
  void remove_mover(void*) override { missing(13, "remove_mover"); }
  void set_mover_rotation(void*, const quat_t&) override { missing(14, "set_mover_rotation"); }
  void set_mover_position(void*, const vec_t&) override { missing(15, "set_mover_position"); }

 private:
  // Each service owns one bit of said_, so the numbers passed in must be distinct and below 32.
  // add_mover, number 12, sets 0x1000.
  void missing(int which, const char* name) {
    if (said_ & (1u << which)) return;
    said_ |= 1u << which;
    logger.warning("Road view service %s is not available; nothing is built or drawn for it", name);
  }
  uint32_t said_ = 0;
};

// Linear search in which the first node close enough wins, so the cost of an add grows with the
// map. Returns -1 when the array cannot grow.
template <class Node>
int32_t add_close_node(map_array_t<Node, true>& nodes, const vec_t& position) {
  for (int32_t i = 0; i < nodes.count; ++i) {
    const vec_t d = nodes[i].position - position;
    if (d.x * d.x + d.y * d.y + d.z * d.z < close_node_sq) return i;
  }
  const int32_t index = nodes.append(map_node_step);
  if (index < 0) return -1;
  Node node{};  // links -1, kinds road, flags 0, name -1, direction zero
  node.position = position;
  nodes[index] = node;
  return index;
}

// Rotation that points along the direction, or against it when reversed. The length need not be 1;
// a direction of almost no length gives the identity instead of a division by zero.
quat_t facing(vec_t direction, bool reversed) {
  quat_t q = quat_t::identity();
  const float len =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (len <= 1e-6f) return q;
  // One factor both normalises and turns round: (0, 0, -200) reversed is multiplied by -1/200 and
  // becomes (0, 0, 1).
  direction = direction * ((reversed ? -1.0f : 1.0f) / len);
  q.set_cartes(direction);
  return q;
}

// Converting a float outside the target range is undefined in C++, so both ends are clamped first.
// The negated comparison also sends NaN to 0, and 4294967040 is the largest float below 2^32.
uint32_t truncate_to_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

// A refused allocation leaves pools_ null here; init reports it at level -10, where a failure can
// be returned.
base_ctrl_e::base_ctrl_e() : pools_(new (std::nothrow) pools_t) {}

base_ctrl_e::~base_ctrl_e() {
  // The lists give their nodes back before the pool that holds them goes.
  for (vptrlist_t& list : lists) list.clear();
  visual_lru.clear();
  aux_lru.clear();
  road_map_free(map);
  eng::mem_sys_free(semaphore_table);
  semaphore_table = nullptr;
  // The flag says whether a release is still owed. destroy(0) resets it, so the noise is not
  // released a second time here.
  if (noise_acquired_) terrain_noise_release();
  eng::mem_sys_free(visual_slots);
  eng::mem_sys_free(aux_slots);
  delete server;
  delete pools_;
  delete missing_services_;
}

road_view_services_t* base_ctrl_e::services() {
  if (services_) return services_;
  if (!missing_services_) missing_services_ = new (std::nothrow) missing_services_t;
  static missing_services_t last_resort;  // only when even that allocation failed
  return missing_services_ ? missing_services_ : &last_resort;
}

// Both new arrays are obtained before anything old is touched, so a refusal leaves the present
// slots and counts working.
bool base_ctrl_e::set_slot_counts(int32_t visual, int32_t aux) {
  if (visual < 1 || aux < 1) {
    logger.error("Controller slot counts %d and %d must both be at least 1", visual, aux);
    return false;
  }
  auto* v = static_cast<road_slot_t*>(eng::mem_sys_alloc(sizeof(road_slot_t) * visual));
  auto* a = static_cast<road_slot_t*>(eng::mem_sys_alloc(sizeof(road_slot_t) * aux));
  if (!v || !a) {
    logger.error("No memory for %d render slots and %d aux slots", visual, aux);
    eng::mem_sys_free(v);
    eng::mem_sys_free(a);
    return false;
  }
  // Must run while the old arrays and counts are in place, since it walks them to detach edges
  // from their slots. The LRU lists are emptied too, because their elements are indices into the
  // old arrays.
  release_all_slots();
  visual_lru.clear();
  aux_lru.clear();
  eng::mem_sys_free(visual_slots);
  eng::mem_sys_free(aux_slots);
  // The storage is raw, so each slot is constructed in place. The item must start at -1, because 0
  // is a valid edge index.
  for (int32_t i = 0; i < visual; ++i) new (&v[i]) road_slot_t{};
  for (int32_t i = 0; i < aux; ++i) new (&a[i]) road_slot_t{};
  visual_slots = v;
  aux_slots = a;
  visual_slot_count = visual;
  aux_slot_count = aux;
  return true;
}

// The chain runs -10, 0, 10 and then the base class's levels. It is built from the back because
// each entry points to the next one, and the statics are shared by all objects.
const level_list_t* base_ctrl_e::get_init_list() {
  static const level_list_t ten{10, entity_t::get_init_list()};
  static const level_list_t zero{0, &ten};
  static const level_list_t minus_ten{-10, &zero};
  return &minus_ten;
}

// There is no level -10 here: the pools set up at that level live until the destructor, after the
// lists that use them are cleared.
const level_list_t* base_ctrl_e::get_destroy_list() {
  static const level_list_t ten{10, entity_t::get_destroy_list()};
  static const level_list_t zero{0, &ten};
  return &zero;
}

// The base goes first and its nonzero result stops the level. Level -10 prepares pools and map
// arrays; level 0 takes the terrain noise and loads the server.
int base_ctrl_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0) return result;
  if (level == -10) {
    if (!pools_) {
      logger.error("No memory for the controller's pools");
      return -1;
    }
    if (!road_map_init_arrays(map)) return -1;
    pools_->mesh.set_pars(65536, 16);
    pools_->small.set_pars(4096, 16);
    // One pool serves the misc lists and both LRU lists. It must be sized and attached before the
    // first insertion.
    pools_->list_nodes.set_pars(sizeof(vptrlist_t::node_t), 32);
    for (vptrlist_t& list : lists) list.set_pool(&pools_->list_nodes);
    visual_lru.set_pool(&pools_->list_nodes);
    aux_lru.set_pool(&pools_->list_nodes);
  } else if (level == 0) {
    // The result is kept rather than turned into an init error; it decides whether a release is
    // due later. The guard avoids a second acquire when one is already held.
    if (!noise_acquired_) noise_acquired_ = terrain_noise_acquire();
    if (server && !server->loaded()) {
      server->load();
      server->set_light_process(process, model_light_callback);
    }
  }
  return 0;
}

void base_ctrl_e::destroy(int level) {
  if (level == 0) {
    // Comes before the server is unloaded and the map freed, because releasing a slot calls the
    // services and writes to the edge that held it.
    release_all_slots();
    visual_lru.clear();
    aux_lru.clear();
    if (server) {
      server->clear_light_process();
      server->unload();
    }
    road_map_free(map);
    empty_misc_lists();
    eng::mem_sys_free(semaphore_table);
    semaphore_table = nullptr;
    if (noise_acquired_) terrain_noise_release();
    noise_acquired_ = false;
  } else if (level == 10) {
    index.release();
    eng::mem_sys_free(visual_slots);
    eng::mem_sys_free(aux_slots);
    // Clearing pointers and counts lets the destructor run afterwards without freeing the arrays
    // twice, and makes release_all_slots loop over nothing.
    visual_slots = aux_slots = nullptr;
    visual_slot_count = aux_slot_count = 0;
    delete server;
    server = nullptr;
  }
  // The base is torn down last, the reverse of the order in init.
  entity_t::destroy(level);
}

void base_ctrl_e::mem_move(ptrdiff_t delta) {
  // The pools live outside the object, so the lists' pool references stay valid.
  entity_t::mem_move(delta);
}

void base_ctrl_e::handler() {
  entity_t::handler();
  // Without a process the time step is 0: movers are still placed, but they do not advance.
  const float dt = process ? static_cast<float>(process->frame_time) : 0.0f;
  if (server && server->loaded()) services()->advance_models(dt);
  animate_movers(dt);
}

// ---- hooks -------------------------------------------------------------------------------------

int base_ctrl_e::load_map(const char* path, const vec_t* offset) {
  const int n = road_map_load_file(path, offset, map);
  // A failed load leaves the existing index alone. The outcome of the index build does not affect
  // the returned byte count.
  if (n >= 0) build_spatial_index();
  return n;
}

int base_ctrl_e::save_map(const char* path) { return road_map_save_file(path, map); }

void base_ctrl_e::segment_built(map_edge_t&, int32_t) {}
void base_ctrl_e::segment_released(map_edge_t&, int32_t) {}
int32_t base_ctrl_e::add_sign(map_edge_t&) { return -1; }
void base_ctrl_e::remove_sign(map_edge_t&, int32_t) {}
int32_t base_ctrl_e::add_city_block(map_edge_t&, uint8_t) { return -1; }
void base_ctrl_e::remove_city_block(map_edge_t&, uint8_t) {}
void base_ctrl_e::dock_built(map_edge_t&) {}
void base_ctrl_e::dock_released(map_edge_t&) {}

void base_ctrl_e::get_start_pose(vec_t& position, quat_t& rotation) {
  position = map.start;
  quat_set_axis_angle(rotation, vec_t{0.0f, 1.0f, 0.0f}, 0.0f);
}

void base_ctrl_e::get_camera_pos(vec_t& position) { position = camera_pos; }

void base_ctrl_e::sign_placed(seg_sign_instance_t& instance) {
  instance.flags &= static_cast<uint8_t>(~sign_flag_attached);
  instance.body = nullptr;
}

void base_ctrl_e::sign_released(seg_sign_instance_t& instance) {
  if (!instance.body) return;
  instance.flags &= static_cast<uint8_t>(~sign_flag_attached);
  instance.body = nullptr;
}

void* model_light_callback(void* process, qsm_t*) {
  if (!process) return nullptr;
  // The void pointer must have been made from an entity_proc_t pointer, or this cast is invalid.
  // The dynamic cast then turns every process that is not a client process into a null result.
  auto* client = dynamic_cast<client_proc_t*>(static_cast<entity_proc_t*>(process));
  return client ? client->get_lights() : nullptr;
}
int32_t base_ctrl_e::get_geo_owner(int32_t) { return -1; }
bool base_ctrl_e::get_ground_point(const vec_t&, vec_t&) { return false; }
cd_geo_t* base_ctrl_e::get_road_geo() { return nullptr; }
void base_ctrl_e::place_headquarters(map_misc_item_t&) {}
void base_ctrl_e::clear_headquarters() {}

void base_ctrl_e::activate_mover(map_misc_item_t& item) {
  // The index comes from the item's address, so the caller must pass the element of map.misc_items
  // itself, not a copy.
  const int32_t i = static_cast<int32_t>(&item - map.misc_items.data);
  if (i < 0 || i >= map.misc_items.count) {
    logger.error("Mover to activate is not a misc item of the map");
    return;
  }
  // The list carries the index inside the pointer value, which stays valid if the array is moved.
  // Item 0 is therefore stored as a null pointer and is still a proper element.
  item.list_node =
      lists[ctrl_list_movers].insert(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  item.instance = nullptr;
}

const seg_prefab_def_t* base_ctrl_e::get_edge_def(const map_edge_t& edge, int) {
  if (!server || !server->loaded()) return nullptr;
  const seg_prefab_def_t* table = nullptr;
  int32_t count = 0;
  switch (edge.kind) {
    case map_edge_fork:
      table = server->forks, count = server->fork_count;
      break;
    case map_edge_cross:
      table = server->crosses, count = server->cross_count;
      break;
    case map_edge_prefab:
      table = server->prefabs, count = server->prefab_count;
      break;
    default:
      return nullptr;
  }
  // A model outside the table is logged, -1 included, whereas an edge of another kind gets null
  // quietly.
  if (edge.model < 0 || edge.model >= count) {
    logger.error("Junction edge of kind %d names template %d of %d", edge.kind, edge.model, count);
    return nullptr;
  }
  return &table[edge.model];
}

const seg_road_def_t* base_ctrl_e::get_road_def(const map_edge_t* edge) const {
  // A null edge is allowed and gives null without a log line, as does a server that is not loaded.
  if (!edge || !server || !server->loaded()) return nullptr;
  const seg_road_def_t* table = nullptr;
  int32_t count = 0;
  if (edge->kind == map_edge_road) {
    table = server->roads, count = server->road_count;
  } else if (edge->kind == map_edge_city_road) {
    table = server->city_roads, count = server->city_road_count;
  } else {
    return nullptr;
  }
  if (edge->model < 0 || edge->model >= count) {
    logger.error("Road edge of kind %d names template %d of %d", edge->kind, edge->model, count);
    return nullptr;
  }
  return &table[edge->model];
}

// ---- records -----------------------------------------------------------------------------------

int32_t base_ctrl_e::add_node(const vec_t& position) { return add_close_node(map.nodes, position); }
int32_t base_ctrl_e::add_aux_node(const vec_t& position) {
  return add_close_node(map.aux_nodes, position);
}
int32_t base_ctrl_e::new_edge() { return map.edges.append(map_edge_step); }
int32_t base_ctrl_e::new_aux_edge() { return map.aux_edges.append(map_edge_step); }
int32_t base_ctrl_e::new_sign() { return map.signs.append(map_item_step); }
int32_t base_ctrl_e::new_city_block() { return map.city_blocks.append(map_item_step); }
int32_t base_ctrl_e::new_free_item() { return map.free_items.append(map_item_step); }
int32_t base_ctrl_e::new_misc_item() { return map.misc_items.append(map_item_step); }

int32_t base_ctrl_e::new_stamp_group() {
  auto& stamps = map.stamps;
  // Room for all four is secured first, so a group cannot end up half made. With 6 records and a
  // capacity of 8, 10 are needed and the array grows before the first push.
  if (stamps.count + 4 > stamps.capacity && !stamps.reserve(stamps.capacity + map_stamp_step))
    return -1;
  const int32_t first = stamps.count;
  for (int i = 0; i < 4; ++i) stamps.push();
  return first;
}

// ---- clearing ----------------------------------------------------------------------------------

void base_ctrl_e::release_visual_slot(int32_t slot) {
  // The slot's LRU node is left in place, so the slot can be taken again. Releasing an empty slot
  // just resets its fields.
  road_slot_t& s = visual_slots[slot];
  if (s.item >= 0) {
    services()->release_segment(slot);
    if (s.item < map.edges.count) {
      map_edge_t& edge = map.edges[s.item];
      edge.visual_slot = -1;
      // segment_released is held back for a failed build and for terrain-only edges. It runs after
      // the edge has lost its slot, but the slot still names the edge.
      if (s.built && !(static_cast<uint32_t>(edge.fields[map_field_flags]) & map_edge_terrain_only))
        segment_released(edge, s.item);
    }
  }
  s.item = -1;
  s.in_use = false;
  s.built = false;
}

void base_ctrl_e::release_aux_slot(int32_t slot) {
  road_slot_t& s = aux_slots[slot];
  if (s.item >= 0) {
    services()->release_aux_segment(slot);
    // No built flag is consulted here, since a failed aux build leaves the aux edge without the
    // slot.
    if (s.item < map.aux_edges.count) map.aux_edges[s.item].aux_slot = -1;
  }
  s.item = -1;
  s.in_use = false;
}

void base_ctrl_e::release_all_slots() {
  for (int32_t i = 0; i < visual_slot_count; ++i) release_visual_slot(i);
  for (int32_t i = 0; i < aux_slot_count; ++i) release_aux_slot(i);
}

void base_ctrl_e::empty_misc_lists() {
  for (vptrlist_t& list : lists) {
    // The items' back pointers are cleared before the list is, because clearing gives the nodes
    // back to the pool and would leave them dangling. Indices beyond the current items are
    // skipped.
    for (vptrlist_t::node_t* n = list.head; n; n = n->next) {
      const auto i = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
      if (i >= 0 && i < map.misc_items.count) map.misc_items[i].list_node = nullptr;
    }
    list.clear();
  }
}

void base_ctrl_e::clear_map() {
  // Slots and lists go before the records, as both steps look up edges and items in the map.
  release_all_slots();
  empty_misc_lists();
  road_map_clear(map);
  eng::mem_sys_free(semaphore_table);
  semaphore_table = nullptr;
  if (server && server->loaded()) services()->clear_instances();
}

// ---- movers ------------------------------------------------------------------------------------

void base_ctrl_e::animate_movers(float dt) {
  for (vptrlist_t::node_t* n = lists[ctrl_list_movers].head; n; n = n->next) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (index < 0 || index >= map.misc_items.count) continue;
    map_misc_item_t& m = map.misc_items[index];
    uint32_t f = m.flags;
    const int32_t count = static_cast<int32_t>(f & map_mover_segments_mask);
    if (count == 0) continue;  // a mover without a segment stays where it is
    // Four bits can name segments 0 to 15; one past the mover's count restarts at 0. Segment l
    // runs from point l to point l + 1, so a mover has one more point than segments.
    int32_t l = static_cast<int32_t>(m.state >> 28);
    if (l >= count) l = 0;
    uint32_t v = m.state & mover_value_mask;
    // The speed word holds whole seconds of delay in bits 16 to 30 and the speed in the low 16
    // bits: 0x000301F4 is a delay of 3 s and a speed of 500.
    const uint32_t delay = m.speed >> 16 & 0x7FFFu;
    const float speed = static_cast<float>(m.speed & 0xFFFFu);
    const bool follow = f & map_mover_follow;
    const bool curve = f & map_mover_use_curve;

    if (f & map_mover_waiting) {
      // While waiting, the value is milliseconds: 1999 with a step of 0.5 s leaves about 1.499 s.
      // The early continue means that no instance is created or moved during the wait.
      const float remaining = static_cast<float>(v) * 0.001f - dt;
      if (remaining > 0.0f) {
        m.state = static_cast<uint32_t>(l) << 28 |
                  (truncate_to_u32(remaining * ms_per_second) & mover_value_mask);
        continue;
      }
      f &= ~map_mover_waiting;
      // The value was a countdown, so the position must be set afresh: the far end of the segment
      // when about to go backwards, else its start.
      v = (f & map_mover_backwards) ? 1000000u : 0u;
    }
    float p = static_cast<float>(v) * 1e-6f;

    // Created on the first moving frame and retried while none can be had; the position advances
    // meanwhile.
    if (!m.instance) {
      m.instance = services()->add_mover(m.model, m.look);
      const quat_t q = follow ? facing(m.point[l + 1] - m.point[l], f & map_mover_backwards)
                              : quat_t::identity();
      if (m.instance) services()->set_mover_rotation(m.instance, q);
    }

    const float value = static_cast<float>(m.value[l]);
    float rate = 0.0f;
    // On a curve the segment's value acts as a length: speed 500 over 2000 gives 0.25 of the
    // segment per second. On a straight one it is the rate itself in millionths, so 250000 gives
    // the same. A curve value of 0 stands still rather than dividing by zero.
    if (curve)
      rate = value > 0.0f ? speed / value : 0.0f;
    else
      rate = value * 1e-6f;

    bool waiting = false;
    bool changed = false;
    // Stores the segment as it is at the call, so l must be final by then. Setting waiting keeps
    // the end of the loop from overwriting the countdown with a position. Without a delay the
    // mover goes straight on.
    auto start_wait = [&] {
      if (delay == 0) return;
      f |= map_mover_waiting;
      m.state = static_cast<uint32_t>(l) << 28 |
                (truncate_to_u32(delay * ms_per_second) & mover_value_mask);
      waiting = true;
    };
    if (f & map_mover_backwards) {
      p -= dt * rate;
      if (p < 0.0f) {
        if (l > 0) {
          // The overshoot carries into the previous segment: -0.1 becomes 0.9. At the start of the
          // path there is nothing before it, so the overshoot is dropped and the mover turns
          // forward.
          p += 1.0f;
          --l;
          changed = true;
        } else {
          f &= ~map_mover_backwards;
          p = 0.0f;
          l = 0;
          start_wait();
        }
      }
    } else {
      p += dt * rate;
      if (p > 1.0f) {
        // The excess carries on: 0.95 plus a step of 0.1 gives 0.05 in the next segment. Exactly
        // 1.0 still belongs to this one.
        p -= 1.0f;
        ++l;
        changed = true;
        if (l >= count) {
          l = 0;
          // Past the last segment a bouncing mover stays on it at its far end and turns back; any
          // other starts again at segment 0 and keeps the carried fraction.
          if (f & map_mover_bounce) {
            f |= map_mover_backwards;
            p = 1.0f;
            l = count - 1;
          }
          start_wait();
        }
      }
    }
    // A straight segment has one direction, so the rotation is set only on entering it. Curves are
    // turned each moving frame below.
    if (changed && follow && !curve && m.instance)
      services()->set_mover_rotation(m.instance,
                                     facing(m.point[l + 1] - m.point[l], f & map_mover_backwards));

    vec_t position;
    if (curve) {
      // Both end vectors are scaled by a third of this segment's value: with 3000, a vector of
      // length 1 becomes 1000 long.
      const float scale = static_cast<float>(m.value[l]) * 0.33333334f;
      vec_t tangent;
      smooth_curve(m.point[l], m.vector[l] * scale, m.point[l + 1], m.vector[l + 1] * scale, p,
                   position, tangent);
      if (follow && m.instance)
        services()->set_mover_rotation(m.instance, facing(tangent, f & map_mover_backwards));
    } else {
      position = m.point[l] + (m.point[l + 1] - m.point[l]) * p;
    }
    if (m.instance) services()->set_mover_position(m.instance, position);

    // Flags go back for every mover that got past the wait check, since the waiting and backwards
    // bits may both have changed.
    m.flags = f;
    if (!waiting)
      m.state =
          static_cast<uint32_t>(l) << 28 | (truncate_to_u32(p * 1000000.0f) & mover_value_mask);
  }
}

int cut_plane_side(const map_misc_item_t& plane, const vec_t& point) {
  auto line = [&](int k) {
    return point.x * plane.vector[k].x + point.z * plane.vector[k].y + plane.vector[k].z;
  };
  // Points on a boundary count as inside. The negated form also puts a NaN result outside the
  // band.
  if (!(line(1) >= 0.0f && line(2) >= 0.0f)) return -1;
  return line(0) >= 0.0f ? 1 : 0;
}
