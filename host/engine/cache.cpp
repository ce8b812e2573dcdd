// The engine's resource cache: items, counts, names, children, loaders and kinds, the memory LRU.
#include "host/engine/cache.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/vfs.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

// Host part of an item, behind c_item_t::host_data.
struct item_host_t {
  ci_owner_t owner{};  // uses of this item's children
  bool kept = false;   // stays in the cache while unreferenced
  bool dying = false;
  const cache_kind_t* kind = nullptr;
  void* memory = nullptr;  // block from ci_alloc_mem_fix
  size_t memory_size = 0;
  uint64_t serial = 0;  // creation order
  // Its place in the LRU and in the list of doomed items, so that neither is searched.
  bool in_lru = false;
  std::list<c_item_t*>::iterator lru_at;
  size_t doomed_at = not_doomed;
  static constexpr size_t not_doomed = ~size_t{0};
};

struct loader_t {
  mm_loader_fn fn;
  void* user;
};

struct cache_state {
  // Membership by address; walks go through items_in_creation_order, since an order of addresses
  // would make unloads, kills and their side effects (windows, entities) follow the memory layout
  // and a run end differently from one start to the next.
  std::unordered_set<c_item_t*> items;
  uint64_t serials = 0;
  std::unordered_map<std::string, c_item_t*> names;
  std::vector<cache_kind_t> kinds;
  std::vector<loader_t*> loaders;
  std::list<c_item_t*> lru;
  std::vector<c_item_t*> doomed;  // transient items whose last use ended; see ci_mlru_add
  ci_manager_t manager{1};
};

cache_state& state() {
  static cache_state s;
  return s;
}

item_host_t* host_of(const c_item_t* item) { return static_cast<item_host_t*>(item->host_data); }

std::vector<c_item_t*> items_in_creation_order() {
  // Sorted as (serial, item) pairs side by side: comparing through each item's host record would
  // fetch two scattered records a comparison, which dominated the sweep of a large cache.
  std::vector<std::pair<uint64_t, c_item_t*>> keyed;
  keyed.reserve(state().items.size());
  for (c_item_t* item : state().items) keyed.emplace_back(host_of(item)->serial, item);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<c_item_t*> list;
  list.reserve(keyed.size());
  for (const auto& [serial, item] : keyed) list.push_back(item);
  return list;
}

bool known(const c_item_t* item) {
  return item && state().items.count(const_cast<c_item_t*>(item));
}

void lru_remove(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (!h->in_lru) return;
  state().lru.erase(h->lru_at);
  h->in_lru = false;
}

// Puts an item at the start of the LRU unless it is in it already.
void lru_add(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h->in_lru) return;
  state().lru.push_front(item);
  h->lru_at = state().lru.begin();
  h->in_lru = true;
}

void lru_move_to_start(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h->in_lru) state().lru.splice(state().lru.begin(), state().lru, h->lru_at);
}

// Transient items whose last use ended wait in the doomed list for the next cache_collect.
void doom(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h->doomed_at != item_host_t::not_doomed) return;
  h->doomed_at = state().doomed.size();
  state().doomed.push_back(item);
}

void undoom(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h->doomed_at == item_host_t::not_doomed) return;
  state().doomed[h->doomed_at] = nullptr;
  h->doomed_at = item_host_t::not_doomed;
}

void forget_name(c_item_t* item) {
  if (!item->name) return;
  auto it = state().names.find(item->name);
  if (it != state().names.end() && it->second == item) state().names.erase(it);
  std::free(item->name);
  item->name = nullptr;
}

// The kind's own unload (entry 2), then its memory (entry 1).
void unload(c_item_t* item) {
  if (!(item->flags & ci_flag_loaded)) return;
  if (item->ops && item->ops->hw_free) item->ops->hw_free(item);
  if (item->ops && item->ops->mem_free) item->ops->mem_free(item);
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  item->object = nullptr;
}

void detach(c_item_t* parent, c_item_t* child);

