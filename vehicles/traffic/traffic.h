// traffic_e ("traffic"): the AI traffic of a game session. It registers in the bridge's traffic
// slot at init level -2, loads the car types and makes its tables at level 0, learns the roads
// the game controller builds around the player, fills their lanes with up to 127 cars and steps
// them once per frame when the player's truck runs update() from its first physics piece.
//
// The work on the records is traffic_core_t's (vehicles/traffic/traffic_core.h); this entity
// adapts the game controller, the bridge and the engine to it and answers the frame's and the
// vehicles' interfaces. The core, its adapter and the car types live on the heap, so the host may
// move the entity.
//
// The cars drive by the core's driver states (vehicles/traffic/traffic_driving.cpp); within 60 m
// of the camera each has a box body in the physics that wrecks on contact
// (vehicles/traffic/traffic_bodies.cpp); they are drawn by distance with their lights and
// decals (vehicles/traffic/traffic_draw.cpp) and heard through the nine motor voices. A hired
// driver's truck of the economy drives its route as car slot 0 with its trailer, built from the
// driver's truck accessories (vehicles/traffic/driver_truck.cpp; its route in
// vehicles/traffic/traffic_driver.cpp). Offences of the player are collected here
// (vehicles/traffic/traffic_offences.cpp): each opens the ticket at once with g_details 0,
// otherwise goes to the police car, which the traffic spawns for it or places beside the road at
// random.
#pragma once
#include <cstdint>

#include "engine/render.h"

#include "frame/services/traffic.h"
#include "road/game_ctrl/neighbour_records.h"
#include "vehicles/traffic/driver_truck.h"
#include "vehicles/traffic/traffic_core.h"
#include "vehicles/vehicle_bases.h"

class car_phys_e;
struct car_light_t;
class game_ctrl_e;
struct module_class_t;
class traffic_ctrl_world_t;
class world_proc_t;

