// Lane placement and lane lists for the AI traffic: cars are put on an edge and a lane, moved
// along the edge's curve or along the lane curves of a junction, handed from edge to edge,
// changed between lanes, led along a hired driver's route, and told which semaphore (stopping
// place) they meet next. Also the traffic-light groups of lit crosses.
//
// lane_ctrl_t is the game controller's component for this; the controller owns it and supplies
// the road map, the templates and the neighbours (traffic, economy, random numbers) through
// lane_services_t. The traffic owns the car records; this code never allocates or frees them.
//
// Units: centimetres, seconds; y up. A car's lateral offset is positive to the right of travel:
// the side vector of a heading D is D x (0, 1, 0) = (-Dz, 0, Dx).
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "road/game_ctrl/clock.h"
#include "road/game_ctrl/neighbour_records.h"
#include "road/game_ctrl/semaphores.h"

struct road_map_t;
struct map_edge_t;
struct seg_road_def_t;
struct seg_prefab_def_t;
struct seg_curve_t;

// What the lane code needs of the controller and its neighbours.
class lane_services_t {
 public:
  virtual ~lane_services_t() = default;
  // Templates of an edge: the road model of a road or city road, the definition of a junction;
  // null when the edge has none.
  virtual const seg_road_def_t* road_def(int32_t edge) = 0;
  virtual const seg_prefab_def_t* junction_def(int32_t edge) = 0;
  // The traffic's lane lists: leave_road answers false while another car is ahead.
  virtual bool leave_road(traffic_car_t& car) = 0;
  virtual void enter_road(traffic_car_t& car, int32_t road_key, int32_t lane, bool direction) = 0;
  // The economy: fills a driver's six-step route window; fills the window's last step.
  virtual void get_route_window(int32_t driver, route_step_t* window) = 0;
  virtual void get_route_lookahead(int32_t driver, route_step_t* window) = 0;
  // Uniform in [0, 1).
  virtual float random_unit() = 0;
};

// Traffic road key of a group of eight curves of a junction.
inline int32_t junction_road_key(int32_t edge, int32_t curve) {
  return edge * 50 + curve / 8 + 300000;
}

// Turns a definition vector by an edge orientation (0-3) about y.
vec_t junction_rotate(const vec_t& p, int orientation);

constexpr int32_t lane_max_hops = 64;

class lane_ctrl_t {
 public:
  lane_ctrl_t(road_map_t& map, lane_services_t& services) : map_(&map), services_(&services) {}
  // The owner binds again after its memory moved (the map usually lives in the owner).
  void bind(road_map_t& map, lane_services_t& services) { map_ = &map, services_ = &services; }

  // Semaphore states and the light-cycle mask that the controller keeps.
  semaphore_table_t semaphores;
  uint8_t phase_mask = 0x80;
  light_groups_t lights;

  bool place_car(traffic_car_t& car, int32_t edge, bool forward, float speed, float lane,
                 float fraction);
  bool place_car_on_route(traffic_car_t& car, int32_t edge, int32_t neighbour, float speed,
                          float fraction, bool& forward, int32_t driver, route_step_t* window);
  const seg_road_def_t* update_car_offset(traffic_car_t& car);
  int32_t get_lane_count(int32_t edge, bool first);
  // Moves the car by dt along its path, on to further edges and curves as far as it gets. A move
  // that passes more than lane_max_hops pieces at once (degenerate curve lengths) stops there.
  // Where nothing a car may drive on lies beyond its road or junction curve, the car stands at
  // the end and is marked at its road's end (traffic_car_t::road_end).
  int32_t advance_car(traffic_car_t& car, float dt);
  // Whether a car may drive on the edge: a junction with its definition, or a road or city road
  // with a road model that is not terrain only.
  bool drivable(int32_t edge) const;
  // Null on a junction or an edge without a road model; else the road model.
  const seg_road_def_t* start_lane_change(traffic_car_t& car, float lane);
  int32_t find_next_semaphore(traffic_car_t& car);
  void enter_junction(int32_t edge, traffic_car_t& car, int32_t lane);
  // For a car on a road or city road whose edge ends at a junction: the way it will take through
  // it (the curve is chosen now and kept for its entry; the curves it leads into; a run-out past
  // the way out) as straight pieces, their ends in pairs in `ends` (at most max / 2 pieces);
  // answers the number of pieces, 0 when no junction follows the car's edge or the car follows a
  // route.
  int32_t junction_ways(traffic_car_t& car, vec_t* ends, int32_t max);
  // For a car on a junction: the way it has still to drive there (its curve from the piece it is
  // on, the curves it may lead into, a run-out past the way out), as junction_ways gives it; 0
  // when the car is on no junction or has no curve.
  int32_t junction_way_on(const traffic_car_t& car, vec_t* ends, int32_t max);
  int32_t choose_curve(const traffic_car_t& car, const seg_curve_t* curves,
                       const int32_t* candidates, int32_t count);
  int32_t next_curve(const traffic_car_t& car, const seg_prefab_def_t& def, int32_t curve);
  void select_route_lanes(route_step_t* window);