// Frees the object, runs entry 5 and entry 6 (once), unlinks and forgets the item.
void kill(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h->dying) return;
  h->dying = true;
  unload(item);
  if (h->memory) {
    mem_sys_free(h->memory);
    h->memory = nullptr;
  }
  if (item->ops && item->ops->destroy) item->ops->destroy(item);
  if (item->ops && item->ops->unlock) item->ops->unlock(item);
  if (item->parent) detach(item->parent, item);
  // Children outlive their parent as free items; transient ones without holders die with it.
  std::vector<c_item_t*> orphans;
  while (item->first_child) {
    c_item_t* child = item->first_child;
    detach(item, child);
    orphans.push_back(child);
  }
  lru_remove(item);
  forget_name(item);
  undoom(item);
  state().items.erase(item);
  delete h;
  delete item;
  for (c_item_t* child : orphans)
    if (known(child) && !host_of(child)->kept && cache_is_unreferenced(child)) kill(child);
}

void maybe_die(c_item_t* item) {
  if (known(item) && !host_of(item)->kept && cache_is_unreferenced(item)) kill(item);
}

void detach(c_item_t* parent, c_item_t* child) {
  c_item_t** link = &parent->first_child;
  while (*link && *link != child) link = &(*link)->next_sibling;
  if (*link) *link = child->next_sibling;
  child->next_sibling = nullptr;
  child->parent = nullptr;
  child->owner = nullptr;
}

// Ops of items of the built-in kinds.
void* kind_load(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (!h || !h->kind || !item->name) return nullptr;
  void* object = h->kind->load(item, item->name);
  if (!object) return nullptr;
  item->object = object;
  item->flags |= ci_flag_loaded;
  return object;
}
void kind_unload(c_item_t* item) {
  item_host_t* h = host_of(item);
  if (h && h->kind && h->kind->unload && item->object) h->kind->unload(item, item->object);
  item->object = nullptr;
}
const ci_ops_t kind_ops = {kind_load, kind_unload, nullptr, nullptr, nullptr, nullptr, nullptr};

bool ends_with(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

const cache_kind_t* kind_for(const std::string& name) {
  const cache_kind_t* best = nullptr;
  for (const cache_kind_t& kind : state().kinds)
    if (ends_with(name, kind.ending) &&
        (!best || std::strlen(kind.ending) > std::strlen(best->ending)))
      best = &kind;
  return best;
}

void set_name(c_item_t* item, const char* name) {
  forget_name(item);
  if (!name) return;
  item->name = strdup(name);
  auto [it, inserted] = state().names.emplace(name, item);
  (void)it;
  (void)inserted;  // a name already taken keeps its first item for lookups
}

}  // namespace

void cache_register_kind(const cache_kind_t& kind) {
  for (cache_kind_t& k : state().kinds)
    if (strcasecmp(k.ending, kind.ending) == 0) {
      k = kind;
      return;
    }
  state().kinds.push_back(kind);
}

c_item_t* cache_new_item(const ci_ops_t* ops, bool kept) {
  auto* item = new c_item_t{};
  auto* h = new item_host_t{};
  h->kept = kept;
  h->serial = ++state().serials;
  item->host_data = h;
  item->ops = ops;
  item->manager = &state().manager;
  item->stamp = state().manager.stamp;
  item->second_count = 1;
  state().items.insert(item);
  return item;
}

void cache_set_kept(c_item_t* item, bool kept) {
  if (!known(item)) return;
  host_of(item)->kept = kept;
  if (!kept) maybe_die(item);
}

bool cache_is_unreferenced(const c_item_t* item) {
  return item->ref_count == 0 && item->second_count == 0 && host_of(item)->owner.child_refs == 0;
}

void cache_set_label(c_item_t* item, const char* label) {
  if (!known(item)) return;
  forget_name(item);
  item->name = label ? strdup(label) : nullptr;
}

void* cache_acquire(c_item_t* item) {
  if (!item) return nullptr;
  if (!(item->flags & ci_flag_loaded)) {
    if (!item->ops || !item->ops->load || !item->ops->load(item)) return nullptr;
  } else if ((item->flags & ci_flag_follows_stamp) && item->stamp != item->manager->stamp) {
    item->stamp = item->manager->stamp;
    ci_mlru_move_to_start(item);
  }
  ++item->ref_count;
  if (item->owner) ++item->owner->child_refs;
  return item->object;
}

void cache_release(c_item_t* item) {
  if (!item) return;
  ci_owner_t* owner = item->owner;
  if (item->ref_count-- == 1 && item->second_count == 0 && (item->flags & ci_flag_idle_mask) == 0)
    ci_mlru_add(item);  // may end a transient item
  if (owner) --owner->child_refs;
}

