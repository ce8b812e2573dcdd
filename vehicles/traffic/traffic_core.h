// The AI traffic's records and its work on plain data: the registered roads with their lane lists,
// the 128 car slots with the free stack and the active list, the car types and the choice among
// them, spawning and removal, and the per-step update that orders the traffic's work.
//
// traffic_core_t asks the road network, the random numbers and the session's neighbours through
// traffic_world_t, so it runs without a game controller (the traffic entity adapts the controller;
// tests give it a small map of their own). It lives on the heap: the host may move the entity,
// never the core.
//
// Lane lists: one per road, direction (0: against the edge's node order, 1: along it; junction
// groups use 1) and lane (the truncated lane number, 0 to 7). A list runs from its head, the
// front car, to its tail through the cars' behind links; the ahead links run back.
//
// Units: centimetres, seconds; distances to the camera are compared squared (cm^2).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math.h"
#include "road/game_ctrl/neighbour_records.h"

struct qsm_t;
struct snd_t;
struct c_item_t;

constexpr int32_t traffic_slots = 128;          // slot 0 is the hired driver's truck
constexpr int32_t traffic_road_capacity = 256;  // roads registered at once
constexpr int32_t traffic_road_segments = 32;   // segments listed per road
constexpr int32_t traffic_lanes = 8;            // lane lists per direction
constexpr int32_t traffic_walk_limit = 500;     // steps of an ordered insertion's search
constexpr int32_t traffic_motor_voices = 9;
constexpr int32_t traffic_horns = 5;
constexpr int32_t traffic_flare_shaders = 5;
constexpr uint8_t traffic_no_happy_hour = 255;
constexpr int32_t traffic_police_type = 0;  // car type roles, in the order of the type list
constexpr int32_t traffic_fast_type = 1;
constexpr int32_t traffic_driver_type = 3;

// Squared camera distances (cm^2) of spawning and removal.
constexpr float traffic_spawn_far2 = 2.304e9f;        // 480 m: no spawn beyond
constexpr float traffic_spawn_near2 = 4e8f;           // 200 m: no spawn nearer, outside a burst
constexpr float traffic_spawn_near_burst2 = 2.16e7f;  // 46.5 m during a burst
constexpr float traffic_spawn_spacing2 = 2.5e7f;      // 50 m between cars of one lane
constexpr float traffic_single_lane_spacing = 25.0f;  // times the spacing: 250 m
constexpr float traffic_remove_far2 = 2.5e9f;         // 500 m
constexpr float traffic_remove_wreck2 = 2.5e8f;       // 158 m
constexpr float traffic_remove_driver2 = 8.1e9f;      // 900 m
constexpr float traffic_ticket_near2 = 7.2e6f;        // 26.8 m
constexpr float traffic_queue_near2 = 3.6e7f;         // 60 m: a car behind follows this one
constexpr float traffic_driver_hidden2 = 1.2e9f;      // 346 m: the driver's truck appears beyond
constexpr float traffic_driver_horn2 = 1.8e7f;        // 42.4 m: the driver's truck greets within
constexpr float traffic_greeting_delay = 5.0f;        // s after the driver's truck appeared
constexpr float traffic_burst_time = 5.0f;            // s of spawning every step after a reset
constexpr float traffic_spawn_interval = 0.4f;        // s by day; times 30 at night
constexpr float traffic_cruise_margin = 1000.0f;      // cm/s of the cruise target above the cruise
constexpr float traffic_lane_half =
    175.0f;  // cm: half the lane width of the roads (lane base -175, width 350)
constexpr float traffic_centre_line_gap =
    20.0f;  // cm a drifting car keeps between its side and its lane's edge

// One registered road: a plain road (its road number) or a group of eight junction curves.
struct traffic_road_t {
  int32_t key = 0;
  int32_t references = 0;
  int32_t segment_count = 0;
  int32_t segments[traffic_road_segments] = {};
  int32_t heads[2][traffic_lanes];
  int32_t tails[2][traffic_lanes];
  uint8_t car_count = 0;
  bool released = false;
  bool junction_group = false;
  int32_t first_curve = -1;

  void clear_lists();
  bool lists_empty() const;
};

