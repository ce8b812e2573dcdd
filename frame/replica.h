// The replication base of the session processes: an entity process with an entity id table that
// maps a 16-bit entity id (ebid) to a replicated entity, and the spawning of entity blocks from
// scripts. The client process (frame/client_proc.h) builds the replication messages on it; the
// world process uses the spawning and the table without ever connecting.
//
// Ids are handed out lowest-first (FIFO mode off). An entity that leaves the process gives its id
// back, so the table never names an entity that is gone.
#pragma once
#include "engine/eproc.h"
#include "engine/id_sys.h"

class replica_proc_t : public entity_proc_t {
 public:
  replica_proc_t();
  ~replica_proc_t() override;

  // Gives the entity's id back when the table holds it under this entity, then the host's remove.
  void entity_remove(c_item_t* item) override;

  // Clones a block from a template item: entity_proc_t::clone_eblock(item, 0).
  virtual c_item_t* clone_entity(c_item_t* template_item);
  // Precaches the script, clones it through clone_entity and drops the template's hold. Answers
  // the block item (not yet initialised) or null.
  virtual c_item_t* spawn_entity(const char* path);

  // Registers the block's first entity under ebid (negative: the lowest free id): writes the id
  // into the entity's ebid field and into the tree-id field of every entity of the block. Answers
  // the id, or -1 (with an error line) when the entity cannot be had or the id is taken.
  int assign_id(c_item_t* block, int ebid);
  // The entity item registered under an id, or null.
  c_item_t* find_id(int ebid) const;

  id_sys_t& ids() { return ids_; }

 private:
  id_sys_t ids_;
};

// Writes id into the tree-id field of every entity of the block (the block's child items).
void replica_set_tree_id(c_item_t* block, int id);
