// car_phys_e: the physical vehicle, base of the drivable truck (vehicles/car_truck.h) and of the
// trailer. It owns the rigid body and the two-box compound collision geometry, carries the wheel
// and ground data of the wheel model, turns and draws the wheels, draws the accessory models with
// the paint colour, the lamp flares and the broken wheels, places its shadow and headlight decals,
// moves its smoke emitters with the body, takes dents and damage from impacts, and keeps the link
// between a truck and the trailer it tows or may couple.
//
// Vehicle frame: x lateral, y up, z along the vehicle with the forward axis at -z; centimetres,
// seconds, degrees for the steering and wheel angles. The mass is the rigid body's; the spring,
// gravity and drive forces are given per unit of mass (the physics integrates them with it).
//
// The ground model (vehicles/wheel_contact.cpp): four rays from the contact points K0..K3 find the
// ground and hold the body up on four springs at the force corners C0..C3; pre_step damps, steers,
// brakes and grips in the front-wheel frame and pulls the body down at the four corners.
//
// Life: construct; a build fills the wheel points and measures (set_base_points) and calls
// build_collision_geometry, which files the compound in the physics of the entity's world
// process; init level 0 takes the traffic and environment from the bridge; destroy level 0 frees
// the accessory models and takes the geometry out of the physics before the bases free the body
// and the geometry. Entity memory may be moved by the host (mem_move re-points the owner
// references of the compound and its two boxes).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/render.h"
#include "vehicles/vehicle_bases.h"

struct qsm_t;
class game_bridge_t;
class world_proc_t;
class physproc_t;

constexpr int car_model_max = 64;          // model records, 0 and 1 reserved
constexpr int car_wheel_point_count = 10;  // 0, 1 front; 2 to 9 rear
constexpr int car_rear_wheel_max = 8;
constexpr int car_wheel_damage_count = 10;  // 0, 1 front; 2 to 5 rear; the first four take impacts
constexpr int car_deform_max = 60;
constexpr int car_ray_count = 4;            // ground rays with springs
constexpr int car_contact_point_count = 6;  // K0..K3, and K4, K5 for the first rear axle's heights
constexpr int car_ground_material_count = 5;
constexpr int car_smoke_count = 5;  // two exhaust, two white, one damage smoke
constexpr int car_smoke_exhaust = 0;
constexpr int car_smoke_white = 2;
constexpr int car_smoke_damage = 4;

// Light flags (car_phys_e::light_flags); the same bits are the subtypes of a lamp.
constexpr uint8_t car_light_head = 0x1;
constexpr uint8_t car_light_brake = 0x2;
constexpr uint8_t car_light_reverse = 0x4;
constexpr uint8_t car_light_left = 0x8;
constexpr uint8_t car_light_right = 0x10;

// The entity mark every vehicle carries; vehicles' wheel rays and camera rays pass through the
// entities that carry it (the collision filter's ignore rules).
constexpr uint32_t entity_mark_vehicle = 0x2;
// The ground material of the road surface.
constexpr int32_t car_material_road = 4;

// The lamps of one accessory model: flares at points of the model, each optionally facing a
// direction (unit, model frame); one sprite record whose colour the draw writes before each flare.
struct car_light_t {
  car_light_t() = default;
  car_light_t(const car_light_t&) = delete;
  car_light_t& operator=(const car_light_t&) = delete;
  ~car_light_t();

  // Sizes the flares' lists to `flares` cleared entries.
  void set_count(int32_t flares);

  std::vector<vec_t> offsets;          // count points, model frame
  std::vector<vec_t> directions;       // count unit vectors
  std::vector<uint8_t> has_direction;  // count flags: 1 when the flare faces its direction
  int32_t count = 0;
  uint8_t subtype = 0;    // light flags that light it; 0 never lights
  gfx_sprite_t sprite{};  // drawn at size 10 x scale in the flare shader
  float scale = 1.0f;
  c_item_t* shader = nullptr;  // the flare shader, one hold (released with the record)
};