int cache_sweep() {
  cache_collect();
  std::vector<c_item_t*> victims;
  for (c_item_t* item : items_in_creation_order())
    if (cache_is_unreferenced(item)) victims.push_back(item);
  for (c_item_t* item : victims)
    if (known(item)) unload(item);
  int removed = 0;
  for (c_item_t* item : victims)
    if (known(item) && cache_is_unreferenced(item)) {
      kill(item);
      ++removed;
    }
  return removed;
}

void cache_collect() {
  // Only the items doomed before this call: those that the deaths doom wait for the next one.
  std::vector<c_item_t*>& doomed = state().doomed;
  const size_t count = doomed.size();
  for (size_t i = 0; i < count; ++i) {
    c_item_t* item = doomed[i];
    if (!item) continue;  // died meanwhile
    doomed[i] = nullptr;
    host_of(item)->doomed_at = item_host_t::not_doomed;
    maybe_die(item);
  }
  doomed.erase(doomed.begin(), doomed.begin() + static_cast<long>(count));
  for (size_t i = 0; i < doomed.size(); ++i)
    if (doomed[i]) host_of(doomed[i])->doomed_at = i;
}

bool cache_move_item(c_item_t* item) {
  if (!known(item) || !item->ops || !item->ops->move) return false;
  item_host_t* h = host_of(item);
  if (!h->memory || !h->memory_size) return false;
  void* old_block = h->memory;
  void* new_block = mem_sys_alloc(h->memory_size);
  if (!new_block) return false;
  std::memset(new_block, 0, h->memory_size);
  item->ops->move(item, new_block);
  h->memory = new_block;
  if (item->object == old_block) item->object = new_block;
  mem_sys_free(old_block);
  return true;
}

int cache_move_items() {
  const std::vector<c_item_t*> items = items_in_creation_order();
  int moved = 0;
  for (c_item_t* item : items)
    if (known(item) && cache_move_item(item)) ++moved;
  return moved;
}

int cache_item_count() { return static_cast<int>(state().items.size()); }
bool cache_contains(const c_item_t* item) { return known(item); }

c_item_t* cache_find(const char* name) {
  if (!name) return nullptr;
  auto found = state().names.find(name);
  return found == state().names.end() ? nullptr : found->second;
}

const void* cache_loaded_object(const c_item_t* item, const char* ending) {
  if (!known(item) || !(item->flags & ci_flag_loaded) || !ending) return nullptr;
  const cache_kind_t* kind = host_of(item)->kind;
  return kind && strcasecmp(kind->ending, ending) == 0 ? item->object : nullptr;
}

int cache_lru_count() { return static_cast<int>(state().lru.size()); }
c_item_t* cache_lru_item(int index) {
  if (index < 0) return nullptr;
  for (c_item_t* item : state().lru)
    if (index-- == 0) return item;
  return nullptr;
}

void cache_reset() {
  for (c_item_t* item : items_in_creation_order()) {
    // Objects of the host's own kinds are freed; others belong to code that may be gone.
    if (item->ops == &kind_ops && (item->flags & ci_flag_loaded)) kind_unload(item);
    std::free(item->name);
    if (host_of(item)->memory) mem_sys_free(host_of(item)->memory);
    delete host_of(item);
    delete item;
  }
  state().items.clear();
  state().names.clear();
  state().lru.clear();
  state().doomed.clear();
  for (loader_t* loader : state().loaders) delete loader;
  state().loaders.clear();
}

ci_manager_t* cache_manager() { return &state().manager; }
void cache_advance_stamp() { ++state().manager.stamp; }

}  // namespace host

using host::known;

extern "C" void* mm_register_loader(int, mm_loader_fn loader, void* user) {
  if (!loader) {
    host::log(host::channel::error, "mm_register_loader: no loader function");
    return nullptr;
  }
  auto* entry = new host::loader_t{loader, user};
  host::state().loaders.push_back(entry);
  return entry;
}

// Accepts the handle mm_register_loader answered or the loader function itself.
extern "C" void mm_unregister_loader(void* loader) {
  auto& list = host::state().loaders;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == loader || reinterpret_cast<void*>((*it)->fn) == loader) {
      delete *it;
      list.erase(it);
      return;
    }
  host::log(host::channel::warning, "mm_unregister_loader: loader %p is not registered", loader);
}

