// Per-frame pieces of the game controller that follow the player's truck: the far distance of the
// game's view, the camera side of the cut planes, the sky swaps, and the area map's city check.
//
// view_range_ctrl_t is the game controller's component for these; it keeps the area-map, city
// and sky-swap state and reaches the map, the active lists and the positions through
// view_range_services_t, which the controller implements.
#pragma once

#include <cstdint>

#include "engine/containers.h"
#include "road/map_file.h"

// The area map, the city and the sky swap as the save game keeps them.
struct game_map_state_t {
  uint8_t map_shown = 0;
  uint8_t in_city = 1;
  uint8_t city_zoom = 1;
  float map_zoom = 69000.0f;   // cm: the city zoom of the area map
  int32_t city = -1;           // city index, -1 none
  int32_t sky_swap_item = -1;  // misc item of the current sky swap, -1 none
  float swap_entry[2] = {};    // x, z
  float swap_exit[2] = {};     // x, z
  float swap_direction[2] = {};
  float swap_length = 0.0f;
  int32_t sky_exit = -1;     // sky index of the exit end, -1 none
  int32_t sky_entry = -1;    // sky index of the entry end, -1 none
  int32_t sky_applied = -1;  // sky index last applied, -1 none
};

// Far distances (cm) of the view range.
constexpr float view_range_base = 20000.0f;      // V at g_view_dist 0
constexpr float view_range_per_unit = 30000.0f;  // V grows by this per unit of g_view_dist
constexpr float view_range_fixed = 45000.0f;     // far distances at or above this are never changed
constexpr float view_range_min_speed = 50.0f;    // cm/s: slower trucks leave the range alone
constexpr float sky_swap_reach_sq = 9000000.0f;  // (3000 cm)^2 around each end of a sky swap

// View distance V of the graphics options for a g_view_dist value.
float view_range_distance(float view_dist_value);
// The far distance (cm) of the game's view, written by the environment at its start and by the
// graphics options; V of g_view_dist 1 until then.
extern float view_far_distance;

// One frame of the view range: inside a city the far distance shrinks towards max(20000, 0.7 V),
// outside it grows towards V, each by speed x dt (cm/s, s) and without clamping the last step.
// Returns true when far_distance changed and has to be written back.
bool view_range_step(float& far_distance, float view_distance, bool in_city, float speed, float dt);

// Writes each active cut plane's camera side (value[0]: -1 outside its band, else 0 or 1).
// List elements are misc item indices; stale indices and other item types are skipped.
void cut_planes_update(road_map_t& map, const vptrlist_t& active, const vec_t& camera);

// What a sky swap needs of the environment.
class sky_swap_env_t {
 public:
  virtual int32_t current_sky() = 0;
  virtual void set_sky(int32_t sky) = 0;  // with the segment server's sky shader of that index
  virtual void set_blend(float blend) = 0;
  virtual void update_sky_dome() = 0;

 protected:
  ~sky_swap_env_t() = default;
};

// One frame of the sky swaps for the truck at (x, z). Without an environment the swap is tracked
// but nothing is applied (the applied sky stays -1 on entry).
void sky_swap_step(game_map_state_t& state, const road_map_t& map, const vptrlist_t& active,
                   float x, float z, sky_swap_env_t* env);

// Area map: zooms (cm) of the in-game map and the distance that triggers a city check.
constexpr float area_map_city_zoom = 69000.0f;
constexpr float area_map_wide_zoom = 890000.0f;
constexpr float area_map_recheck_sq = 4000000.0f;  // (2000 cm)^2
// A last-check position no truck can be near: the next city check runs at once.
constexpr vec_t area_map_force_check = {0.0f, -666666688.0f, 0.0f};

// The map window's area-map component and the fields of it that the controller writes.
constexpr int game_map_component_id = 1000;
class area_map_view_t {
 public:
  virtual void set_state(uint8_t active, uint8_t city_mode, float zoom) = 0;
  virtual void build_roads(const map_bounds_t& slab) = 0;

 protected:
  ~area_map_view_t() = default;
};

// What the map key asks of the map window.
enum map_key_action_t : int { map_key_show, map_key_zoom_out, map_key_hide };

// One press of the map key: cycles shown zoomed in, shown zoomed out, hidden (outside cities the
// first state shows the wide zoom already). Updates the flags and the last-check position; the
// caller shows or hides the window and the truck's HUD (shown exactly when the map is not).
map_key_action_t map_key_step(game_map_state_t& state, vec_t& last_check);

// City check at the truck position p: once the truck moved more than 2000 cm from last_check,
// looks up its city (find_city answers -1 outside cities) and, while the map is shown, sets the
// component and rebuilds its roads around p. Returns true when a check ran.
bool city_check_step(game_map_state_t& state, vec_t& last_check, const vec_t& p,
                     int32_t (*find_city)(void* user, const vec_t& p), void* user,
                     area_map_view_t* view);

// Five-axis slab of the box from p - (zoom, zoom, zoom) to p + (zoom, zoom, zoom).
map_bounds_t area_map_slab(const vec_t& p, float zoom);

class view_range_services_t {
 public:
  virtual road_map_t& road_map() = 0;
  // The active cut planes and sky swaps (misc item indices).
  virtual const vptrlist_t& active_cut_planes() = 0;
  virtual const vptrlist_t& active_sky_swaps() = 0;
  // Where the camera was when the map was last drawn.
  virtual vec_t camera_position() = 0;
  // The player's truck, or the camera while there is no truck.
  virtual vec_t truck_position() = 0;
  // The city whose rectangle holds the point, -1 none.
  virtual int32_t find_city(const vec_t& position) = 0;

 protected:
  ~view_range_services_t() = default;
};

class view_range_ctrl_t {
 public:
  explicit view_range_ctrl_t(view_range_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(view_range_services_t& services) { services_ = &services; }

  // One frame of the cut planes (from the camera) and of the sky swaps (following the truck).
  void step_cut_planes();
  void update_sky_swap();
  // The city check of the truck's position (city_check_step), setting the area-map component
  // (null: none) while the map is shown.
  void check_city(area_map_view_t* view = nullptr);
  // After a saved game was read: the next frame checks the city and the area map again.
  void restored() { last_check_ = vec_t{0.0f, 0.0f, 0.0f}; }

  game_map_state_t& state() { return state_; }
  // Where the city and the area map were last checked.
  vec_t& last_check() { return last_check_; }
  // The session's environment, bound by the controller for the step (null: none).
  void set_sky_env(sky_swap_env_t* env) { sky_env_ = env; }
  sky_swap_env_t* sky_env() const { return sky_env_; }

 private:
  view_range_services_t* services_;
  game_map_state_t state_;
  vec_t last_check_{};
  sky_swap_env_t* sky_env_ = nullptr;
};
