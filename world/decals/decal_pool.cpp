// The decal pool: one decal entity per script and world process, pieces counted per type class.
#include "world/decals/decal_pool.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "frame/frame.h"
#include "frame/services/decal_pool.h"
#include "frame/world_proc.h"
#include "world/decals/decal.h"

namespace {
// Finds or spawns the decal entity for a script and world process, makes room in its type class,
// and has it place a piece. decal_pool_spawn traces the ray and hands one hit, or one per geometry
// in a box, to decal_pool_place, which does the rest. All functions share one static state, built
// by the first decal_pool_init and torn down by the matching last release. Class lists hold an
// entry per counted piece, so the same item may stand in a list many times.
constexpr eng::log_t logger{"decals"};

// One slot for every value of a uint8_t, so a decal class needs no range check as an index.
constexpr int class_count = 256;
constexpr uint8_t last_limited_class = 254;  // class 255 keeps the limit 0
constexpr int node_block_count = 16;

struct pool_state_t {
  int32_t references = 0;
  vptrhash_t* names = nullptr;
  vptrlist_t* classes[class_count] = {};
  uint32_t limits[class_count] = {};
};

pool_state_t& pool() {
  static pool_state_t state;
  return state;
}

// Nodes of the class lists and of the box queries' geometry lists, for the whole module. The
// records of 32-bit builds are 12 bytes; here they are the host list's node size.
bmem_manager& node_manager() {
  static bmem_manager manager;
  return manager;
}

// Process 3 and script "a/b" give "3|a/b", so the same script has a separate decal in each
// process. The longest int, 11 characters, fits the buffer with the bar and the terminator.
std::string key_of(const world_proc_t* process, const char* script) {
  char id[16];
  std::snprintf(id, sizeof id, "%d|", static_cast<int>(process->get_id()));
  return std::string(id) + (script ? script : "");
}

// The decal of an item, acquired; pair with citem_release(item) when not null.
decal_generic_e* acquire_decal(c_item_t* item) {
  if (!item) return nullptr;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  auto* decal = dynamic_cast<decal_generic_e*>(entity);
  // The caller sees null and will not release, so an entity of another kind is given back here.
  if (entity && !decal) citem_release(item);
  return decal;
}

vptrlist_t* class_list(uint8_t decal_class) {
  pool_state_t& p = pool();
  // A reference to the slot, so the list made below is stored in the pool state itself.
  vptrlist_t*& list = p.classes[decal_class];
  if (!list) {
    void* memory = eng::mem_sys_alloc(sizeof(vptrlist_t));
    if (!memory) {
      logger.error("no memory for the list of decal class %d", decal_class);
      return nullptr;
    }
    list = new (memory) vptrlist_t(&node_manager());
  }
  return list;
}

// Mirrors the placement new in class_list: destructor first, then the engine's free. The null
// slots let class_list build new lists after a restart.
void free_class_lists() {
  pool_state_t& p = pool();
  for (vptrlist_t*& list : p.classes) {
    if (!list) continue;
    list->~vptrlist_t();
    eng::mem_sys_free(list);
    list = nullptr;
  }
}

// Drops the oldest entries of the class while it is at or above its limit. A decal that refuses
// (all its pieces kept) goes to the end; the trim stops when the first entry it took comes round.
void trim_class(uint8_t decal_class) {
  pool_state_t& p = pool();
  vptrlist_t* list = p.classes[decal_class];
  if (!list) return;
  const void* first = nullptr;
  // At the limit counts as full, which leaves room for the piece about to be placed: with limit 3
  // and 3 entries one goes, and the placement brings the count back to 3. A limit of 0 is reached
  // by any entry.
  while (list->count != 0 && static_cast<uint32_t>(list->count) >= p.limits[decal_class]) {
    vptrlist_t::node_t* oldest = list->head;
    c_item_t* item = static_cast<c_item_t*>(oldest->data);
    if (item == first) break;
    if (!first) first = item;
    // Taken out before the decal is asked, because dropping its last piece may start fade_out,
    // which removes the item's remaining entries from these same lists.
    list->remove_node(oldest);
    bool dropped = false;
    if (decal_generic_e* decal = acquire_decal(item)) {
      dropped = decal->drop_pieces(1);
      citem_release(item);
    }
    if (!dropped) list->insert(item);
  }
}

// The item's name-table index, or -1.
int table_index_of(const c_item_t* item) {
  const vptrhash_t* names = pool().names;
  if (!names || !item) return -1;
  for (int i = 0; i < names->count(); ++i)
    if (names->value_at(i) == item) return i;
  return -1;
}

}  // namespace

void decal_pool_init(int32_t limit) {
  pool_state_t& p = pool();
  // Only the first reference builds the pool and sets the limits; the limit passed by a later call
  // is ignored.
  if (p.references++ > 0) return;
  node_manager().set_pars(sizeof(vptrlist_t::node_t), node_block_count);
  void* memory = eng::mem_sys_alloc(sizeof(vptrhash_t));
  p.names = memory ? new (memory) vptrhash_t : nullptr;
  if (!p.names) logger.error("no memory for the decal name table");
  // A limit of zero or less, such as the -1 the decals pass, becomes 0.
  for (int c = 0; c <= last_limited_class; ++c)
    decal_pool_set_limit(static_cast<uint8_t>(c), limit > 0 ? static_cast<uint32_t>(limit) : 0u);
  p.limits[class_count - 1] = 0;
}

