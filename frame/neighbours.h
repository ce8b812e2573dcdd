// What the game frame calls of the controllers and screens that other subsystems build: the save
// sections of the environment, the game controller, the traffic and the economy, the economy's
// time stamp, the calls the session commands make, the player's truck pager line and the message
// box handler, and the world presentation's decal pool (defined in world/decals/).
//
// A controller offers these by deriving from the interface besides its entity base; the game
// frame reaches it through the bridge slot's item (acquired for the call, released after it) and
// asks the entity for the interface. An entity that does not offer it (a class still waiting for
// its subsystem) writes and reads a save section of its tag alone.
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/host_types.h"
#include "engine/math_types.h"
#include "physics/physics.h"

class vprocess_t;

// Save section tags, each written with its terminating zero byte.
inline constexpr char save_tag_environment[] = "3nv1r0nm3nth34d3r";  // 18 bytes
inline constexpr char save_tag_game_ctrl[] = "g4m3ctrlh34d3r";       // 15 bytes
inline constexpr char save_tag_traffic[] = "tr4ff1ch34d3r";          // 14 bytes
inline constexpr char save_tag_economy[] = "3c0n0m7ctrlh34d3r";      // 18 bytes
inline constexpr char save_tag_time_stamp[] = "t1m3st4mph34d3r";     // 16 bytes
static_assert(sizeof save_tag_environment == 18 && sizeof save_tag_game_ctrl == 15 &&
                  sizeof save_tag_traffic == 14 && sizeof save_tag_economy == 18 &&
                  sizeof save_tag_time_stamp == 16,
              "save tags are stored with their zero byte");

// One controller's section of the save game. save_section writes the tag (with its zero byte) and
// the data behind it and answers the bytes written, or -1 when a write failed. load_section reads
// exactly the tag's bytes, answers -1 when they differ from the tag or the data is cut short, and
// otherwise the bytes read in all.
class save_section_owner_t {
 public:
  virtual int save_section(int file) = 0;
  virtual int load_section(int file) = 0;

 protected:
  ~save_section_owner_t() = default;
};

// "environment" (its section: the weather state).
class environment_services_t : public save_section_owner_t {
 protected:
  ~environment_services_t() = default;
};

// "game.ctrl".
class game_ctrl_services_t : public save_section_owner_t {
 public:
  // After a saved game was read: rebuilds what the section restored.
  virtual void post_load() = 0;
  // Game seconds into the week, 0 to 604,800.
  virtual float get_week_time() = 0;

 protected:
  ~game_ctrl_services_t() = default;
};

// "traffic" (its section is its tag alone).
class traffic_services_t : public save_section_owner_t {
 public:
  // Prints "We have %d registered roads and %d of %d spawned cars".
  virtual void print_info() = 0;

 protected:
  ~traffic_services_t() = default;
};

// "economy.ctrl" (its section carries the player truck's block).
class economy_services_t : public save_section_owner_t {
 public:
  // The last 24 bytes of a save: tag, the economy's week (int32), the game clock (float).
  // Answers 24, or -1 (write failed / tag differs or cut short). Loading keeps nothing.
  virtual int save_time_stamp(int file) = 0;
  virtual int load_time_stamp(int file) = 0;
  // Shows the scenario instructions 4.5 s after a loaded game starts.
  virtual void schedule_instructions() = 0;
  // Rebuilds the player's truck from the company's current truck record.
  virtual void apply_player_truck(int flag) = 0;

 protected:
  ~economy_services_t() = default;
};

// "actors.car", the player's truck.
class player_truck_services_t {
 public:
  // Shows a localisation key as the HUD's pager line; with sound, plays the pager sound too.
  virtual void show_message(const char* text, bool sound) = 0;

 protected:
  ~player_truck_services_t() = default;
};

