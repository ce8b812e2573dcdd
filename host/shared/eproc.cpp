// The entity process: entity list, handler pass, entity blocks and their init and destroy levels.
#include "engine/eproc.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/esc.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {

// Entity and block items cannot be loaded again once their object is gone.
void* no_reload(c_item_t*) { return nullptr; }
// These tables also serve as type tags: is_entity and is_block compare their addresses. They must
// stay two separate objects although their contents are equal.
const ci_ops_t entity_item_ops = {no_reload, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ci_ops_t block_item_ops = {no_reload, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Payload of a block item, made by clone_eblock and deleted by destroy_block_now. The entities are
// not listed here; they hang below the block's item as children.
struct eblock_t {
  entity_proc_t* process = nullptr;
  std::string source;  // the script it was cloned from
  bool initialised = false;
};

bool is_block(const c_item_t* item) { return item && item->ops == &block_item_ops; }
bool is_entity(const c_item_t* item) { return item && item->ops == &entity_item_ops; }

// Doubles as the type check before the cast: a null item, an item of another kind or one whose
// object is gone gives null, and callers rely on that.
entity_t* entity_of(c_item_t* item) {
  return is_entity(item) && (item->flags & ci_flag_loaded) ? static_cast<entity_t*>(item->object)
                                                           : nullptr;
}
eblock_t* block_of(c_item_t* item) {
  return is_block(item) && (item->flags & ci_flag_loaded) ? static_cast<eblock_t*>(item->object)
                                                          : nullptr;
}

// Returns a copy in child order, so that callers can end items while walking the list without
// following links that change.
std::vector<c_item_t*> children(c_item_t* block) {
  std::vector<c_item_t*> list;
  for (c_item_t* c = block->first_child; c; c = c->next_sibling)
    if (is_entity(c)) list.push_back(c);
  return list;
}

// Levels of a chain union over a set of entities, ascending.
template <typename Get>
std::vector<int> level_union(const std::vector<c_item_t*>& items, Get get) {
  // The set sorts and drops duplicates: entities with levels {2, 1} and {2, 5} give 1, 2, 5.
  std::set<int> levels;
  for (c_item_t* item : items)
    if (entity_t* e = entity_of(item)) {
      int guard = 0;
      for (const level_list_t* l = get(e); l && guard < 1024; l = l->next, ++guard)
        levels.insert(l->level);
    }
  return {levels.begin(), levels.end()};
}

// The entity's own item; the block holds its one long hold.
c_item_t* new_entity_item(entity_t* e, c_item_t* block) {
  c_item_t* item = host::cache_new_item(&entity_item_ops, false);
  item->object = e;
  item->flags |= ci_flag_loaded;
  host::cache_set_label(item, e->name);
  e->item = item;
  e->block = block;
  if (block) ci_add_child(block, item);
  return item;
}

// Destroys the object of an entity item through its factory and gives back the item's hold.
void end_entity_item(c_item_t* item) {
  entity_t* e = entity_of(item);
  // The item lets go of the object before the object is freed, so code run by the destroy function
  // gets null from entity_of instead of a dying entity.
  item->object = nullptr;
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  if (e) {
    e->item = nullptr;
    entity_free(e);
  }
  ci_dec_refs(item);
}

}  // namespace

c_item_t* eblock_entity(c_item_t* block, int index) {
  if (!is_block(block) || index < 0) return nullptr;
  for (c_item_t* c = block->first_child; c; c = c->next_sibling)
    if (is_entity(c) && index-- == 0) return c;
  return nullptr;
}

int eblock_entity_count(c_item_t* block) {
  return is_block(block) ? static_cast<int>(children(block).size()) : 0;
}

// Moves an entity to a fresh memory block while its item stays the same. The entity must live in
// memory from mem_sys_alloc, and the class record must give its full size, as only that many bytes
// are copied.
bool entity_relocate(c_item_t* item) {
  entity_t* e = entity_of(item);
  if (!e || !e->reg) return false;
  const size_t size = e->reg_triple == 2 ? e->reg->size2 : e->reg->size1;
  if (size < sizeof(entity_t)) return false;
  void* block = mem_sys_alloc(size);
  if (!block) return false;
  // The host moves entities as raw memory; the class fixes pointers into itself in mem_move.
  std::memcpy(block, static_cast<void*>(e), size);
  auto* moved = static_cast<entity_t*>(block);
  // The offset is new address minus old: from 0x1000 to 0x1400 it is 0x400, to be added to each
  // pointer into the object itself.
  moved->mem_move(reinterpret_cast<char*>(moved) - reinterpret_cast<char*>(e));
  // Blocks and the process's list refer to items, so this one pointer brings them up to date.
  // Direct pointers to the entity held elsewhere go stale.
  item->object = moved;
  // Frees the bytes without running the destructor, since the object lives on in the copy.
  mem_sys_free(static_cast<void*>(e));
  return true;
}

c_item_t* eblock_of(c_item_t* item) {
  if (is_block(item)) return item;
  if (is_entity(item) && is_block(item->parent)) return item->parent;
  return nullptr;
}

entity_proc_t::entity_proc_t() { node_pool_.set_pars(sizeof(vptrlist_t::node_t), 16); }

entity_proc_t::~entity_proc_t() {
  // Every block is destroyed next in any case, waiting or not. destroy_block_now takes the block
  // off blocks_ first, which is what lets the loop end.
  pending_destroy_.clear();
  while (!blocks_.empty()) destroy_block_now(blocks_.back());
  // Lone entities belong to whoever inserted them; only forget them here.
  for (c_item_t* item : entities_)
    if (entity_t* e = entity_of(item)) e->process = nullptr;
  entities_.clear();
}

void entity_proc_t::handler() {
  ++handler_depth_;
  // The count is fixed before the pass, so entities inserted by a handler first run in the next
  // pass. The second bound in the loop covers a list that shrinks meanwhile.
  const size_t count = entities_.size();
  for (size_t i = 0; i < count && i < entities_.size(); ++i) {
    entity_t* e = entity_of(entities_[i]);
    if (e && !e->sleeping) e->handler();
  }
  --handler_depth_;
  // Passes can nest; only the outermost one runs the waiting destroys, when no handler of this
  // process is still on the stack.
  if (handler_depth_ == 0) run_pending_destroys();
}

void entity_proc_t::system(int message) { vprocess_t::system(message); }

void entity_proc_t::entity_insert(c_item_t* item) {
  entity_t* e = entity_of(item);
  if (!e) {
    verror("entity_insert: item %p holds no entity", static_cast<void*>(item));
    return;
  }
  if (std::find(entities_.begin(), entities_.end(), item) != entities_.end()) return;
  e->process = this;
  entities_.push_back(item);
}

void entity_proc_t::entity_remove(c_item_t* item) {
  auto it = std::find(entities_.begin(), entities_.end(), item);
  if (it == entities_.end()) return;
  entities_.erase(it);
  if (entity_t* e = entity_of(item)) e->process = nullptr;
}

// Sleeping only skips the handler call; the entity stays in the list.
void entity_proc_t::entity_sleep(c_item_t* item) {
  if (entity_t* e = entity_of(item)) e->sleeping = true;
}

void entity_proc_t::entity_wakeup(c_item_t* item) {
  if (entity_t* e = entity_of(item)) e->sleeping = false;
}

void entity_proc_t::entity_destroy(c_item_t* item) {
  // An entity inside a block cannot go alone: asking for it destroys the whole block.
  if (c_item_t* block = eblock_of(item)) {
    destroy_eblock(block);
    return;
  }
  entity_t* e = entity_of(item);
  if (!e) return;
  if (e->initialised) {
    for (int level : level_union({item}, [](entity_t* x) { return x->get_destroy_list(); }))
      if (level_list_has(e->get_destroy_list(), level)) e->destroy(level);
  }
  // Removal comes first because entity_remove still needs the live entity to clear its process
  // pointer.
  entity_remove(item);
  end_entity_item(item);
}

c_item_t* entity_proc_t::clone_eblock(c_item_t* template_item, int) {
  if (!template_item) {
    verror("clone_eblock: no template");
    return nullptr;
  }
  const char* source = template_item->name ? template_item->name : "(template)";
  // The template stays held while its nodes are read, so each way out below has to release it.
  auto* tpl = static_cast<esc_template_t*>(host::cache_acquire(template_item));
  if (!tpl) {
    verror("entity block %s cannot be loaded", source);
    return nullptr;
  }
  if (!tpl->valid || tpl->root.kind != "block") {
    verror(tpl->valid ? "%s is not an entity block" : "entity block %s is empty", source);
    host::cache_release(template_item);
    return nullptr;
  }

  c_item_t* block = host::cache_new_item(&block_item_ops, false);
  auto* data = new eblock_t{this, source, false};
  block->object = data;
  block->flags |= ci_flag_loaded;
  host::cache_set_label(block, source);

  bool ok = true;
  for (const esc_node_t& node : tpl->root.children) {
    entity_t* e = entity_create(node.class_name.c_str());
    if (!e) {
      host::log(host::channel::error, "%s:%d: entity %s cannot be created", source, node.line,
                node.class_name.c_str());
      ok = false;
      break;
    }
    new_entity_item(e, block);
    esc_apply_properties(e, node, source);
  }
  host::cache_release(template_item);

  // At this point the block is in neither blocks_ nor entities_ and no init has run, so undoing it
  // means ending the items and the block, without destroy levels.
  if (!ok) {
    for (c_item_t* item : children(block)) end_entity_item(item);
    delete data;
    block->object = nullptr;
    block->flags &= static_cast<uint16_t>(~ci_flag_loaded);
    ci_dec_refs(block);
    return nullptr;
  }
  // Only a complete block is listed, and its entities join the handler pass here. Running their
  // init levels is a separate step, init_eblock.
  blocks_.push_back(block);
  for (c_item_t* item : children(block)) entity_insert(item);
  return block;
}

bool entity_proc_t::init_eblock(c_item_t* block) {
  eblock_t* data = block_of(block);
  if (!data || data->process != this ||
      std::find(blocks_.begin(), blocks_.end(), block) == blocks_.end()) {
    verror("init_eblock: %p is no entity block of this process", static_cast<void*>(block));
    return false;
  }
  if (std::find(pending_destroy_.begin(), pending_destroy_.end(), block) != pending_destroy_.end())
    return false;
  // A repeated call on an initialised block succeeds without running init again.
  if (data->initialised) return true;
  const std::vector<c_item_t*> items = children(block);
  // Levels run across the whole block, not entity by entity: with A on levels 1 and 3 and B on 2,
  // the order is A at 1, B at 2, A at 3.
  for (int level : level_union(items, [](entity_t* e) { return e->get_init_list(); })) {
    for (c_item_t* item : items) {
      // Looked up again at each step, since an earlier init may have moved the entity or ended it.
      entity_t* e = entity_of(item);
      if (!e || !level_list_has(e->get_init_list(), level)) continue;
      // Marked before the call, so an entity whose init fails still gets its destroy levels when
      // the block is undone. Entities not yet reached stay unmarked and are skipped there.
      e->initialised = true;
      const int result = e->init(level);
      if (result != 0) {
        verror("entity %s of %s failed to initialise at level %d (code %d); the block is undone",
               e->name, data->source.c_str(), level, result);
        // Outside a handler pass the block is gone after this call, so the caller must not use it
        // once false comes back.
        destroy_eblock(block);
        return false;
      }
    }
  }
  data->initialised = true;
  return true;
}

void entity_proc_t::destroy_eblock(c_item_t* item) {
  c_item_t* block = eblock_of(item);
  eblock_t* data = block_of(block);
  if (!data || data->process != this ||
      std::find(blocks_.begin(), blocks_.end(), block) == blocks_.end()) {
    // Lone entities go to entity_destroy, which sends members of a block back here. The two cannot
    // call each other endlessly, because this branch requires that there is no block.
    if (is_entity(item) && !block) {
      entity_destroy(item);
      return;
    }
    verror("destroy_eblock: %p is no entity block of this process", static_cast<void*>(item));
    return;
  }
  if (handler_depth_ > 0) {
    // Called from a handler of this process: the block sleeps now and goes after the pass.
    for (c_item_t* c : children(block))
      if (entity_t* e = entity_of(c)) e->sleeping = true;
    if (std::find(pending_destroy_.begin(), pending_destroy_.end(), block) ==
        pending_destroy_.end())
      pending_destroy_.push_back(block);
    // Until the outermost pass ends, the block and its entities remain valid and listed.
    return;
  }
  destroy_block_now(block);
}

void entity_proc_t::run_pending_destroys() {
  while (!pending_destroy_.empty()) {
    c_item_t* block = pending_destroy_.front();
    // Taken off the list before the destroy, and the front is read afresh each round, because
    // destroy functions may change the list.
    pending_destroy_.erase(pending_destroy_.begin());
    if (std::find(blocks_.begin(), blocks_.end(), block) != blocks_.end()) destroy_block_now(block);
  }
}

void entity_proc_t::destroy_block_now(c_item_t* block) {
  auto it = std::find(blocks_.begin(), blocks_.end(), block);
  if (it == blocks_.end()) return;
  // Leaving the list first guards against re-entry: a destroy function that asks for this block
  // again no longer finds it and only gets a logged error.
  blocks_.erase(it);
  std::erase(pending_destroy_, block);
  const std::vector<c_item_t*> items = children(block);
  std::vector<c_item_t*> initialised;
  for (c_item_t* item : items)
    if (entity_t* e = entity_of(item); e && e->initialised) initialised.push_back(item);
  // Destroy levels ascend just like init levels and cover only entities whose init was at least
  // begun.
  for (int level : level_union(initialised, [](entity_t* e) { return e->get_destroy_list(); }))
    for (c_item_t* item : initialised)
      if (entity_t* e = entity_of(item); e && level_list_has(e->get_destroy_list(), level))
        e->destroy(level);
  // All entities leave the process before the first is freed, so none is still listed while the
  // others are being ended.
  for (c_item_t* item : items) entity_remove(item);
  for (c_item_t* item : items) end_entity_item(item);
  // Must precede the two lines below: block_of answers null once the loaded flag is cleared, and
  // the payload would never be deleted.
  delete block_of(block);
  block->object = nullptr;
  block->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  ci_dec_refs(block);
}