// One AI car type: model, light and box positions from the model's bones (model space, cm),
// cruise speed, spawn probabilities, happy hour and motor sound kind.
struct ai_car_type_t {
  qsm_t* model = nullptr;  // parts 0, 1, 2: near, middle, far
  qsm_t* wheel_model = nullptr;
  vec_t wheels[4] = {};
  vec_t left_blinkers[2] = {};  // front, rear
  vec_t right_blinkers[2] = {};
  vec_t front_lights[2] = {};
  vec_t back_lights[4] = {};
  vec_t beacons[8] = {};
  uint8_t front_light_count = 0;
  uint8_t back_light_count = 0;
  uint8_t beacon_count = 0;
  uint8_t speed = 0;  // cruise speed, m/s
  float length = 0.0f;
  float width = 0.0f;
  float half_height = 0.0f;
  vec_t box_size = {};
  float body_centre_height = 0.0f;
  int32_t deform_bones[15] = {};
  vec_t deform_directions[15] = {};
  uint8_t deform_count = 0;
  uint8_t wheel_count = 0;
  bool two_wheeler = false;
  uint8_t happy_hour = 0;
  float day_prob = 0.0f;
  float night_prob = 0.0f;
  float city_prob = 0.0f;
  float outback_prob = 0.0f;
  uint8_t motor_kind = 0;
};

// What the traffic asks of the road network and the session.
class traffic_world_t {
 public:
  virtual ~traffic_world_t() = default;
  // Whether the console variable g_traffic lets the traffic work (it does not begin with "0").
  virtual bool enabled() = 0;
  // Map topology: an edge's kind (0 city road, 1 road, above junctions; -1 for no edge), its node
  // at end 0 or 1 (-1 none), and the edge on the other side of a node from `edge` (-1 none).
  virtual int32_t edge_kind(int32_t edge) = 0;
  virtual int32_t edge_node(int32_t edge, int end) = 0;
  virtual int32_t node_other_edge(int32_t node, int32_t edge) = 0;
  virtual bool is_city_road(int32_t edge) = 0;
  // Lanes of a road or city road in one direction; -1 on junctions and edges without a model.
  virtual int32_t lane_count(int32_t edge, bool forward) = 0;
  // The controller's car services.
  virtual bool place_car(traffic_car_t& car, int32_t edge, bool forward, float fraction,
                         float speed, float lane, int32_t first_curve) = 0;
  virtual int32_t advance_car(traffic_car_t& car, float dt) = 0;
  virtual int32_t find_next_semaphore(traffic_car_t& car) = 0;
  virtual void release_semaphore(int32_t index) = 0;
  virtual int32_t speed_limit(const traffic_car_t& car) = 0;  // cm/s
  virtual void add_light_group(int32_t edge) = 0;
  virtual void remove_light_group(int32_t edge) = 0;
  // Uniform in [0, 1).
  virtual float random() = 0;
  // The police car beside a road edge: false when the edge does not suit (not a road, railings
  // of models 3 or 4) or the roadside point lies within 346 m of the camera.
  virtual bool police_spot(int32_t edge, const vec_t& camera, vec_t& position, quat_t& orientation,
                           bool& railing_7_9) = 0;
  virtual void spawn_police(const vec_t& position, const quat_t& orientation, bool railing_7_9) = 0;
  // The player's truck shows the ticket of an offence with the standard fine.
  virtual void show_ticket(uint8_t code) { (void)code; }
  // The hired driver's truck left the traffic.
  virtual void driver_left(int32_t driver) = 0;
  // The crash smoke is switched off (the car it followed left).
  virtual void stop_crash_smoke() = 0;

  // The hired driver's truck (car slot 0). The economy's route of a driver: the current and the
  // next route edge (-1 none) and one step on. The controller puts the truck on its route (the
  // window filled, the direction answered); false when it cannot. The economy learns that the
  // driver entered the traffic; the player's CB radio lets the driver speak. The truck's horn
  // follows car 0; its trailer is released, or, off the lanes, made its own collision owner and
  // faded one step. A world without an economy has no drivers.
  virtual int32_t driver_edge(int32_t driver) {
    (void)driver;
    return -1;
  }
  virtual int32_t driver_next_edge(int32_t driver) {
    (void)driver;
    return -1;
  }
  virtual void advance_driver_route(int32_t driver) { (void)driver; }
  virtual bool place_driver_car(traffic_car_t& car, int32_t edge, int32_t next_edge, int32_t driver,
                                route_step_t* window, bool& forward) {
    (void)car, (void)edge, (void)next_edge, (void)driver, (void)window, (void)forward;
    return false;
  }
  virtual void driver_entered(int32_t driver) { (void)driver; }
  virtual void driver_chatter(int32_t driver) { (void)driver; }
  virtual void place_driver_horn(const vec_t& position) { (void)position; }
  virtual void release_driver_trailer() {}
  virtual void fade_driver_trailer() {}
  // The middle of the rear end of the driver's trailer; false when car 0 tows none.
  virtual bool driver_trailer_tail(vec_t& tail) {
    (void)tail;
    return false;
  }

