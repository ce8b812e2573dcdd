// The segment server's run-time instances: what the render slots, the map drawing and the game
// controller place from the templates while a map is shown (vegetation, signs with their boards,
// traffic lights, street lamps, movers), the lists that hold them and the pools they come from.
//
// Every instance list is an intrusive doubly linked list of records taken from one fixed-size
// pool (bmem_manager) of the segment server. Layout on this 64-bit build: records hold their
// links, resource references and the attached body as pointers, so they are larger than the
// 32-bit words of the original layout; pools are sized with sizeof.
//
// Units: centimetres; rotations are quaternions.
#pragma once
#include <cstdint>
#include <new>

#include "engine/containers.h"
#include "engine/host_types.h"
#include "engine/math.h"

class rigid_body_t;
struct seg_lamp_decal_t;

// What a prop instance is, so that whoever holds it gives it back to the right list.
enum seg_prop_kind_t : uint8_t {
  seg_prop_vegetation = 1,
  seg_prop_lamp = 2,
  seg_prop_traffic_light = 3,
};

// The head of every prop instance: the visible byte the server draws by and the kind.
struct seg_prop_instance_t {
  uint8_t visible = 1;
  uint8_t kind = 0;
};

struct seg_veg_instance_t : seg_prop_instance_t {
  seg_veg_instance_t* next = nullptr;
  seg_veg_instance_t* prev = nullptr;
  vec_t position{};
  int32_t model = -1;
  int32_t rotation = 0;  // index 0-63 into the rotation table
  vec_t normal{};
  uint32_t colour = 0xFFFFFFFFu;  // 0xFF, then the third, second and first component, high to low
};

struct seg_light_instance_t : seg_prop_instance_t {
  seg_light_instance_t* next = nullptr;
  seg_light_instance_t* prev = nullptr;
  vec_t position{};
  quat_t rotation = quat_t::identity();
  int32_t light = -1;  // traffic-light template
  uint8_t flags = 0;   // seg_light_flag_*
};
// Which lamp-state pair the light follows (set: pair 1).
constexpr uint8_t seg_light_flag_pair = 0x1;
// Every lamp triple shows the pair's second state.
constexpr uint8_t seg_light_flag_second = 0x2;

struct seg_lamp_instance_t : seg_prop_instance_t {
  seg_lamp_instance_t* next = nullptr;
  seg_lamp_instance_t* prev = nullptr;
  vec_t position{};
  quat_t rotation = quat_t::identity();
  int32_t lamp = -1;                  // city lamp template
  seg_lamp_decal_t* decal = nullptr;  // built the first night the lamp is near the camera
};

struct seg_mover_instance_t {
  seg_mover_instance_t* next = nullptr;
  seg_mover_instance_t* prev = nullptr;
  vec_t position{};
  quat_t rotation = quat_t::identity();
  int32_t model = -1;  // free-item model
  int32_t look = -1;   // free-item look
};

// Sign instance flags.
constexpr uint8_t sign_flag_attached = 0x1;  // a loose box is attached
constexpr uint8_t sign_flag_loose = 0x2;     // the sign model's loose-box flag (owner code -3)
constexpr int seg_sign_boards = 3;

// A placed sign: its boards are UI windows taken from the board stacks. The arrow values are
// misc-arrow indices (0 left, 1 right, 2 straight; -1 none) and the road-name kinds road
// background indices (0 shield, 1 plain name; -1 none).
struct seg_sign_instance_t {
  seg_sign_instance_t* next = nullptr;
  seg_sign_instance_t* prev = nullptr;
  uint8_t visible = 1;
  vec_t position{};
  quat_t rotation = quat_t::identity();
  int32_t sign = -1;  // sign template (seg_sign_def_t)
  int32_t arrows[seg_sign_boards] = {-1, -1, -1};
  int32_t road_kinds[seg_sign_boards] = {-1, -1, -1};
  c_item_t* boards[seg_sign_boards] = {};  // board windows, null where the model has none
  int32_t record = -1;                     // the map's sign record
  uint8_t flags = 0;
  rigid_body_t* body = nullptr;  // the attached loose box, null none
  int32_t box_number = -1;       // its record number, -1 none
  vec_t box_size[2] = {};        // a size with squared length below 1 means no board box
  vec_t box_centre[2] = {};      // in the sign's frame
};

// An intrusive list of instances of one kind over a pool of the segment server. New records are
// value-initialised; removal runs the destructor and gives the block back.
template <class T>
struct seg_instance_list_t {
  T* first = nullptr;
  T* last = nullptr;
  bmem_manager* pool = nullptr;
  int32_t count = 0;

  // Null (with the pool's log line) when no block can be had.
  T* add() {
    void* block = pool ? pool->alloc() : nullptr;
    if (!block) return nullptr;
    T* t = new (block) T{};
    t->prev = last;
    (last ? last->next : first) = t;
    last = t;
    ++count;
    return t;
  }
  void remove(T* t) {
    if (!t) return;
    (t->prev ? t->prev->next : first) = t->next;
    (t->next ? t->next->prev : last) = t->prev;
    --count;
    t->~T();
    pool->free(t);
  }
  bool contains(const T* t) const {
    for (const T* s = first; s; s = s->next)
      if (s == t) return true;
    return false;
  }
  template <class Fn>
  void clear(Fn&& before_remove) {
    while (first) {
      before_remove(*first);
      remove(first);
    }
  }
  void clear() {
    clear([](T&) {});
  }
};

// The head of one vegetation model's instance list.
using seg_veg_list_t = seg_instance_list_t<seg_veg_instance_t>;

// The company headquarters shown on the map.
struct seg_headquarters_t {
  uint8_t visible = 0;
  vec_t position{};
  quat_t rotation = quat_t::identity();
  int32_t model = 0;
  uint32_t colour = 0xFFFFFFFFu;
  int32_t part_count = 0;
};
