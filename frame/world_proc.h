// The world process: one session (main menu, game, preview of an edited map, or editor) with all
// its entities, its physics and its game_bridge_t. The game process creates one per session
// command and closes the old one.
//
// Each frame the host runs handler(): the frame time goes into an accumulator that is stepped
// through the physics in pieces of 0.02 s while more than 0.02 s remain, then the rest in one
// step (0.05 s gives 0.02, 0.02, 0.01; 0.02 s one step of 0.02; 0 one step of 0), then every
// entity's handler runs. A frame time that is not a finite number of seconds from 0 up is refused
// (logged once, nothing stepped), and a frame is stepped for at most world_frame_time_limit
// seconds: a longer one is cut there, so one frame never steps more than 50 pieces. The game
// process's frame calls draw(). While paused the process sleeps: no physics, no entity handlers;
// drawing goes on while draw enabled is set.
//
// Entities find their session through their process: the world process, its bridge and its
// physics. Spawn failures log through the client process's error channel ("[%s/cl] ") and answer
// false; the caller closes the session.
#pragma once
#include <cstdint>

#include "frame/client_proc.h"
#include "physics/physics.h"

class game_bridge_t;

constexpr float world_physics_piece = 0.02f;  // seconds
// The longest frame time stepped in one frame (seconds); 50 pieces.
constexpr double world_frame_time_limit = 1.0;
constexpr int world_kept_decals = 5;

// The request of spawn_decal, eight 32-bit words. The vehicles pass their width, length, 0, yaw,
// 60, 0 and colour; the tyre tracks 100, the segment length, -1, its yaw, 60, 0 and -1.
struct decal_request_t {
  float width;      // cm
  float length;     // cm: length or height
  float depth;      // cm: full depth of the projection box; 0 or less derives it
  float angle;      // degrees: roll of the projection (the decal's yaw on the ground)
  float max_angle;  // degrees: steeper polygons are skipped
  uint32_t flags;   // decal_flag_* (frame/services/decal_pool.h)
  uint32_t colour;  // packed colour (0xFFFFFFFF: -1)
  uint32_t reserved;
};
static_assert(sizeof(decal_request_t) == 32, "a decal request is eight 32-bit words");

// True only while a rear-view mirror draws the world a second time (draw_secondary from the
// mirror's camera): the game controller then keeps the main view's camera position and expires
// nothing, and draws that must stay out of mirror views leave themselves out.
extern bool mirror_pass_active;

class world_proc_t : public client_proc_t {
 public:
  // Starts the decal pool (1024 decals, 512 of class 1); the destructor gives its reference back.
  world_proc_t();
  ~world_proc_t() override;

  void handler() override;

  // A world process sends and receives no replication message.
  void send_message(const net_message_t&) override {}
  void handle_message(int, mbio_t*, int, const net_addr_t&) override {}
  void receive_messages() override {}

  // Sessions. spawn_game checks that "/maps/%s.mbd" opens (names too long for the bridge's map
  // path are refused), makes the bridge (mode 2 game or 4 preview), names the process after the
  // map and spawns "/scripts/game/game.esc". spawn_editor: mode 3, process "editor",
  // "/scripts/editor/edit.esc", no map check (an empty name gives an empty map path).
  // spawn_menu: mode 1, process "menu", the main menu window shown. A session is spawned once.
  bool spawn_game(const char* name, uint32_t mode);
  bool spawn_editor(const char* name);
  bool spawn_menu();
  // Spawns and initialises an entity script; its first entity becomes the avatar.
  bool spawn_avatar(const char* path);
  // Spawns and initialises the police script; its first entity fills the police slot. A second
  // police is destroyed again ("<game_bridge_t> police already registered") and false answered.
  bool spawn_police(const char* path);
  // false for null; else the bridge's avatar (the editor's cameras).
  bool set_avatar(c_item_t* item);
  // Destroys the bridge, then shuts the process down (the scheduler destroys it once unlocked).
  void close_session();

  // Nothing while pausing is not allowed. Sleeps or wakes the process; draw enabled = !hide.
  void set_paused(bool pause, bool hide);
  // The same whether or not pausing is allowed now, which stays as it was: for a menu that must
  // stop the world under it also while the player's truck has not allowed pausing yet.
  void force_paused(bool pause, bool hide);
  bool is_paused() const { return paused != 0; }

  // From the avatar's view: camera, sound listener, sky, then the draw lists; then the fade of
  // the decals kept last frame. Nothing while draw enabled is clear or without an avatar.
  void draw() override;
  // The same for the rear-view mirror: camera only, no listener, the kept decals left alone.
  void draw_secondary();

  // The "world.sky" entity, held with one reference while it lives.
  void set_sky(c_item_t* item) override;
  void clear_sky() override;

  // A pooled decal of the script at the first ground hit of from..to, laid on every geometry
  // within half the larger of width and length: the parameters are the defaults with the
  // request's width, length, depth, angle, maximum angle, flags and colour, the direction
  // (0, 1, 0) and the materials 1, 2 and 5 excluded. keep false: answers the decal. keep true:
  // the decal is held in a free kept slot (five; a sixth within one frame is not kept) and
  // faded at the next draw; answers null.
  c_item_t* spawn_decal(bool keep, const vec_t& from, const vec_t& to, const char* name,
                        const decal_request_t& request);

  // "/maps/%s.mbd" opens; else "map name : %s is not valid!".
  bool check_map(const char* name);

  // One physics piece of dt seconds (the session's physics process).
  virtual void step_physics(float dt);

  game_bridge_t* bridge = nullptr;   // owned; null until a session is spawned
  float physics_accumulator = 0.0f;  // seconds
  int32_t paused = 0;
  uint8_t draw_enabled = 1;
  uint8_t pausing_allowed = 0;
  c_item_t* sky = nullptr;
  c_item_t** kept_decals = nullptr;  // world_kept_decals slots
  physproc_t physics;

 private:
  // The frame time to step: the process's own, or 0 when it is not usable (logged once), cut to
  // world_frame_time_limit.
  double usable_frame_time();
  bool frame_time_refused = false;
  bool make_bridge(uint32_t mode, const char* allocation_error);
  c_item_t* spawn_block(const char* path);
  // The first entity of a spawned and initialised script, or null ("%s %s cannot be spawned").
  c_item_t* spawn_first_entity(const char* path, const char* what);
  void load_camera(bool full);
  void draw_world();
};
