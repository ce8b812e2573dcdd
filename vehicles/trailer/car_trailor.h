// car_trailor_e ("actors.trailer"): the trailer, a car_phys_e vehicle without drive. It is one of
//
//   a job trailer     set up by the economy at a loading dock (setup_job, mode 0) or where a saved
//                     game left it (mode 1): it fades in, shows the 3-D job marker "/ui/job.esc"
//                     while nobody tows it, offers itself to the player's truck when its hook
//                     stands within 200 cm of the truck, is coupled (attach), towed and, when
//                     uncoupled within 2000 cm of the job's target, delivered (it fades out and
//                     destroys its block);
//   a traffic trailer set up for the hired driver's truck of the traffic (setup_traffic_truck):
//                     dragged behind car slot 0 of the traffic, faded out and released by it.
//
// Towing (vehicles/trailer/trailer_towing.cpp): there is no joint. In every physics piece the
// trailer computes how far its body must move and turn so that its hook lies on the truck's hitch
// again and hands that to its rigid body's pending move; a correction that is too large loses the
// trailer (player's towing only).
//
// Look and shape come from "/makes/trailer/<make>/description.def" and the accessory files it
// names (vehicles/trailer/trailer_defs.cpp): the rear wheel model, the base (model position 2,
// wheel points, hook, feet, body box), other models from position 3 on and their lamps.
//
// Units: centimetres, seconds, degrees for the yaw of the towing step. Entity blocks are
// destroyed through the process's deferred destroy_eblock, so the handler returns safely after
// asking for it.
#pragma once
#include <cstdint>

#include "frame/services/trailer.h"
#include "vehicles/car_phys.h"

class def_obj_t;

constexpr int trailer_accessory_first = 3;  // positions 0 to 2 are reserved (2: the base)

class car_trailor_e : public car_phys_e, public trailer_services_t {
 public:
  // Handler and towing constants.
  static constexpr float fade_rate = 510.0f;             // alpha per second
  static constexpr float fade_out_rate = 50.0f;          // fade_out_step, alpha per second
  static constexpr float dock_check_period = 10.0f;      // s
  static constexpr float dock_leave_sq = 2.25e6f;        // 1500 cm from the dock position
  static constexpr float offer_distance_sq = 40000.0f;   // 200 cm from the truck
  static constexpr float far_distance_sq = 4e8f;         // 20,000 cm from the truck
  static constexpr float rest_after = 2.0f;              // s uncoupled before the body rests
  static constexpr float deliver_distance_sq = 4.0e6f;   // 2000 cm from the target
  static constexpr float simulated_life = 5.0f;          // s an uncoupled trailer is simulated
  static constexpr float coupled_grace = 1.5f;           // s after coupling without loss test
  static constexpr float loss_yaw = 10.0f;               // degrees in one piece
  static constexpr float loss_articulation = 1.7f;       // radians between truck and trailer
  static constexpr float loss_speed = 8000.0f;           // cm/s of hook correction
  static constexpr float loss_speed_standing = 2000.0f;  // below 100 cm/s of the truck
  static constexpr float standing_speed = 100.0f;        // cm/s
  static constexpr float load_factor = 3000.0f;          // load = weight x this
  // Cargo weights count in empty trucks (the player's truck weighs load_factor); a weight outside
  // 0..this is taken as a damaged value and cut to it.
  static constexpr float max_weight = 20.0f;
  static constexpr float draw_radius = 2000.0f;
  static constexpr float marker_far_sq = 8.1e7f;   // 9000 cm
  static constexpr float marker_fade_sq = 4.9e7f;  // 7000 cm
  static constexpr float physics_piece = 0.02f;    // s, the world process's piece
  static constexpr int max_other_accessories = car_model_max - trailer_accessory_first;

  car_trailor_e();
  ~car_trailor_e() override;

  const char* get_class_name() { return "actors.trailer"; }

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Listener: the towing step (wheel forces while simulated), and the forces unless removed.
  void pre_step() override;
  void add_forces() override;
  bool on_impact(int mode, vec_t* linear_velocity, vec_t* angular_velocity, void* record) override;

  // Vehicle slots.
  // Mid of wheel points 2 and 3, at their mean height less half the body height, 635 cm further
  // towards -z; in the world.
  void get_hitch_point(vec_t& out) override;
  // The damage times the fragility; the towing truck's job HUD shows the new percentage.
  void add_damage(float amount) override;