  // Semaphores of the controller, for the driving: the holder (-10 free) with its stop point,
  // the light (-10 go, -20 stop) and a reservation for a holder answering the wait time (s).
  // A world without semaphores answers every one free and green, 200 m away.
  virtual int32_t get_semaphore(int32_t index, vec_t& stop) {
    (void)index;
    stop = {2e4f, 0.0f, 2e4f};
    return -10;
  }
  virtual int32_t semaphore_light(int32_t index) {
    (void)index;
    return -10;
  }
  virtual float reserve_semaphore(int32_t index, int32_t holder) {
    (void)index, (void)holder;
    return 0.0f;
  }
  // The way a car will take through the junction its road leads to (its curve there is chosen
  // now and kept for its entry), as straight pieces: their ends in pairs, at most max / 2
  // pieces; answers their number (0: on a junction, no junction follows, or a world without
  // junctions).
  virtual int32_t junction_ways(traffic_car_t& car, vec_t* ends, int32_t max) {
    (void)car, (void)ends, (void)max;
    return 0;
  }
  // The way a car on a junction has still to drive there (its curve from the piece it is on,
  // the curves it leads into, a run-out past the way out), in the same form; 0 off junctions.
  virtual int32_t junction_way_on(const traffic_car_t& car, vec_t* ends, int32_t max) {
    (void)car, (void)ends, (void)max;
    return 0;
  }
  // The controller's lane change to `lane` (it sets the car's lane and path); false where the
  // edge has no lanes. A world without lanes takes the new lane at once.
  virtual bool start_lane_change(traffic_car_t& car, float lane) {
    car.lane = lane;
    return true;
  }
  // The lateral position from the lane and the car's own offset.
  virtual void update_car_offset(traffic_car_t& car) { car.lateral_offset = car.own_offset; }
  // Bodies of the cars near the camera. create_body puts the slot's box (made once, kept for the
  // slot's next cars) into the physics at the car's pose; false when none could be made (the car
  // goes without). A world without physics makes none.
  virtual bool create_body(int32_t slot) {
    (void)slot;
    return false;
  }
  virtual void release_body(int32_t slot) { (void)slot; }
  virtual bool has_geometry(int32_t slot) {
    (void)slot;
    return false;
  }
  // Per step: the body's velocities within bounds; a driven car's body pulled toward the car's
  // pose; a wreck's pose taken from its body, damped and pulled down until it sleeps.
  virtual void limit_body_velocity(int32_t slot) { (void)slot; }
  virtual void drive_body(int32_t slot) { (void)slot; }
  virtual void follow_body(int32_t slot) { (void)slot; }
  // A wreck's body wakes (and is re-filed); after its sleep time it rests.
  virtual void wake_body(int32_t slot) { (void)slot; }
  virtual void sleep_body(int32_t slot) { (void)slot; }
  // The player loses prestige (a hit on the hired driver's truck).
  virtual void add_prestige(int32_t points) { (void)points; }
  // The crash smoke starts following a wreck; false while the player's truck holds a ticket.
  virtual bool start_crash_smoke() { return false; }
  // Horn `number` (1 to 5; slot 0 its own truck horn) sounds for the car; false when it cannot
  // (already playing, no sound).
  virtual bool play_horn(int32_t slot, int32_t number) {
    (void)slot, (void)number;
    return false;
  }
};

// What one update needs of the frame.
struct traffic_frame_t {
  float dt = 0.0f;   // the world process's frame time, s
  double now = 0.0;  // its running time, s
  bool night = false;
  float week_time = 0.0f;  // game seconds into the week
  float player_mph = 0.0f;
  float player_speed = 0.0f;  // cm/s
  bool police_present = false;
  int32_t details = 0;  // g_details
};