// The handler of the message box window ("dialog"/"msgbox", "/ui/msgbox.esc").
class msgbox_services_t {
 public:
  // Title into view 100, text into view 110; buttons 1 OK and Cancel, 2 Close, 4 Yes and No;
  // pause: the game pauses while the box is open.
  virtual void setup(const char* title, const char* text, int buttons, bool pause) = 0;
  // 1 while open; after closing 2, 8 or 4 for the buttons of views 10, 20 and 30.
  virtual int get_state() = 0;

 protected:
  ~msgbox_services_t() = default;
};

// The interface an entity offers, or null (also for a null entity).
template <typename T>
T* neighbour_as(entity_t* entity) {
  return dynamic_cast<T*>(entity);
}

// --- decal pool of the world presentation ---------------------------------------------------
class world_proc_t;

// Flags of decal_spawn_t.
constexpr uint32_t decal_flag_depth_shading = 0x1;  // greyer towards the box's near and far faces
constexpr uint32_t decal_flag_zero_alpha = 0x2;     // every point's alpha byte 0

// The parameters of one decal placement. Where a caller passes none, the decal's own properties
// decide.
struct decal_spawn_t {
  float rotation;  // degrees: roll of the projection about its axis
  float scale_x;   // scale of the projection frame
  float scale_y;
  float width;  // factors on the decal's x_scale and y_scale
  float height;
  float depth;          // cm: full depth of the projection box; 0 or less derives it
  float max_angle;      // degrees: polygons turned further from `direction` are skipped (180: none)
  vec_t direction;      // reference of the angle test
  float radius_factor;  // limited to 0..1 and squared: polygons farther from the hit are skipped
  int32_t excluded_count;
  const int32_t* excluded;  // material numbers whose polygons are skipped
  uint32_t colour;          // packed colour of every point
  uint32_t flags;           // decal_flag_*

  void set_defaults() {
    rotation = 0.0f;
    scale_x = scale_y = 1.0f;
    width = height = 1.0f;
    depth = -1.0f;
    max_angle = 180.0f;
    direction = {0.0f, 1.0f, 0.0f};
    radius_factor = 1.0f;
    excluded_count = 0;
    excluded = nullptr;
    colour = 0xFFFFFFFFu;
    flags = 0;
  }
};

// The decal pool (world presentation): one decal entity per decal script and world process, the
// pieces of every type class counted against its limit, the oldest dropped first. It lives while
// a reference is held: decal_pool_init adds one (the first sets every class 0-254 to max(limit,
// 0)), decal_pool_release drops one (the last fades every decal and empties the tables).
void decal_pool_init(int32_t limit);
void decal_pool_release();
// The limit of one type class; entries above it are dropped first.
void decal_pool_set_limit(uint8_t decal_class, uint32_t limit);
// The decal of `script` at the first hit of the ray from..to through the process's physics
// (collide: the callback record, or null for the process's own). size > 0: one placement on every
// geometry within `size` of the hit. Answers the decal of the last placement, or null when the ray
// hit nothing or the script cannot be spawned. keep: the pieces are never dropped.
c_item_t* decal_pool_spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                           const phys_collide_cb_t* collide, const char* script,
                           const decal_spawn_t* params, uint8_t keep, float size);
// Starts the fade-out of a pooled decal; false (nothing changed) for any other item.
bool decal_pool_fade(c_item_t* item);

// The pool as the world process reaches it: world_decal_pool() answers the functions above, or a
// stand-in that a test put in their place with world_decal_pool_replace (null puts the pool back).
class decal_pool_services_t {
 public:
  virtual void init(int32_t limit) = 0;
  virtual void release() = 0;
  virtual void set_limit(uint8_t decal_class, uint32_t limit) = 0;
  virtual c_item_t* spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                          const phys_collide_cb_t* collide, const char* script,
                          const decal_spawn_t* params, uint8_t keep, float size) = 0;
  virtual bool fade(c_item_t* item) = 0;

 protected:
  ~decal_pool_services_t() = default;
};
decal_pool_services_t& world_decal_pool();
void world_decal_pool_replace(decal_pool_services_t* pool);