void decal_pool_release() {
  pool_state_t& p = pool();
  if (p.references <= 0) {
    logger.error("the decal pool was released more often than started");
    return;
  }
  if (--p.references > 0) return;
  // The fade comes before the tables go, since fade_out takes entries out of the class lists and
  // the walk reads the name table.
  decal_pool_fade_all();
  free_class_lists();
  if (p.names) {
    // Every decal leaves the table when it is destroyed; one still named here lost its way.
    for (int i = 0; i < p.names->count(); ++i)
      eng::ci_dec_refs(static_cast<c_item_t*>(p.names->value_at(i)));
    p.names->~vptrhash_t();
    eng::mem_sys_free(p.names);
    p.names = nullptr;
  }
}

void decal_pool_set_limit(uint8_t decal_class, uint32_t limit) {
  pool_state_t& p = pool();
  if (p.classes[decal_class]) trim_class(decal_class);
  p.limits[decal_class] = limit;
}

c_item_t* decal_pool_spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                           const phys_collide_cb_t* collide, const char* script,
                           const decal_spawn_t* params, uint8_t keep, float size) {
  if (!process) return nullptr;
  const cd_hit_t* traced = phys_trace_ray(&process->physics, from, to, collide, nullptr, 0, 0);
  if (!traced) return nullptr;
  cd_hit_t hit = *traced;  // the ray's list is emptied by the next query
  // Written as a negation so that zero, negative and NaN sizes all take the single placement.
  if (!(size > 0.0f)) return decal_pool_place(process, hit, script, params, keep);

  // The ids describe what the ray met and would not fit the other geometries found by the box.
  hit.mover_id = hit.hit_id = 0xFFFFFFFFu;
  vptrlist_t found(&node_manager());
  // The box reaches size to either side: 5 around x = 10 covers 5 to 15.
  const vec_t reach{size, size, size};
  phys_query_box(&process->physics, hit.point - reach, hit.point + reach, &found, collide);
  c_item_t* result = nullptr;
  for (vptrlist_t::node_t* node = found.head; node; node = node->next) {
    hit.geo = static_cast<cd_geo_t*>(node->data);
    // The answer of the last geometry is the one returned.
    result = decal_pool_place(process, hit, script, params, keep);
  }
  found.clear();
  return result;
}

c_item_t* decal_pool_place(world_proc_t* process, const cd_hit_t& hit, const char* script,
                           const decal_spawn_t* params, uint8_t keep) {
  pool_state_t& p = pool();
  if (!process || !p.names) return nullptr;
  const std::string key = key_of(process, script);
  auto* item = static_cast<c_item_t*>(p.names->find(key.c_str()));
  if (!item) {
    c_item_t* block = process->spawn_entity(script);
    if (!block || !process->init_eblock(block)) {
      logger.error("decal %s cannot be spawned", script ? script : "");
      return nullptr;
    }
    item = eblock_entity(block, 0);
    decal_generic_e* decal = acquire_decal(item);
    if (!decal) {
      logger.error("%s makes no decal", script ? script : "");
      // A script that spawns something other than a decal must not leave its block behind.
      process->destroy_eblock(block);
      return nullptr;
    }
    decal->set_script_name(script);
    citem_release(item);
    // The name table's own reference, given back by decal_pool_remove.
    eng::ci_inc_refs(item);
    p.names->insert(key.c_str(), item);
  }

  decal_generic_e* decal = acquire_decal(item);
  if (!decal) return nullptr;
  const uint8_t decal_class = decal->decal_class();
  vptrlist_t* list = class_list(decal_class);
  // Trimming before placing means the new piece cannot be the one dropped.
  if (list) trim_class(decal_class);
  // An entry is added only for a piece that was really placed, which keeps entries and pieces in
  // step. Without a list the piece is still placed, but not counted.
  if (decal->place(hit, params, keep) && list) list->insert(item);
  citem_release(item);
  return item;
}

bool decal_pool_fade(c_item_t* item) {
  if (table_index_of(item) < 0) return false;
  if (decal_generic_e* decal = acquire_decal(item)) {
    decal->fade_out();
    citem_release(item);
  }
  return true;
}

void decal_pool_remove(c_item_t* item, bool from_table) {
  pool_state_t& p = pool();
  if (!item) return;
  // All classes are searched rather than the decal's current one, so entries go even if type_class
  // has changed since they were made. The inner loop repeats because there is an entry per piece.
  for (vptrlist_t* list : p.classes)
    if (list)
      while (list->remove(item)) {
      }
  if (!from_table) return;
  const int index = table_index_of(item);
  if (index < 0) return;
  size_t key_size = 0;
  const void* key = p.names->key_at(index, &key_size);
  // The key belongs to the entry being removed, so it is copied first.
  const std::string copy(static_cast<const char*>(key), key_size);
  p.names->remove(copy.data(), copy.size());
  eng::ci_dec_refs(item);
}

void decal_pool_fade_all() {
  const vptrhash_t* names = pool().names;
  if (!names) return;
  // The items are collected first so that the walk does not depend on the table staying unchanged
  // while the virtual fade_out runs.
  std::vector<c_item_t*> items;
  for (int i = 0; i < names->count(); ++i)
    items.push_back(static_cast<c_item_t*>(names->value_at(i)));
  for (c_item_t* item : items) {
    if (decal_generic_e* decal = acquire_decal(item)) {
      decal->fade_out();
      citem_release(item);
    }
  }
}

int decal_pool_references() { return pool().references; }
int decal_pool_decal_count() { return pool().names ? pool().names->count() : 0; }
int decal_pool_class_entries(uint8_t decal_class) {
  const vptrlist_t* list = pool().classes[decal_class];
  return list ? list->count : 0;
}
uint32_t decal_pool_class_limit(uint8_t decal_class) { return pool().limits[decal_class]; }