// One loaded accessory model (owned by the vehicle, created with new).
struct car_model_record_t {
  car_model_record_t() = default;
  car_model_record_t(const car_model_record_t&) = delete;
  car_model_record_t& operator=(const car_model_record_t&) = delete;
  ~car_model_record_t();

  qsm_t* model = nullptr;  // null for a record that only carries lamps
  vec_t offset{};          // vehicle frame
  car_light_t* light = nullptr;
  int32_t deform_bone = -1;  // bone of the cabin model the model rides on, -1 none
  int32_t interior_parts[2] = {-1, -1};
};

// A wheel's wear: 1 means broken off; the wheel then lies at its detached point (world).
struct car_wheel_damage_t {
  float damage = 0.0f;
  vec_t direction{};  // vehicle frame: impacts along it reach the wheel
  vec_t detached{};
};

// A dent of the cabin: the bone is pushed by -amount x direction x 50 (car_phys_e::apply_dent).
struct car_deform_t {
  int32_t bone = -1;    // bone of the cabin model, -1 none
  vec_t direction{};    // unit, from the cabin's deformation root to the bone, vehicle frame
  float amount = 0.0f;  // 0..1
};

// The points and measures a chassis gives (the build reads them from the base model's bones).
struct car_base_points_t {
  vec_t wheels[car_wheel_point_count] = {};  // a missing wheel bone is the zero point
  int32_t rear_wheel_count = 0;              // wheel bones 2 to 9 found
  float wheel_size = 0.0f;
  bool has_box_corners = false;  // the chassis box bones bb0 and bb1 were both found
  vec_t box_corner[2] = {};      // bb0, bb1
};

class car_phys_e : public vehicle_e {
 public:
  // Spring, damper and gravity constants of the ground model.
  static constexpr float ray_above = 300.0f;        // ray start above a contact point
  static constexpr float ray_below = 100.0f;        // ray end below it
  static constexpr float ray_free_length = 100.0f;  // ray length without ground
  static constexpr float spring_force = 1600.0f;    // per unit mass at ray length 0
  static constexpr float corner_gravity = 392.4f;   // per unit mass at each force corner
  static constexpr float lift_below = 20.0f;        // a ray shorter than this lifts the body
  static constexpr float damper_rate = 250.0f;      // cm/s per s of vertical damping
  // Faster than this (cm/s) and not moved at all in a physics piece: the body is wedged.
  static constexpr float blocked_speed = 10.0f;
  // Moved less than this share of the way its velocity asked for in two pieces in a row: the body
  // is held by its contacts and keeps only the speed it moved with.
  static constexpr float held_share = 0.25f;

  car_phys_e();
  ~car_phys_e() override;

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void pre_draw() override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Listener: the ground model.
  void pre_step() override;
  void add_forces() override;

  // Dents the cabin, breaks the player's wheels and adds damage (see vehicles/car_damage.cpp).
  void take_impact(const vclip_contact_t& contact, cd_geo_t* hit_geo, uint32_t hit_id) override;

  // Vehicle slots.
  // World point where a trailer couples; nothing here (the truck answers its own).
  virtual void get_hitch_point(vec_t& out);
  // Lands the vehicle on what lies 150 above to 3000 below its body (mode 3 starts 100 along
  // its z axis): false when that is another vehicle, or in mode 0 the player's truck; true when
  // nothing is below (nothing moves) or it landed 80 above the point reached.
  virtual bool drop_to_ground(int32_t mode);
  // damage = min(damage + amount, 1); the player's truck shows it through the economy.
  virtual void add_damage(float amount);
  // Builds or rebuilds the body and the compound of two boxes (coupled: the trailer's short
  // form); files it in the physics of the entity's world process.
  virtual void build_collision_geometry(int32_t coupled);