constexpr float traffic_body_near2 = 3.6e7f;       // 60 m: cars nearer have bodies
constexpr float traffic_body_wreck_far2 = 3.6e8f;  // 190 m: a wreck keeps its body
constexpr float traffic_wreck_sleep = 6.0f;        // s after the crash
constexpr float traffic_wreck_cleared = 30.0f;     // s after the crash: an unseen wreck goes

class traffic_core_t {
 public:
  explicit traffic_core_t(traffic_world_t& world);
  traffic_core_t(const traffic_core_t&) = delete;
  traffic_core_t& operator=(const traffic_core_t&) = delete;

  // Roads and lane lists.
  void register_road(int32_t key, int32_t segment, bool junction_group, int32_t first_curve);
  void unregister_road(int32_t key, int32_t segment);
  void purge_released_road();
  // False while the car is not the head of its list (or on no road). A record that is not one of
  // the 128 cars is no list's and leaves freely; enter_road ignores it.
  bool leave_road(traffic_car_t& car);
  void enter_road(traffic_car_t& car, int32_t key, int32_t lane, bool direction);
  // After the controller placed the car on the edge: initialises it and links it into the list
  // of (road, direction, lane) in the order of the cars along the road. False when the lists
  // proved inconsistent (the traffic was reset).
  bool insert_car(int32_t edge, int32_t road, int32_t slot, int32_t lane, bool direction);
  bool move_to_lane(int32_t slot, int32_t lane);
  void unlink_car(int32_t slot);
  // The road record with the key, -1 none.
  int32_t find_road(int32_t key) const;

  // Cars.
  bool spawn_car();
  bool is_spawn_spot_free(int32_t slot, bool& single_lane);
  void init_car(int32_t slot);
  int32_t remove_car(int32_t slot, bool release_semaphore);
  // Unlinked and removed, semaphore released.
  void take_out_of_play(int32_t slot);
  void choose_cruise_speed(int32_t slot);

  // Driving: the driver states of a car that is not a wreck, its speed toward the target, lane
  // changes and the obstacle test against the player's points and the wrecks.
  void drive_car(int32_t slot);
  void control_speed(int32_t slot);
  // The highest speed a car may have on a lot, or on the road into one (braking to the lot's pace
  // by its entry); no limit elsewhere.
  float lot_limit(const traffic_car_t& car);
  // The highest speed for the bends of the junction curves a car drives or comes to: on each bend
  // at most the speed whose sideways pull stays within what a driver accepts, and before it no
  // more than lets it slow down to that in time; no limit on a straight way or far before it.
  float bend_limit(traffic_car_t& car);
  // The squared distance to a stop point by which a car that stops there slows down: from its
  // middle, or, where less, as far as its nose has still to come to the stop line before it (the
  // line through the stop point across the car's heading), plus the middle's stopping distance
  // `stop2` (cm^2) less a little room; 0 once its nose reached the line.
  float stop_gap2(const traffic_car_t& car, const vec_t& stop, float stop2) const;
  // The highest speed at which a car could still stop short of a car on its way through, or into,
  // a junction that its lane list does not show it (one that left its list for the road beyond,
  // or came onto its way from a fork's other branch); no limit without one.
  float unseen_limit(int32_t slot);
  // A car's body as its middle line from nose to tail (the driver's truck to its trailer's end).
  void body_line(int32_t slot, vec_t& nose, vec_t& tail);
  void overtake(int32_t slot);
  void change_lane(int32_t slot, int32_t delta);
  bool is_lane_free(int32_t slot, int32_t lane);
  // True when the way is clear; otherwise the car is put in the blocked state.
  bool check_obstacles(int32_t slot);
  // Whether the player's rig, as lines between its points, stands in the car's way: the way ahead
  // of its heading (is_point_clear), or with `pieces` > 0 the car's way through the junction it
  // drives on (`way`: the pieces' ends in pairs, as junction_way_on answers them).
  bool rig_blocks(const traffic_car_t& car, const vec_t* way = nullptr, int32_t pieces = 0);
  // A point of the rig leaves that way clear when it lies 10 m or farther, behind the car, or
  // (on a junction) more than 2.5 m from its way there; sets obstacle_distance.
  bool rig_point_clear(const traffic_car_t& car, const vec_t& point, const vec_t* way,
                       int32_t pieces);
  // The squared gap from the car to the one ahead of it (cars[slot].ahead must be a car), middle
  // to middle; behind the driver's truck, to its trailer's rear end as if to a car's middle.
  float gap_behind2(int32_t slot);
  // The player's speed along the car's heading (none when the rig turns across it or comes).
  float player_speed_along(const traffic_car_t& car) const;
  // Whether the rig stands on, or within a few metres of, the way the car will take through the
  // junction its road leads to, while the car is still before the junction's stop point: the
  // car then waits there (on its curve it would stop in the rig's way, or find the rig only as
  // it straightens out in front of it). A car that does not go the truck's way also waits while
  // the truck's run ahead (its speed over 6 s) crosses or meets that way: it does not pull out in
  // front of a lorry coming on at speed.
  bool rig_on_junction_way(int32_t slot);
  // Whether another car stands on the way the car will take through the junction its road leads
  // to, or drives a way there that comes within a car's width of it, while the car is the first
  // of its lane within 60 m of the junction's stop point. The car then waits at the stop point,
  // and its road does not let it onto the junction: cars enter a junction one after another, so
  // two cars whose ways cross (a left turn and the oncoming car going straight on, in one green)
  // never drive them at once.
  bool junction_way_taken(int32_t slot);
  // A point leaves the way clear when it lies 10 m or farther, behind the car, more than 2.5 m
  // across the heading (beside the car's lane), or both outside the cone of 21.6 degrees about
  // the heading and more than 2 m across it (near the car the cone is narrower than the car).
  bool is_point_clear(const vec_t& point, const vec_t& position, const vec_t& heading);