  void add_light_group(int32_t edge);
  void remove_light_group(int32_t edge);
  void apply_light_phase(uint8_t mask);

  // Road queries of the traffic, the police and the player's truck.
  int32_t get_speed_limit(const traffic_car_t& car) const;  // cm/s: 10000 on roads, 800 elsewhere
  void get_edge_start(int32_t edge,
                      vec_t& position) const;  // (0, 0, 0) for an index past the edges
  // The middle of the edge's curve, moved beside a road past its first-direction lanes.
  void get_roadside_point(int32_t edge, vec_t& position, quat_t& rotation);
  // False when the position lies on the wrong side of the edge's curve for the heading.
  bool check_driving_side(int32_t edge, const vec_t& position, const vec_t& heading) const;
  bool is_city_road(int32_t edge) const;
  bool has_railing_3_4(int32_t edge) const;
  bool has_railing_7_9(int32_t edge) const;
  // Wheel contact class: -1 none or junction, 2 city road; roads by look 1 -> 0, 4 -> 1, else 3.
  int32_t get_surface_class(int32_t edge) const;

  // A definition point of junction edge `edge` in the world.
  vec_t place_point(int32_t edge, const seg_prefab_def_t& def, const vec_t& p) const;

 private:
  int32_t advance_on_road(int32_t edge, traffic_car_t& car, float dt, bool city);
  // The node of junction edge `edge` by which a car leaves through definition output `output`,
  // and the edge beyond it (-1 for either when there is none).
  int32_t exit_node(int32_t edge, const seg_prefab_def_t& def, int32_t output) const;
  int32_t exit_edge(int32_t edge, const seg_prefab_def_t& def, int32_t output) const;
  // Whether curve `curve` of junction edge `edge`, through the curves that follow it, leaves the
  // junction onto an edge a car may drive on.
  bool curve_leads_on(int32_t edge, const seg_prefab_def_t& def, int32_t curve, int depth) const;
  int32_t advance_on_junction(int32_t edge, traffic_car_t& car, float dt);
  // The pieces of curve `curve` of junction edge `edge` from its point `from_point` on, of the
  // curves it leads into and of a run-out past a way out (junction_ways).
  int32_t curve_way(int32_t edge, const seg_prefab_def_t& def, int32_t curve, int32_t from_point,
                    vec_t* ends, int32_t max) const;
  // Moves the route window on by one step and fills its lanes again.
  void shift_route(traffic_car_t& car);
  // Semaphore of the first curve of lane `lane` when entering junction `junction` at slot `slot`.
  int32_t junction_entry_semaphore(int32_t car_edge, int32_t junction, int32_t slot, int32_t lane);
  bool valid_edge(int32_t edge) const;
  // The edge's curve between its nodes at t: point and tangent.
  void edge_curve(const map_edge_t& e, float t, vec_t& point, vec_t& tangent) const;
  // The parameter of edge e's curve at its point nearest `position` on the ground.
  float nearest_on_edge(const map_edge_t& e, const vec_t& position) const;
  int32_t slot_of_node(int32_t edge, int32_t node) const;
  int32_t slot_entered_by(int32_t edge, int32_t other_edge) const;

  road_map_t* map_;
  lane_services_t* services_;
  int32_t hops_ = 0;  // nested moves within one advance_car call
};