  // trailer_services_t (the economy).
  void setup_job(const char* make_name, int32_t variant, float fragility_value, float weight,
                 const vec_t& position, const quat_t& orientation, int32_t dock, int32_t slot,
                 int32_t job, const vec_t& target, int32_t mode) override;
  void release_if_uncoupled() override;
  void set_damage(float value) override { damage = value; }

  // The traffic's hired driver's trailer: loaded, coupled form, placed and landed.
  void setup_traffic_truck(const char* make_name, int32_t variant, const vec_t& position,
                           const quat_t& orientation);
  // The make's accessories (load_make), then the uncoupled collision shape when there is none.
  void load(const char* make_name, int32_t variant);
  // Coupled by the player's truck (which set itself as the towing truck first).
  void attach();
  // Uncoupled by the truck or lost by the towing step: delivered near the target.
  void detach();
  // Teleport of the truck's recovery; the coupling point follows.
  void set_pose(const vec_t& position, const quat_t& orientation) override;

  // Read by the player's truck.
  void get_coupling_point(vec_t& out) const { out = coupling_point; }
  void get_position(vec_t& out) const;
  void get_orientation(quat_t& out) const;
  float get_load() const { return load_weight; }
  bool is_traffic_trailer() const { return traffic_trailer; }
  int32_t get_job() const { return job_index; }

  // The traffic's calls: removal in the next frame, the owner code of a traffic trailer, and one
  // step of its fade out.
  void release() { removed = true; }
  void mark_traffic_owner();
  void fade_out_step();

  // Definitions (vehicles/trailer/trailer_defs.cpp).
  void load_make(const char* make_name, int32_t variant);
  // The points and measures of a base whose first `found` wheel bones exist (hook point set
  // before): wheel points, contact points, model drop, shadow, body box, wheel points 6 and 7.
  void apply_base_points(car_base_points_t base, int found);
  // Answers whether the accessory took a position (it was loaded and had an "accessory" object).
  bool load_accessory(const char* make_name, const char* accessory, int32_t variant);

  // Towing steps (vehicles/trailer/trailer_towing.cpp).
  void follow_truck();
  void follow_traffic_truck();

  // --- fields ---
  int32_t fade_state = 0;  // 1 fading in, 0 steady, -1 fading out
  bool removed = false;
  bool destroy_requested = false;  // the block was asked to go (or could not be, outside a block)
  bool run_vehicle_handler = false;
  c_item_t* marker_window = nullptr;  // one extra reference of the trailer's own
  vec_t coupling_point{};             // world
  vec_t hook_point{};                 // model space
  vec_t dock_position{};
  vec_t target_position{};
  float dock_timer = 0.0f;
  int32_t dock_index = 0;
  int32_t dock_slot = 0;
  int32_t job_index = -1;
  bool job_current = false;  // coupled once: its job became the economy's current job
  bool at_dock = false;
  int32_t feet_part = -1;
  bool traffic_trailer = false;
  bool remove_when_far = false;
  float load_weight = 0.0f;
  bool resting = false;
  float idle_timer = 0.0f;
  float coupled_time = 0.0f;
  float fragility = 1.0f;
  float life_timer = 0.0f;
  int32_t next_position = trailer_accessory_first;  // of the next other accessory
  // The last towing step's result (for reports and tests).
  float last_yaw = 0.0f;
  vec_t last_translation{};

 private:
  void destroy_block();
  void uncoupled_step(float dt);
  void draw_marker();
  // Rebuilds the collision shape in its coupled or uncoupled form where the body stands; the
  // wheels of the coupled form do not stand on the traffic's cars.
  void rebuild_shape(int32_t coupled);
  void see_traffic_cars(bool see);
  void show_feet(bool visible);
  qsm_t* base_model() const;
  void load_base(const char* make_name, const char* accessory, const def_obj_t& def,
                 int32_t variant);
  void load_rear_wheel(const char* make_name, const char* accessory, const def_obj_t& def);
  void load_other(const char* make_name, const char* accessory, const def_obj_t& def,
                  const char* type);
  void load_flare(car_light_t& light, const char* make_name, const char* accessory,
                  const def_obj_t& def);
  // The alignment common to both towing steps; answers c, the yaw through out_yaw, and F.
  vec_t align_to(const vec_t& hitch, float& out_yaw, vec_t& out_front);
  // The length of the physics piece being stepped (s).
  float piece_time() const;
  void refresh_coupling_point();
};