  // Wrecks: a hit car leaves the driving to its body.
  void wreck_car(int32_t slot);
  void add_wrecked(int32_t slot);
  void remove_wrecked(int32_t slot);

  // Car types: the list is kept by the owner (loading needs the engine).
  bool choose_car_type(int32_t edge, uint8_t& type);
  // Type count and the happy-hour type of the current hour.
  int32_t type_count() const { return type_count_; }
  ai_car_type_t* types() { return types_; }
  const ai_car_type_t* types_view() const { return types_; }
  void set_types(ai_car_type_t* types, int32_t count);

  // The step: the thirteen parts of the traffic's work in their order.
  void update(const traffic_frame_t& frame);
  // Every car out of play, the spawn burst on.
  void reset();
  // A police-type car near the camera settles the pending offence: the ticket, its beacons on,
  // the crash smoke off.
  void settle_offence(int32_t slot);

  // The hired driver's truck in slot 0. spawn_driver puts it on the driver's route at the edge
  // (nothing while one is out, on an edge of no registered road or of a junction group, with
  // fewer than four car types, or within 346 m of the camera); true when it is out. Before the
  // lane pass update_driver keeps it on its route (the greeting, the route's next step, the
  // route's lane) and takes it out when it left the route; after the pass driver_off_lanes moves
  // a truck that ran past its route's lanes and takes it out once it is past 0.6 of its path.
  bool spawn_driver(int32_t edge, int32_t new_driver);
  void update_driver(float dt);
  void driver_off_lanes();
  // The registered road listing the segment, -1 none.
  int32_t find_road_of_segment(int32_t segment) const;
  int32_t get_density() const;

  // Car slot helpers.
  int32_t slot_of(const traffic_car_t& car) const;
  bool in_play(int32_t slot) const;

  // State, read by the entity and the tests.
  traffic_car_t cars[traffic_slots];
  traffic_road_t roads[traffic_road_capacity + 1];  // one spare record behind the block
  int32_t road_count = 0;
  int32_t road_blocks = 1;
  int32_t free_stack[traffic_slots] = {};
  int32_t free_top = 0;
  int32_t active[traffic_slots] = {};
  int32_t active_count = 0;
  int32_t wrecked[traffic_slots] = {};
  int32_t wrecked_count = 0;
  route_step_t route_window[route_window_steps];