  // Frees every model record, the wheel and interior models; the wheels are no longer locked.
  void release_accessories();
  // The chassis measures, contact points and wheel points of a base (ride height, shadow size,
  // box measures, chassis box, K0..K5, axle midpoints).
  void set_base_points(const car_base_points_t& base);
  // The body's mass, with the inertia of the solid box the body was made with at that mass.
  void set_mass(float value);
  // The full sizes of the solid box whose inertia the body takes.
  vec_t inertia_size() const;
  // A trailer near the hitch offers itself: held (one reference) unless a trailer is coupled.
  void set_trailer_candidate(c_item_t* trailer_item);
  // The candidate, when it is this item, is let go.
  void trailer_removing(c_item_t* trailer_item);
  void set_towing_truck(c_item_t* truck_item) { towing_truck = truck_item; }
  uint8_t get_light_flags() const { return light_flags; }
  // World point between the two front wheel points at the height of the body centre.
  void get_front_point(vec_t& out) const;
  // Teleports the body (orientation normalised, matrices rebuilt) and re-files the geometry;
  // the position becomes the last position.
  virtual void set_pose(const vec_t& position, const quat_t& orientation);
  // The base controller's start pose, landed with drop_to_ground(0).
  void move_to_start();
  // The cabin dent of one deformation record on its bone (nothing for bone -1 or no cabin).
  void apply_dent(int record);

  // Decals placed by pre_draw.
  void place_shadow_decal();
  void place_light_decal();

  // The session around the vehicle: null outside a world process.
  world_proc_t* world() const;
  game_bridge_t* bridge() const;
  physproc_t* physics() const;
  // The body's motion state (the geometry's), null without body.
  body_state_t* motion() const;
  // A point and a vector of the vehicle frame in the world (at the geometry's current state).
  vec_t to_world(const vec_t& point) const;
  vec_t to_world_vector(const vec_t& v) const;
  // The cabin model (the cabin record's), or null.
  qsm_t* cabin_model() const;
  // The geometry is in the physics process.
  bool geometry_filed() const { return filed_; }

