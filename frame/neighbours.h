// What the game frame calls of the controllers and screens that other subsystems build: the save
// sections of the environment, the game controller, the traffic and the economy, the economy's
// time stamp, the calls the session commands make, the player's truck pager line and the message
// box handler, and the world presentation's decal pool.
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
// Placement record of a pooled decal: the size record's two extents first.
struct decal_placement_t {
  float extent[2];
  float reserved[6];
};

// Counted start of the pool with an instance limit for all classes; the limit of one class,
// removing the oldest decals above it.
void decal_pool_init(int limit);
void decal_pool_set_limit(int decal_class, int limit);
// A decal at the first ground hit of the ray from..to (or per geometry found around it when the
// search size is above 0); null when none was placed.
c_item_t* decal_pool_spawn(vprocess_t* process, const vec_t& from, const vec_t& to,
                           const phys_collide_cb_t& collide, const char* name,
                           const decal_placement_t& placement, int flags, float search_size);
// Starts a pooled decal's fade-out.
bool decal_pool_fade(c_item_t* item);

// The pool as the world process reaches it: world_decal_pool() answers the functions above, or a
// stand-in that a test put in their place with world_decal_pool_replace (null puts the pool back).
class decal_pool_services_t {
 public:
  virtual void init(int limit) = 0;
  virtual void set_limit(int decal_class, int limit) = 0;
  virtual c_item_t* spawn(vprocess_t* process, const vec_t& from, const vec_t& to,
                          const phys_collide_cb_t& collide, const char* name,
                          const decal_placement_t& placement, int flags, float search_size) = 0;
  virtual bool fade(c_item_t* item) = 0;

 protected:
  ~decal_pool_services_t() = default;
};
decal_pool_services_t& world_decal_pool();
void world_decal_pool_replace(decal_pool_services_t* pool);