extern "C" c_item_t* mm_precache(const char* path) {
  if (!path || !*path) {
    host::log(host::channel::error, "mm_precache: empty resource name");
    return nullptr;
  }
  host::cache_collect();
  auto& s = host::state();
  auto found = s.names.find(path);
  if (found != s.names.end()) {
    ++found->second->second_count;
    return found->second;
  }
  // Module loaders first, in registration order (copied: a loader may register another).
  std::vector<host::loader_t> loaders;
  for (host::loader_t* l : s.loaders) loaders.push_back(*l);
  for (const host::loader_t& l : loaders) {
    c_item_t* item = l.fn(&s.manager, l.user, path);
    if (!item) continue;
    if (!known(item)) {
      host::log(host::channel::error,
                "mm_precache: loader answered an item the cache does not know for %s", path);
      return nullptr;
    }
    host::host_of(item)->kept = true;
    if (!item->name)
      host::set_name(item, path);
    else
      s.names.emplace(item->name, item);
    return item;
  }
  const host::cache_kind_t* kind = host::kind_for(path);
  if (!kind) {
    host::log(host::channel::error, "mm_precache: no resource kind for %s", path);
    return nullptr;
  }
  c_item_t* item = host::cache_new_item(&host::kind_ops, true);
  host::host_of(item)->kind = kind;
  host::set_name(item, path);
  return item;
}

extern "C" c_item_t* mm_sys_get_new_item(void) { return host::cache_new_item(nullptr, true); }

// An anonymous item: it dies with its last hold.
extern "C" c_item_t* mm_sys_get_new_anitem(void) { return host::cache_new_item(nullptr, false); }

extern "C" void ci_inc_refs(c_item_t* item) {
  if (!known(item)) {
    host::log(host::channel::error, "ci_inc_refs: unknown item %p", static_cast<void*>(item));
    return;
  }
  ++item->second_count;
  host::lru_remove(item);
}

extern "C" void ci_dec_refs(c_item_t* item) {
  if (!known(item)) {
    host::log(host::channel::error, "ci_dec_refs: unknown item %p", static_cast<void*>(item));
    return;
  }
  if (item->second_count == 0) {
    host::log(host::channel::error, "ci_dec_refs: %s holds no reference",
              item->name ? item->name : "item");
    return;
  }
  if (--item->second_count == 0 && item->ref_count == 0) {
    if (host::host_of(item)->kept) {
      host::lru_add(item);
    } else {
      host::maybe_die(item);
    }
  }
}

// The last use of an item was released: kept items join the LRU; transient ones die at the next
// safe point (cache_collect), since the releasing code still reads the item after this call.
extern "C" void ci_mlru_add(c_item_t* item) {
  if (!known(item)) return;
  if (!host::host_of(item)->kept) {
    host::doom(item);
    return;
  }
  host::lru_add(item);
}

extern "C" void ci_mlru_remove(c_item_t* item) {
  if (known(item)) host::lru_remove(item);
}

extern "C" void ci_mlru_move_to_start(c_item_t* item) {
  if (known(item)) host::lru_move_to_start(item);
}

extern "C" const char* ci_get_name(c_item_t* item) { return item ? item->name : nullptr; }

extern "C" void ci_set_name(c_item_t* item, const char* name) {
  if (!known(item)) return;
  host::set_name(item, name);
}

namespace host {
bool cache_insert_child(c_item_t* parent, c_item_t* child, c_item_t* before) {
  if (!known(parent) || !known(child) || parent == child || (before && before->parent != parent)) {
    log(channel::error, "ci_add_child: bad items");
    return false;
  }
  if (child->parent) detach(child->parent, child);
  c_item_t** link = &parent->first_child;
  while (*link && *link != before) link = &(*link)->next_sibling;
  child->next_sibling = *link;
  *link = child;
  child->parent = parent;
  child->owner = &host_of(parent)->owner;
  return true;
}
}  // namespace host

extern "C" void ci_add_child(c_item_t* parent, c_item_t* child) {
  host::cache_insert_child(parent, child, nullptr);
}

extern "C" void ci_remove_child(c_item_t* parent, c_item_t* child) {
  if (!known(parent) || !known(child) || child->parent != parent) return;
  host::detach(parent, child);
  host::maybe_die(child);
}

extern "C" c_item_t* ci_get_parent(c_item_t* item) { return item ? item->parent : nullptr; }

