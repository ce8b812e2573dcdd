// The host's entity base and the class registry. Every entity (world object, controller, UI view,
// window handler) is created by its registered dotted class name through the class's factory and
// destroyed through the same record's destroy function, exactly once. Entities live in the engine
// allocator; each sits in its own resource item (`item`) and belongs to one entity process.
//
// Init and destroy run in levels: `get_init_list`/`get_destroy_list` answer a chain of levels
// (a class links its own levels to its base's chain). An entity process runs the levels of a
// whole block level by level, ascending (see engine/eproc.h). `init` answers 0 on success.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/evalue.h"
#include "engine/host_types.h"
#include "engine/math_types.h"

class entity_t;
class entity_proc_t;
class mbio_t;
struct pin_def_t;

// Factory of a class: constructs the object in `memory`, or allocates it (mem_sys_alloc) when
// memory is null; answers the object or null. Destroy: runs the destructor; frees the memory
// unless in_place is non-zero.
using entity_create_fn = entity_t* (*)(void* memory);
using entity_destroy_fn = void (*)(entity_t* object, int in_place);

// One registered class. The host creates through the second triple when its create function is
// set, else through the first. The host keeps the pointer: records are the caller's constant
// tables.
struct entity_reg_t {
  const char* name;
  int32_t kind;
  size_t size1;
  entity_create_fn create1;
  entity_destroy_fn destroy1;
  size_t size2;
  entity_create_fn create2;
  entity_destroy_fn destroy2;
};

// A chain of init or destroy levels; a class links its own levels in front of its base's chain.
struct level_list_t {
  int32_t level;
  const level_list_t* next;
};

// Entity flag word (`entity_t::flags`): class marks the UI reads.
constexpr uint32_t entity_mark_button = 0x2;
constexpr uint32_t entity_mark_frame = 0x4;
constexpr uint32_t entity_mark_slider = 0x10;
constexpr uint32_t entity_mark_group = 0x80;
constexpr uint32_t entity_mark_list = 0x100;
constexpr uint32_t entity_mark_dropdown = 0x200;
constexpr uint32_t entity_mark_window = 0x400;
constexpr uint32_t entity_mark_sound = 0x800;
constexpr uint32_t entity_mark_inputline = 0x1000;
// Draw flag byte (`entity_t::draw_flags`): which per-frame lists of its process take the entity.
constexpr uint8_t entity_draw = 0x2;
constexpr uint8_t entity_pre_draw = 0x4;

// The map editor's wire-frame request (entity_base_t::edit_draw): the entity fills the header and
// the points, two per line.
struct edit_draw_header_t {
  int32_t kind;        // 1: lines
  int32_t flags;       // 0
  int32_t line_count;  // lines in the point array
  uint32_t colour;     // 0x00BBGGRR, red lowest
};
static_assert(sizeof(edit_draw_header_t) == 16, "the editor's header is four 32-bit words");

class entity_base_t {
 public:
  virtual ~entity_base_t();
  virtual const evalue_def_t* get_evalue_root();
  virtual const pin_def_t* get_pin_root();
  // Editing hooks of the map editor.
  virtual bool edit_evalue_valid(const evalue_def_t* property);
  // Called after the editor stored a typed value; answers true when it corrected something.
  virtual bool edit_val_changed(const evalue_def_t* property, const char* text);
  // Answers false when the entity is valid, else writes a message into text and answers true.
  virtual bool edit_check_me(char* text, int size);
  // The editor is about to give a new entity the initial value of a property.
  virtual void edit_set_initial(const evalue_def_t* property);
  // The editor's wire frame: fills the header and up to `capacity` points; answers 1 when there
  // is something to draw, else 0 (the host's answer).
  virtual int edit_draw(edit_draw_header_t* header, vec_t* points, int capacity);
  virtual const char* get_default_name();
};

class entity_t : public entity_base_t {
 public:
  entity_t();
  ~entity_t() override;
  entity_t(const entity_t&) = delete;
  entity_t& operator=(const entity_t&) = delete;

  // Entities live in the engine allocator whichever side creates or destroys them.
  static void* operator new(size_t size);
  static void* operator new(size_t, void* memory) noexcept { return memory; }
  static void operator delete(void* block);
  static void operator delete(void*, void*) noexcept {}

  const evalue_def_t* get_evalue_root() override;
  virtual void handler();
  virtual int init(int level);
  virtual void destroy(int level);
  virtual void precache();
  virtual void pre_draw();
  virtual void draw();
  virtual int use(entity_t* user);
  virtual int store_state(void* buffer, int size);
  virtual int restore_state(const void* buffer, int size);
  virtual int store_user_state(void* buffer, int size);
  virtual int restore_user_state(const void* buffer, int size);
  // The host moved the entity by delta bytes: fix pointers into the object.
  virtual void mem_move(ptrdiff_t delta);
  virtual const level_list_t* get_init_list();
  virtual const level_list_t* get_destroy_list();
  virtual void net_receive(mbio_t* reader);

  // The base table: "name".
  static const evalue_def_t evalue_table;

  c_item_t* item = nullptr;          // the entity's own item
  entity_proc_t* process = nullptr;  // set when the entity is inserted
  char name[64] = {};
  uint32_t flags = 0;   // class marks
  uint32_t flags2 = 0;  // second flag word: collision filter rules test it; views keep ui_flag2_*
  uint8_t draw_flags = 0;  // entity_draw, entity_pre_draw
  uint16_t ebid = 0;       // replicated entity id
  uint16_t tree_id = 0;    // id of the block's child tree
  int32_t sub_count = 0;   // replicated sub-objects
  c_item_t** sub_items = nullptr;

  // Host bookkeeping.
  const entity_reg_t* reg = nullptr;  // the class it was created through
  uint8_t reg_triple = 0;             // 1 or 2: the triple that created it
  c_item_t* block = nullptr;          // the entity block it belongs to, or null
  bool sleeping = false;
  bool initialised = false;  // at least one init level ran
};

// --- class registry (host class library) ---------------------------------------------------------
// Registers a class; false (with a log line) for a null record, an empty or duplicate name.
bool entity_register(const entity_reg_t* reg);
const entity_reg_t* entity_find_class(const char* name);  // case ignored
int entity_class_count();
const entity_reg_t* entity_class(int index);  // in registration order
void entity_registry_clear();                 // for tests

// Creates an object of a registered class (memory null: the factory allocates). Null when the
// class is unknown or its factory answers null; the failure is logged.
entity_t* entity_create(const char* class_name, void* memory = nullptr);
// Destroys an object through the destroy function of the triple that created it, exactly once.
void entity_free(entity_t* entity, bool in_place = false);
// Number of objects created through factories and not yet destroyed.
int entity_live_count();
// True when the level chain holds the level.
bool level_list_has(const level_list_t* list, int level);
