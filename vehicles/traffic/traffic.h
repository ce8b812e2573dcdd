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
// Not built yet, each marked WAITING(vehicles) where it belongs: the driving states, bodies and
// wrecks, offences and the police, drawing, sounds beyond the voice pool, and the hired driver's
// truck; until then cars keep their speed along their lanes and nothing of them is drawn.
#pragma once
#include <cstdint>

#include "frame/neighbours.h"
#include "frame/waiting_classes.h"
#include "road/game_ctrl/neighbour_records.h"
#include "vehicles/traffic/traffic_core.h"
#include "vehicles/vehicle_bases.h"

class game_ctrl_e;
struct module_class_t;
class traffic_ctrl_world_t;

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
  void pre_draw() override {}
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

  // The records; null before init level 0.
  traffic_core_t* core() const { return core_; }
  c_item_t* crash_smoke() const { return smoke_; }

 private:
  // Init level 0: the controller, the car types, the tables, shaders, horns, crash smoke and
  // motor voices.
  void allocate_tables();
  void free_tables();

  traffic_ctrl_world_t* world_ = nullptr;
  traffic_core_t* core_ = nullptr;
  ai_car_type_t* types_ = nullptr;
  int32_t type_count_ = 0;
  c_item_t* shaders_[traffic_flare_shaders] = {};
  snd_t* horns_[traffic_horns] = {};
  c_item_t* smoke_ = nullptr;  // the crash smoke emitter, null when it could not be made
  vec_t player_points_[3] = {};
  // The flare sprites' parameters.
  struct flare_t {
    uint32_t colour = 0xFFFFFFFFu;
    float size = 0.35f;
    float scale[2] = {1.0f, 1.0f};
  } flare_;
  waiting_calls_t waiting_{"traffic"};
};

// The row of "traffic", kind 0.
extern const module_class_t traffic_class;