// Pins memory of the given size as the item's object: the item counts as loaded and holds one use
// that the caller gives back with citem_release.
extern "C" void* ci_alloc_mem_fix(c_item_t* item, size_t size) {
  if (!known(item)) return nullptr;
  host::item_host_t* h = host::host_of(item);
  if (h->memory) mem_sys_free(h->memory);
  h->memory = mem_sys_alloc(size);
  if (!h->memory) return nullptr;
  std::memset(h->memory, 0, size);
  h->memory_size = size;
  item->object = h->memory;
  item->flags |= ci_flag_loaded;
  ++item->ref_count;
  return h->memory;
}

extern "C" void citem_gen_mem_free(c_item_t* item) {
  if (!known(item)) return;
  host::item_host_t* h = host::host_of(item);
  if (h->memory) mem_sys_free(h->memory);
  h->memory = nullptr;
  h->memory_size = 0;
  item->object = nullptr;
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
}

extern "C" void ci_free_mem_unfix(c_item_t* item) {
  if (!known(item)) return;
  citem_gen_mem_free(item);
  if (item->ref_count > 0) --item->ref_count;
}

// Completes an ops record: a missing unload frees the item's pinned memory.
extern "C" void ci_makeup_ops(ci_ops_t* ops) {
  if (ops && !ops->mem_free) ops->mem_free = citem_gen_mem_free;
}

namespace {
enum class sweep_t { hw_free, mem_free, remove };

// Items of the ops (every item without ops given) that nobody holds: entry 2 alone, the whole
// unload, or death. Answers how many were reached.
int for_unreferenced(const ci_ops_t* ops, sweep_t what) {
  std::vector<c_item_t*> victims;
  for (c_item_t* item : host::items_in_creation_order())
    if ((!ops || item->ops == ops) && host::cache_is_unreferenced(item)) victims.push_back(item);
  int n = 0;
  for (c_item_t* item : victims) {
    if (!known(item)) continue;
    if (what == sweep_t::remove) {
      host::kill(item);
    } else if (!(item->flags & ci_flag_loaded)) {
      continue;
    } else if (what == sweep_t::mem_free) {
      host::unload(item);
    } else if (item->ops && item->ops->hw_free) {
      item->ops->hw_free(item);
    } else {
      continue;
    }
    ++n;
  }
  return n;
}
}  // namespace

extern "C" int mm_hw_free_unreferenced_ops(const ci_ops_t* ops) {
  return ops ? for_unreferenced(ops, sweep_t::hw_free) : 0;
}

extern "C" int mm_mem_free_unreferenced_ops(const ci_ops_t* ops) {
  return for_unreferenced(ops, sweep_t::mem_free);
}
extern "C" int mm_remove_unreferenced_ops(const ci_ops_t* ops) {
  return for_unreferenced(ops, sweep_t::remove);
}
extern "C" int mm_mem_free_unreferenced(void) {
  return for_unreferenced(nullptr, sweep_t::mem_free);
}
extern "C" int mm_remove_unreferenced(void) { return for_unreferenced(nullptr, sweep_t::remove); }

// The item of a folder file made by a module factory: the cached item of that name with one more
// hold, else (when the file exists) the factory's new item, kept in the cache under the name.
// Null when the file does not exist or the factory answers none.
extern "C" c_item_t* mm_map_fld(const char* path, mm_factory_fn factory, void* owner) {
  if (!path || !*path || !factory) {
    host::log(host::channel::error, "mm_map_fld: no name or no factory");
    return nullptr;
  }
  host::cache_collect();
  if (c_item_t* found = host::cache_find(path)) {
    ++found->second_count;
    host::lru_remove(found);
    return found;
  }
  vfs_stat_t st{};
  if (vfs_stat(path, &st) < 0) return nullptr;
  c_item_t* item = factory(owner, nullptr, path);
  if (!item) return nullptr;
  if (!known(item)) {
    host::log(host::channel::error, "mm_map_fld: factory answered an item the cache does not know");
    return nullptr;
  }
  host::host_of(item)->kept = true;
  if (!item->name || std::strcmp(item->name, path) != 0) host::set_name(item, path);
  return item;
}

// Scratch memory of loaders (the engine's heap).
extern "C" void* mm_alloc_mem(size_t size) { return mem_sys_alloc(size ? size : 1); }
extern "C" void mm_free_mem(void* block) {
  if (block) mem_sys_free(block);
}
