// Records and handles shared between the host and the module. Both sides include this header;
// the layouts of the records that the module reads directly (c_item_t, the render pool and queue
// records) are part of the contract and are checked with static_assert where sizes matter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct c_item_t;
struct ci_ops_t;
class def_pool_t;
class vprocess_t;
struct cvar_t;
struct cmd_t;
struct vfs_stat_t;    // engine/vfs.h
struct gfx_path_t;    // opaque: a render path of the host
struct snd_t;         // opaque: a sound of the host's mixer (engine/snd.h)
struct snd_device_t;  // engine/snd.h
class bmem_manager;   // engine/containers.h
// Records of the graphics, sound and input families (engine/gfx.h, engine/inp.h, engine/math.h).
struct gfx_device_t;
struct gfx_mode_t;
struct gfx_view_t;
struct gfx_image_t;
struct inp_device_t;
struct inp_impulse_t;
struct inp_trigger_t;
struct vec_t;
struct mat_sq_t;
struct r_light_t;  // engine/light.h
struct quat_t;     // engine/math.h
// Submission records (engine/render.h).
struct r_packet_t;
struct r_proto_t;
struct gfx_cache_t;
struct gfx_sprite_t;
struct net_addr_t;   // engine/net.h
struct net_iovec_t;  // engine/net.h
// Screen capture callback: called once with the captured image at the frame's gfx_try_capture.
using gfx_capture_fn = void (*)(gfx_image_t* image);
// Called when the display is activated (1) or deactivated (0).
using gfx_activate_fn = void (*)(int active);

// A module loader asked before the host's own kinds with the cache's manager record, the value
// given at registration and the resource name; answers a new item (with one long hold, named by
// the loader or else by the host) or null when the name is not one of its kinds.
struct ci_manager_t;
using mm_loader_fn = c_item_t* (*)(ci_manager_t* manager, void* user, const char* name);

// A module factory of mm_map_fld: called with the owner given to mm_map_fld, a null word and the
// resource name; answers a new item (one long hold) that it named and gave its ops, or null.
using mm_factory_fn = c_item_t* (*)(void* owner, void* unused, const char* name);

// Manager record whose current stamp an item with flag 0x1 follows.
struct ci_manager_t {
  uint16_t stamp;
};

// Owner record of an item: its first field counts the references into its children.
struct ci_owner_t {
  int32_t child_refs;
};

// Operation table of an item. Entry 0 loads the item and answers its object, or null on failure;
// entry 6 runs exactly once when the item dies (the module's guard unlock for its own kinds).
//
// Unloading a loaded item runs entry 2 (the kind's own unload: what it holds besides its memory)
// and then entry 1 (its memory); ci_makeup_ops gives a missing entry 1 the generic free. Entry 3
// moves the item's pinned memory to a new address. Entries 7 and 8 are two numbers of the kind's
// that this host keeps but does not read; records that leave them out hold 0.
struct ci_ops_t {
  void* (*load)(c_item_t* item);                    // 0
  void (*mem_free)(c_item_t* item);                 // 1
  void (*hw_free)(c_item_t* item);                  // 2
  void (*move)(c_item_t* item, void* new_address);  // 3
  void (*hw_load)(c_item_t* item);                  // 4
  void (*destroy)(c_item_t* item);                  // 5
  void (*unlock)(c_item_t* item);                   // 6
  intptr_t word7 = 0;                               // 7
  intptr_t word8 = 0;                               // 8
};

// Item flags the module reads.
constexpr uint16_t ci_flag_follows_stamp = 0x1;
constexpr uint16_t ci_flag_idle_mask = 0x3;
constexpr uint16_t ci_flag_loaded = 0x8;

// The host's reference-counted resource item. The first eight fields are read and written by the
// module's inline acquire and release; the rest belong to the host.
struct c_item_t {
  uint16_t flags;
  uint16_t stamp;
  void* object;
  ci_manager_t* manager;
  const ci_ops_t* ops;
  uint32_t second_count;
  uint32_t ref_count;
  ci_owner_t* owner;
  // host part
  c_item_t* parent;
  c_item_t* first_child;
  c_item_t* next_sibling;
  char* name;
  void* host_data;
  // A word of the item's creator: a module factory keeps there the owner it was given (the
  // entity that mapped the item), which its load reads. The host never reads it.
  void* user;
};

// A render pool as the host's render path keeps it.
struct gfx_pool_t;
using gfx_pool_fn = void (*)(gfx_pool_t* pool);
struct gfx_pool_t {
  const char* description;
  const char* name;
  int32_t priority;
  int32_t flag;
  gfx_pool_fn begin;
  void* zero;
  gfx_pool_fn sort;
  void* rest[8];
};

// Queue record handed to a pool: first word 0, second a five-word record.
struct gfx_queue_t {
  uintptr_t first;
  uintptr_t* words;
};

// The zero answer of a function returning T (nothing for void), for stand-ins of unbound calls.
template <typename T>
T zero_answer() {
  if constexpr (!std::is_void_v<T>) return T{};
}
