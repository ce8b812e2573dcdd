// The entity base class and the class registry.
#include "engine/entity.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"

// Supplies the do-nothing defaults of entities and makes and frees them through a registry of
// class records. entity_register stores a record, entity_create finds it by name, calls its
// factory and stamps the object with the record and the factory used, and entity_free reads that
// stamp to choose the matching destroy function. The registry stores pointers, so a record must
// outlive both its listing and the entities stamped with it.
entity_base_t::~entity_base_t() = default;
const evalue_def_t* entity_base_t::get_evalue_root() { return nullptr; }
const pin_def_t* entity_base_t::get_pin_root() { return nullptr; }
bool entity_base_t::edit_evalue_valid(const evalue_def_t*) { return true; }
bool entity_base_t::edit_val_changed(const evalue_def_t*, const char*) { return false; }
bool entity_base_t::edit_check_me(char* text, int size) {
  if (text && size > 0) text[0] = '\0';
  return false;
}
void entity_base_t::edit_set_initial(const evalue_def_t*) {}
int entity_base_t::edit_draw(edit_draw_header_t*, vec_t*, int) { return 0; }
const char* entity_base_t::get_default_name() { return "entity"; }

const evalue_def_t entity_t::evalue_table = evd<&entity_t::name>("name", nullptr);

// Uses the same heap as entity_relocate, which frees the old block with mem_sys_free. It throws on
// failure because a throwing operator new must not return null.
void* entity_t::operator new(size_t size) {
  void* block = mem_sys_alloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void entity_t::operator delete(void* block) { mem_sys_free(block); }

entity_t::entity_t() = default;
entity_t::~entity_t() = default;

const evalue_def_t* entity_t::get_evalue_root() { return &evalue_table; }
void entity_t::handler() {}
// Zero means success to entity_proc_t::init_eblock; any other result makes it undo the whole
// block.
int entity_t::init(int) { return 0; }
void entity_t::destroy(int) {}
void entity_t::precache() {}
void entity_t::pre_draw() {}
void entity_t::draw() {}
int entity_t::use(entity_t*) { return 0; }
int entity_t::store_state(void*, int) { return 0; }
int entity_t::restore_state(const void*, int) { return 0; }
int entity_t::store_user_state(void*, int) { return 0; }
int entity_t::restore_user_state(const void*, int) { return 0; }
// Doing nothing suits only classes without pointers into themselves. Others must shift those
// pointers by the given offset, since entity_relocate copies raw bytes.
void entity_t::mem_move(ptrdiff_t) {}
// Without a list init_eblock never calls init for the entity and leaves it unmarked, so its
// destroy is skipped too.
const level_list_t* entity_t::get_init_list() { return nullptr; }
const level_list_t* entity_t::get_destroy_list() { return nullptr; }
void entity_t::net_receive(mbio_t*) {}

bool level_list_has(const level_list_t* list, int level) {
  // The limit of 1024 nodes ends the walk on a chain that loops back on itself.
  for (int guard = 0; list && guard < 1024; list = list->next, ++guard)
    if (list->level == level) return true;
  return false;
}

namespace {
struct registry_state {
  std::vector<const entity_reg_t*> classes;
  int live = 0;
};
registry_state& registry() {
  // Built at first use, so classes can register from static initialisers of other files in
  // whatever order those run.
  static registry_state s;
  return s;
}
}  // namespace

bool entity_register(const entity_reg_t* reg) {
  if (!reg || !reg->name || !*reg->name) {
    host::log(host::channel::error, "entity_register: a class record without a name");
    return false;
  }
  if (!reg->create1 && !reg->create2) {
    host::log(host::channel::error, "entity_register: class %s has no factory", reg->name);
    return false;
  }
  // The lookup ignores case, so "Door" is refused once "door" is registered.
  if (entity_find_class(reg->name)) {
    host::log(host::channel::error, "entity_register: class %s is already registered", reg->name);
    return false;
  }
  registry().classes.push_back(reg);
  return true;
}

const entity_reg_t* entity_find_class(const char* name) {
  if (!name) return nullptr;
  for (const entity_reg_t* reg : registry().classes)
    if (strcasecmp(reg->name, name) == 0) return reg;
  return nullptr;
}

int entity_class_count() { return static_cast<int>(registry().classes.size()); }
const entity_reg_t* entity_class(int index) {
  return index >= 0 && index < entity_class_count() ? registry().classes[index] : nullptr;
}
// Forgets the records only. Entities already made keep their pointer to the record and can still
// be freed, and the live count stays.
void entity_registry_clear() { registry().classes.clear(); }

entity_t* entity_create(const char* class_name, void* memory) {
  const entity_reg_t* reg = entity_find_class(class_name);
  if (!reg) {
    host::log(host::channel::error, "entity class %s is not registered",
              class_name ? class_name : "(null)");
    return nullptr;
  }
  // create2 wins when a record has both factories. The choice is kept in reg_triple, because
  // destroy function and size must come from the same set as the factory.
  const bool second = reg->create2 != nullptr;
  entity_t* entity = second ? reg->create2(memory) : reg->create1(memory);
  if (!entity) {
    host::log(host::channel::error, "entity class %s: the factory made no object", reg->name);
    return nullptr;
  }
  entity->reg = reg;
  entity->reg_triple = second ? 2 : 1;
  // A name set by the factory is kept. Otherwise the default name is used, or the class name if
  // that is null, cut to fit the array.
  if (!entity->name[0]) {
    const char* name = entity->get_default_name();
    std::snprintf(entity->name, sizeof entity->name, "%s", name ? name : reg->name);
  }
  ++registry().live;
  return entity;
}

void entity_free(entity_t* entity, bool in_place) {
  if (!entity) return;
  const entity_reg_t* reg = entity->reg;
  entity_destroy_fn destroy = nullptr;
  if (reg) destroy = entity->reg_triple == 2 ? reg->destroy2 : reg->destroy1;
  // Clear the mark first: a destroy function that comes back here finds nothing to do twice.
  entity->reg = nullptr;
  if (!reg) {
    host::log(host::channel::error, "entity_free: object %p was not made by a registered factory",
              static_cast<void*>(entity));
    return;
  }
  --registry().live;
  // Without a destroy function, in_place runs just the destructor and leaves the memory to its
  // owner, while delete also returns the memory through operator delete.
  if (destroy) {
    destroy(entity, in_place ? 1 : 0);
  } else if (in_place) {
    entity->~entity_t();
  } else {
    delete entity;
  }
}

int entity_live_count() { return registry().live; }