class traffic_e : public vehicle_e,
                  public traffic_services_t,
                  public traffic_vehicle_services_t,
                  public traffic_road_services_t {
 public:
  traffic_e();
  ~traffic_e() override;

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void pre_draw() override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "traffic"; }

  // Frame services.
  int save_section(int file) override;
  int load_section(int file) override;
  void print_info() override;

  // The vehicles' services.
  void update() override;
  void set_player_points(const vec_t& first, const vec_t& second, const vec_t& third) override;
  void report_offence(uint8_t code, int32_t value) override;
  void clear_offence() override;
  int32_t get_pending_offence() override;
  void reset() override;
  void stop_smoke() override;
  int32_t get_driver_in_traffic() override;
  void rearm_driver_horn() override;
  int32_t get_density() override;
  void get_car_pose(int32_t slot, vec_t& position, quat_t& orientation) override;
  bool is_car_wrecked(int32_t slot) override;
  void spawn_driver_truck(int32_t edge, int32_t driver, const char* trailer_make,
                          int32_t trailer_variant, const char* truck_make,
                          const char (*accessories)[32], int32_t colour) override;

  // The game controller's roads and lane hand-over.
  void register_road(int32_t key, int32_t segment, bool junction_group,
                     int32_t first_curve) override;
  void unregister_road(int32_t key, int32_t segment) override;
  bool leave_road(traffic_car_t& car) override;
  void enter_road(traffic_car_t& car, int32_t key, int32_t lane, bool direction) override;

  // Offences: the pending one goes to the police car (spawned for it when there is none); the
  // police car waits as a speed trap at a roadside point (railing_7_9: the edge has a railing of
  // model 7, 8 or 9). The player's truck shows a ticket of the standard fine (value -1) or the
  // weigh station's amount.
  void call_police(uint8_t code, int32_t value);
  void spawn_police(const vec_t& position, const quat_t& orientation, bool railing_7_9);
  void ticket_player(uint8_t code, int32_t value);

  // The records; null before init level 0.
  traffic_core_t* core() const { return core_; }
  c_item_t* crash_smoke() const { return smoke_; }
  // Horn `number` (1 to 5) of a car; false when it is playing already or missing.
  bool play_horn(int32_t slot, int32_t number);

  // Bodies of the near cars (vehicles/traffic/traffic_bodies.cpp); the core decides when.
  bool create_body(int32_t slot);
  void release_body(int32_t slot);
  bool has_geometry(int32_t slot);
  void limit_body_velocity(int32_t slot);
  void drive_body(int32_t slot);
  void follow_body(int32_t slot);
  void wake_body(int32_t slot);
  void sleep_body(int32_t slot);
  void add_prestige(int32_t points);
  bool start_crash_smoke();
  // The hired driver's truck: its parts from the truck make's accessories (64 names, empty ones
  // skipped), one accessory, the parts freed; null before init level 0.
  void build_driver_truck(const char* make, const char (*accessories)[32]);
  void load_driver_truck_accessory(const char* make, const char* accessory);
  void free_driver_truck();
  const driver_truck_t* driver_truck() const { return truck_; }
  // The box corners of its base and the z centre between them.
  const vec_t& driver_box_corner(int i) const { return i == 0 ? driver_bb0_ : driver_bb1_; }
  float driver_z_centre() const { return driver_z_centre_; }
  // The trailer of the driver's truck: released (its reference dropped), or faded one step off
  // the lanes.
  void release_driver_trailer();
  void fade_driver_trailer();
  bool driver_trailer_tail(vec_t& tail) const;
  // The middle of a vehicle's chassis box at its rear end (side 1) or its front end (side -1).
  static vec_t chassis_end(const car_phys_e& vehicle, float side);
  // One car of the active list by its camera distance (the draw measured it): model part,
  // wheels, lights, blinkers and beacons.
  void draw_car(int32_t slot, float dt);
  // Contacts of the cars' boxes: as the mover and as the side that was hit.
  void on_contact(const cd_hit_t* hit, int mover) override;
  // The slot's box and body, null before they are made.
  cd_geo_t* car_geometry(int32_t slot) const {
    const body_slot_t* b = body_slot(slot);
    return b ? b->geo : nullptr;
  }
  rigid_body_t* car_body(int32_t slot) const {
    const body_slot_t* b = body_slot(slot);
    return b ? b->body : nullptr;
  }

 private:
  // Init level 0: the controller, the car types, the tables, shaders, horns, crash smoke and
  // motor voices.
  void allocate_tables();
  void free_tables();

  // The game controller (null without one) and whether an edge's visual segment is built.
  game_ctrl_e* ctrl() const;
  bool edge_drawn(int32_t edge) const;

  struct body_slot_t {
    cd_geo_box_t* geo = nullptr;
    rigid_body_t* body = nullptr;
    cd_owner_t owner;
  };
  body_slot_t* body_slot(int32_t slot) const;
  physproc_t* physics() const;
  void free_bodies();
  // The car slot of a geometry of this traffic, -1 for any other.
  int32_t car_slot_of(const cd_geo_t* geo) const;
  void contact_as_hit(const cd_hit_t& hit);
  void contact_as_mover(const cd_hit_t& hit);
  bool hit_by_player_trailer(const cd_geo_t* geo) const;
  // Whether a geometry is the hired driver's truck's own trailer (vehicles/traffic/
  // driver_truck.cpp): towed close behind the truck as part of its rig, its touch does not wreck
  // the truck.
  bool is_driver_trailer(const cd_geo_t* geo) const;
  // The ticket at once with g_details 0, else the police; the hit counter empties.
  void ticket_or_police(uint8_t code, int32_t value);

  body_slot_t* bodies_ = nullptr;  // traffic_slots records
  driver_truck_t* truck_ = nullptr;
  // The hired driver's truck's box corners and the z centre between them.
  vec_t driver_bb0_{}, driver_bb1_{};
  float driver_z_centre_ = 0.0f;
  traffic_ctrl_world_t* world_ = nullptr;
  traffic_core_t* core_ = nullptr;
  ai_car_type_t* types_ = nullptr;
  int32_t type_count_ = 0;
  c_item_t* shaders_[traffic_flare_shaders] = {};
  snd_t* horns_[traffic_horns] = {};
  c_item_t* smoke_ = nullptr;  // the crash smoke emitter, null when it could not be made
  // Drawing (vehicles/traffic/traffic_draw.cpp): one car of the active list, its head and back
  // lights, one flare sprite facing the camera by its direction (shader index into shaders_),
  // the driver's truck, and the shadow (or, with `lights`, headlight) decals.
  void draw_head_and_back_lights(const ai_car_type_t& type);
  void draw_flare(const vec_t& position, const vec_t& direction, int shader);
  void draw_driver_truck();
  void draw_driver_truck_lights(const car_light_t& light, uint8_t mask);
  void draw_driver_truck_wheels(const traffic_car_t& car, bool wreck);
  void place_decals(world_proc_t& w, bool lights);
  // The flare sprites' parameters: the colour each flare writes, size 0.35 for lights and 0.7
  // for beacons.
  vec_t flare_camera_{};  // the camera in the frame of the car being drawn
  gfx_sprite_t flare_{{0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, 0.35f, 0.0f, {0.0f, 0.0f}, {1.0f, 1.0f}, 0};
};

// Drawing helpers: the half turn of the mirrored (even) wheels; the turn of a heading against
// the previous one in degrees, positive toward the previous heading turned by 90 degrees about
// y; the yaw rate an AI car steers by (that turn / dt x 0.2) and the one the hired driver's
// truck steers by (that turn x dt x 300), both 0 without time; and the angle of beacon `index`
// (odd ones 10 % faster).
const quat_t& traffic_wheel_flip();
float traffic_turn_degrees(const vec_t& heading, const vec_t& previous);
float traffic_yaw_rate(const vec_t& heading, const vec_t& previous, float dt);
float traffic_driver_yaw_rate(const vec_t& heading, const vec_t& previous, float dt);
float traffic_beacon_angle(int32_t index, float beacon_angle);

// The row of "traffic", kind 0.
extern const module_class_t traffic_class;
