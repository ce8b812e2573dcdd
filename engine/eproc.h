// The host's entity process: a process that holds entities, runs every awake entity's handler
// once per frame, and creates and destroys whole entity blocks.
//
// Entity blocks. `mm_precache` of an ".esc" script answers a template item; `clone_eblock(template,
// 0)` creates the block's entities through the registered factories in script order, sets their
// script properties through the member editors and inserts them (entity_insert). It answers the
// block item, whose children are the entity items in block order (`eblock_entity(block, 0)` is the
// first). The process keeps one hold of the block item until the block is destroyed.
//
// `init_eblock(block)` runs the init levels level-major: the union of the levels of all the
// block's entities in ascending order, and per level `init(level)` on every entity whose init
// list holds it, in block order. A non-zero result is logged, the block is undone and false is
// answered. `destroy_eblock` runs the destroy levels ascending the same way, removes and destroys
// the entities; called while the process runs its entities' handlers it waits for the end of the
// handler pass. Destroying the process destroys the blocks it still has.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/containers.h"
#include "engine/entity.h"
#include "engine/vprocess.h"

class entity_proc_t : public vprocess_t {
 public:
  entity_proc_t();
  ~entity_proc_t() override;

  // Runs every awake entity's handler in insertion order. Entities inserted during the pass
  // start with the next frame; blocks destroyed during the pass go at its end.
  void handler() override;
  void system(int message) override;

  virtual void entity_insert(c_item_t* item);
  virtual void entity_remove(c_item_t* item);
  virtual void entity_sleep(c_item_t* item);
  virtual void entity_wakeup(c_item_t* item);
  // Destroys the block the entity belongs to (a lone entity alone).
  virtual void entity_destroy(c_item_t* item);

  // `flags` is 0 for a plain clone.
  c_item_t* clone_eblock(c_item_t* template_item, int flags);
  bool init_eblock(c_item_t* block);
  // Accepts the block item or any entity item of the block.
  void destroy_eblock(c_item_t* block);

  // Entity items in insertion order.
  const std::vector<c_item_t*>& entities() const { return entities_; }
  // Live blocks in creation order.
  const std::vector<c_item_t*>& blocks() const { return blocks_; }
  // Node pool of the process's pointer lists (blocks of sizeof(vptrlist_t::node_t)).
  bmem_manager* node_pool() { return &node_pool_; }

 private:
  void destroy_block_now(c_item_t* block);
  void run_pending_destroys();

  std::vector<c_item_t*> entities_;
  std::vector<c_item_t*> blocks_;
  std::vector<c_item_t*> pending_destroy_;
  int handler_depth_ = 0;
  bmem_manager node_pool_;
};

// Test hook: moves a live entity made by a factory into new engine memory of its class's size,
// as the host may; the moved object's mem_move(delta) fixes its own pointers. False when the
// entity cannot be moved (not a block entity, unknown size, no memory).
bool entity_relocate(c_item_t* item);

// The i-th entity item of a block (block order), or null.
c_item_t* eblock_entity(c_item_t* block, int index);
int eblock_entity_count(c_item_t* block);
// The block item of an entity item (or the item itself when it is a block), or null.
c_item_t* eblock_of(c_item_t* item);
