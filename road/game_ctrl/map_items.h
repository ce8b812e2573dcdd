// Items that the map file does not store but the junction templates imply, made by the game
// controller at init level 10 before the spatial index: service points of forks and prefabs,
// dealer numbers and fuel prices, no-weather areas of free items and junctions, and the road
// hazards of prefab edges (variants of a prefab shown one at a time, drawn anew every 600 s of
// frame time while their edge is not built).
//
// map_items_ctrl_t is the game controller's component for this; the map, the segment server, new
// records and placement come through map_items_services_t, which the controller implements.
//
// Units: centimetres, seconds.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/math_types.h"

struct road_map_t;
struct map_edge_t;
struct seg_prefab_def_t;
class seg_server_t;

// A prefab edge that shows one of several prefab variants; variant 0 is the edge's own model.
constexpr int road_hazard_variants = 8;
constexpr float road_hazard_period = 600.0f;  // s of frame time between re-rolls
struct road_hazard_t {
  int32_t edge = -1;
  int32_t variant_count = 0;                       // 1 to 8 once read
  int32_t models[road_hazard_variants] = {};       // prefab indices
  int32_t first_signs[road_hazard_variants] = {};  // first map sign made for the variant, -1 none
  int32_t current = 0;
};

class map_items_services_t {
 public:
  virtual road_map_t& road_map() = 0;
  // The loaded segment server, null when there is none.
  virtual const seg_server_t* segment_server() = 0;
  // A new misc item or map sign of the map: its index, -1 when memory is refused.
  virtual int32_t make_misc_item() = 0;
  virtual int32_t make_sign() = 0;
  // The segment server's template of a junction edge's model as the edge holds it now; else null.
  virtual const seg_prefab_def_t* template_def(const map_edge_t& edge) = 0;
  // A definition point of junction edge `edge` in the world.
  virtual vec_t place_point(int32_t edge, const seg_prefab_def_t& def, const vec_t& p) = 0;
  // Whether the edge holds a render slot in use (it may be on screen).
  virtual bool edge_built(int32_t edge) = 0;
  virtual float random_unit() = 0;  // uniform in [0, 1)

 protected:
  ~map_items_services_t() = default;
};

class map_items_ctrl_t {
 public:
  explicit map_items_ctrl_t(map_items_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(map_items_services_t& services) { services_ = &services; }

  void create_service_points();
  // The first dealer number, drawn from the dealers there are (0 without dealers).
  void choose_first_dealer();
  // Fuel prices of gas stations and truck stops drawn anew; dealer points numbered from the next
  // dealer number (which stays as it is, so every call numbers them alike).
  void reroll_misc_values();
  void load_road_hazards();
  void create_noweather_areas();
  // The junction template with a hazard's current variant put in place (model and signs of the
  // edge); the flag, when given, tells whether a variant other than 0 is in place.
  const seg_prefab_def_t* edge_def(const map_edge_t& edge, uint8_t* variant_flag);
  // Every 600 s of frame time the hazards whose edge is not built draw a new variant.
  void reroll_hazards(float dt);
  void clear_hazards() { hazards_.clear(); }

  std::vector<road_hazard_t>& hazards() { return hazards_; }
  // s of frame time since the last hazard re-roll (kept by the save game).
  float hazard_timer() const { return hazard_timer_; }
  void set_hazard_timer(float seconds) { hazard_timer_ = seconds; }
  // The economy's dealer count (files in "/defs/dealers/"), set at init level 10.
  int32_t dealer_count() const { return dealer_count_; }
  void set_dealer_count(int32_t count) { dealer_count_ = count; }
  // The number of the first dealer point (kept by the save game).
  int32_t next_dealer() const { return next_dealer_; }
  void set_next_dealer(int32_t dealer) { next_dealer_ = dealer; }

 private:
  map_items_services_t* services_;
  std::vector<road_hazard_t> hazards_;
  float hazard_timer_ = 0.0f;
  int32_t dealer_count_ = 0;
  int32_t next_dealer_ = 0;
};