  // --- fields, in the order of the vehicle record ---
  uint8_t light_flags = 0;
  uint8_t camera_mode = 0;  // the player's view; 4 and 9 suppress the shadow decal
  // A quarter of the design's coefficients (5.4257, 100): with those an empty truck rolling free
  // at 90 km/h slowed at 2 m/s^2, as hard as a light touch of the brakes, and its engine had to
  // push that hard in top gear, which left no room for a gearbox with a spread (car_truck.h).
  float drag_quadratic = 5.4257f * 0.25f;
  float drag_linear = 100.0f * 0.25f;
  float brake_force = 0.0f;
  float speed_ms = 0.0f;  // m/s, set by the drive train
  int32_t gear = -1;      // -1 neutral, 0 reverse, 1 and up forward
  car_model_record_t* models[car_model_max] = {};
  uint8_t model_count = 0;
  uint32_t paint_colour = 0xffffff;  // 24-bit RGB
  float paint_alpha = 255.0f;
  qsm_t* front_wheel_model = nullptr;
  qsm_t* rear_wheel_model = nullptr;
  qsm_t* interior_model = nullptr;
  int32_t front_wheel_count = 0;
  int32_t rear_wheel_count = 0;
  vec_t wheel_points[car_wheel_point_count] = {};
  float front_heights[2] = {7.0f, 7.0f};
  float rear_heights[car_rear_wheel_max] = {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f};
  car_wheel_damage_t wheel_damage[car_wheel_damage_count];
  car_deform_t deform[car_deform_max];
  uint8_t deform_count = 0;
  int32_t cabin_record = -1;  // model record of the cabin, -1 none
  // Collision box measures: W, H, L and the z of the last rear axle.
  float box_width = 10.0f;
  float box_height = 10.0f;
  float box_length = 10.0f;
  float rear_axle_z = 0.0f;
  // Chassis box (from the base's bb0, bb1) and cabin box measures.
  float chassis_length = 0.0f;
  float chassis_width = 0.0f;
  vec_t chassis_centre{};
  vec_t chassis_corner[2] = {};  // bb0, bb1 of the base
  float cabin_height = 10.0f;
  float cabin_length = 0.0f;
  vec_t axle_mid[2] = {};  // front and rear axle midpoints (of K0, K1 and of K2, K3)
  vec_t force_corners[car_ray_count] = {};
  vec_t contact_points[car_contact_point_count] = {};
  // Ground model.
  float ray_lengths[car_ray_count] = {100.0f, 100.0f, 100.0f, 100.0f};
  float extra_ray_lengths[2] = {100.0f, 100.0f};  // from K4, K5
  uint8_t wheels_on_ground = 0;
  bool ray_contact[car_ray_count] = {};
  int32_t ground_material[car_ray_count] = {};
  vec4_t ground_plane[car_ray_count] = {};
  float skid_factors[car_ground_material_count] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float grip = 1.0f;
  vec_t forward_axis{0.0f, 0.0f, -1.0f};
  vec_t wheel_heading{0.0f, 0.0f, -1.0f};
  int32_t road_item = -1;  // the road item under the vehicle, -1 none
  // The last physics piece as pre_step saw it: the process's step number, the body's position
  // and velocity going into the piece, and the piece's length (s).
  uint32_t piece_step = 0;
  vec_t piece_position{};
  vec_t piece_velocity{};
  float piece_dt = 0.0f;
  // The last piece whose move its contacts held short (held_share), 0 none.
  uint32_t held_step = 0;
  uint32_t last_hit_id = cd_no_primitive;
  cd_geo_t* last_hit_geo = nullptr;  // of the last ground ray that hit (read within the call)
  // Driver.
  float steering = 0.0f;  // degrees, positive to the left
  bool player = false;
  bool parking_brake = false;  // the player's truck holds its parking brake
  float wheel_angle = 0.0f;    // degrees, -360..360
  vec_t last_position{};
  uint16_t wheel_speed = 0;  // rpm
  float hand_brake = 0.0f;
  float brake = 0.0f;
  float throttle = 0.0f;
  // Trailer links.
  c_item_t* trailer = nullptr;            // the coupled trailer (held by the driver class)
  c_item_t* trailer_candidate = nullptr;  // one reference
  c_item_t* towing_truck = nullptr;       // a trailer's truck, not held
  bool is_trailer = false;
  // Smoke.
  c_item_t* smoke[car_smoke_count] = {};
  vec_t pipe_points[2] = {};
  int32_t pipes_record = -1;
  bool has_pipes = false;
  bool white_smoke = false;
  bool wheels_locked = false;
  // Decals and ride.
  float shadow_width = 0.0f;
  float shadow_length = 0.0f;
  float light_reach = 0.0f;  // r of the headlight decal, set by the player's camera
  float light_side = 0.0f;   // |x| of the interior offset: the driver's side
  float ride_height = 0.0f;
  float air_pressure = 100.0f;
  float damage = 0.0f;
  float time_since_impact = 0.0f;   // s
  c_item_t* traffic = nullptr;      // from the bridge at init, not held
  c_item_t* environment = nullptr;  // likewise
  cd_filter_t filter;
  float mass = 1500.0f;
  vec_t inertia_box{};  // the solid box (full sizes) whose inertia the body has
  // The compound's two boxes (owned by the compound).
  cd_geo_box_t* boxes[2] = {};
  bool has_shape = false;

 protected:
  // The drawing heights from the rays (front 0 from ray 1, front 1 from ray 0; rear wheels from
  // the extra rays and rays 2, 3; a trailer's rear wheels from rays 2, 3).
  void copy_wheel_heights();
  // The road item under the last ground hit: grip, climate and the economy's player edge.
  void update_road_item();
  // The geometry into and out of the physics process (each only once).
  void file_geometry();
  void unfile_geometry();

 private:
  void draw_detached_wheels();
  void draw_models(float raise);
  void draw_flares(const car_model_record_t& record, const vec_t& base, float raise);
  void draw_wheels();
  vec_t record_origin(const car_model_record_t& record) const;

  bool filed_ = false;
};