  vec_t camera{};  // the camera position of the last draw
  double world_time = 0.0;
  float step_time = 0.0f;
  bool night = false;
  float player_mph = 0.0f;
  float player_speed = 0.0f;
  uint8_t current_hour = 0;
  uint8_t happy_type = traffic_no_happy_hour;
  float beacon_angle = 0.0f;  // degrees
  float purge_timer = 0.0f;
  float blink_timer = 0.0f;
  float spawn_timer = 0.0f;
  float horn_timer = 0.0f;
  int32_t purge_position = 0;
  bool burst = true;
  float burst_timer = 0.0f;
  int32_t last_hit_car = -1;
  int32_t hit_counter = 0;
  int32_t pending_offence = -1;
  float window_timer = 0.0f;
  bool driver_out = false;
  int32_t driver = -1;
  bool driver_met = false;  // car 0 was stepped in a lane list during this update
  float greeting_timer = 0.0f;
  bool greeting_pending = false;
  int32_t smoke_slot = -1;  // the car the crash smoke follows, -1 none
  int32_t details = 0;      // g_details of the last update
  // Points of the player's truck and trailer (the first stands for its position), and the
  // squared distance of the last point the obstacle test measured.
  vec_t player_points[3] = {};
  // The rig's body around its points, when the owner knows it: the truck's nose, its rear end and
  // the rig's rear end (the trailer's, or the truck's without one). Unknown, the nose is taken
  // ahead of the front axle, the truck ends at its rear axle and the trailer as far behind its
  // centre as its hitch lies ahead of it.
  vec_t player_ends[3] = {};
  bool player_ends_known = false;
  float obstacle_distance = 0.0f;

  // The session's car colours (ARGB); a new car takes one at random (white without any).
  const uint32_t* colours = nullptr;
  int32_t colour_count = 0;

  // Motor voices {car slot or -1, sound}; the owner creates the sounds.
  struct voice_t {
    int32_t slot = -1;
    snd_t* sound = nullptr;
  } voices[traffic_motor_voices];
  // By the type's motor kind: kind 0 the first free of voices 3 to 8, kind 1 of 1 and 2, kind 2
  // voice 0; no free voice (or another kind) leaves the car silent.
  void assign_motor_voice(int32_t slot);
  void release_motor_voice(int32_t slot);
  // Placed at the car; the pitch rises while it approaches the camera.
  void update_motor_voice(int32_t slot);

  // Raised each time the traffic is reset (the lane pass stops when it changes).
  uint32_t resets = 0;

  // Half the length of the car's type, cm (2.5 m for a type of no known length).
  float half_length(const traffic_car_t& car) const;
  // Half the width of the car's type, cm (0.9 m for a type of no known width).
  float half_width(const traffic_car_t& car) const;

 private:
  // Index r x count, truncated, for r in [0, 1); never past count - 1.
  int32_t pick(int32_t count);
  // Lane list index of a lane number (0 to 7; a larger one is logged and taken as 7).
  int32_t lane_index(float lane) const;
  // Links the car into the list by steps 2-4 of the ordered insertion; false after a reset.
  bool link_ordered(int32_t slot, int32_t road, int32_t dir, int32_t lane);
  void link_before(int32_t slot, int32_t other, traffic_road_t& r, int32_t dir, int32_t lane);
  void link_after(int32_t slot, int32_t other, traffic_road_t& r, int32_t dir, int32_t lane);
  // The first car of the list on the edge, -1 none; false when the list does not end.
  bool find_list_neighbour(int32_t head, int32_t edge, int32_t& found) const;
  // One car's part of the lane pass; true when it left play (the rest of its list waits).
  bool step_car(int32_t slot);
  void choose_happy_type();
  // The driver states, one function each.
  void drive_free(int32_t slot);
  void drive_following(int32_t slot);
  void drive_approaching(int32_t slot);
  void drive_blocked(int32_t slot);
  void drive_stop_wait(int32_t slot);
  void cruise(int32_t slot);  // target = cruise speed + margin, then the speed control
  void far_release(int32_t slot);
  void release_held(int32_t slot);
  float reserve_next(int32_t slot);  // answers the wait time
  // Speed raise and path test of a lane change; false when the path ends too soon.
  bool prepare_lane_change(int32_t slot);
  void enter_lane(int32_t slot, int32_t lane);
  int32_t lanes_of(const traffic_car_t& car);
  traffic_world_t* world_;
  ai_car_type_t* types_ = nullptr;
  int32_t type_count_ = 0;
};
