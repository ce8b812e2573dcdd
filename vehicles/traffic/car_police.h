// car_police_e ("actors.ai"): the police car, a drivable truck that drives itself. There is at
// most one per session, held in the bridge's police slot; the traffic spawns it from
// "/scripts/game/police.esc" either as a speed trap beside the road (place) or as a pursuer of an
// offence (begin_pursuit). A speed trap takes the player's speeding (130) and starts its pursuit
// once the player's truck drives away from it; the pursuit follows the player's trail of 15
// points, then the truck itself, stops it and opens its ticket. The car removes itself when the
// trap is left behind, when the pursuit is given up and the frame after the ticket hold ends.
//
// Life: created by the traffic through the bridge; every init level runs at once, so the build
// at level 12 (make "police", ten accessories, the siren, the front wheels moved 15 % forward) is
// done before place or begin_pursuit. dismiss releases the bridge slot and destroys the car's
// block through the process's deferred destroy_eblock; the handler does nothing more after it.
// Destroy level 0 takes the car's smoke emitters with it.
//
// Units: centimetres, seconds, degrees; distances compared squared (cm²).
#pragma once
#include <cstdint>

#include "frame/services/police.h"
#include "vehicles/car_truck.h"

struct module_class_t;
class car_player_e;

class car_police_e : public car_truck_e, public police_services_t {
 public:
  static constexpr int32_t left_beacon = 6;  // model records of the two beacon lamps
  static constexpr int32_t right_beacon = 7;
  static constexpr float trap_speed_mph = 65.0f;
  static constexpr float trap_reach2 = 1e8f;            // 100 m: a speed trap measures nearer
  static constexpr float radar_reach2 = 9e8f;           // 300 m: the radar detector hears it nearer
  static constexpr float radar_scale2 = 2.25e8f;        // period = d² / this, 0.4 to 5 s
  static constexpr float pursuit_start_gap2 = 6.25e6f;  // 2500 cm: a trap sets off beyond
  static constexpr float stop_gap2 = 6.25e6f;           // 2500 cm: the truck is stopped nearer
  static constexpr float near_gap2 = 1.25e7f;           // 3536 cm: steer at the truck itself
  static constexpr float trail_reached2 = 490000.0f;    // 700 cm: a trail point is reached
  static constexpr float jump_gap2 = 1e8f;              // 100 m: a late car may jump ahead
  static constexpr float jump_time = 10.0f;             // s without reaching a trail point
  static constexpr float steer_max = 30.0f;             // degrees
  static constexpr float pursuit_throttle = 1.2f;
  static constexpr float stop_brake = 2.0f;

  car_police_e();
  ~car_police_e() override;

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "actors.ai"; }

  // police_services_t.
  void place(const vec_t& position, const quat_t& orientation, bool direction_check) override;
  void record_offence(uint8_t code, int32_t amount) override;
  void begin_pursuit(uint8_t code, int32_t trail_point, bool keep_gap, int32_t amount) override;
  void request_dismiss() override { dismiss_request = true; }
  void get_position(vec_t& out) override { car_truck_e::get_position(out); }
  // record_offence with its answer: true when the car took the offence (a speed trap that has
  // not set off, and with the direction check a player heading its way); a car that pursues, has
  // stopped the player or is being removed takes none.
  bool take_offence(uint8_t code, int32_t amount);

  // One frame of the pursuit: steering, throttle and brake toward the target, the stop, the
  // give-up and the jump to a trail point left too long.
  void pursue();
  // Removes the car: the radar detector off, the bridge slot released, the block destroyed.
  void dismiss();
  // Turns the beacon by the frame time and points every beacon flare along it.
  void update_beacon(float dt);
  // The steering angle toward a direction u (unit, world): the angle between the car's heading
  // and u, toward u's side, within -30..30 degrees.
  float steering_toward(const vec_t& u) const;

  // --- fields ---
  bool pursuit = false;
  bool near = false;
  int32_t target_point = 0;
  float beacon_angle = 0.0f;  // degrees, 0 up to below 360
  int32_t left_beacon_position = 0;
  int32_t right_beacon_position = 0;
  snd_t* siren = nullptr;
  uint8_t ticket_code = 0;
  float start_gap = 0.0f;     // cm²
  float pursuit_time = 0.0f;  // s since the last trail point was reached
  bool placed = false;
  bool direction_check = false;
  bool offence_pending = false;
  int32_t pending_code = 0;
  bool receding = false;
  float last_gap = 0.0f;  // cm²
  bool removed = false;
  int32_t ticket_amount = -1;
  bool dismiss_request = false;

 private:
  // The player's truck (the bridge's avatar) for one call; false when there is none.
  template <typename F>
  bool with_player(F&& call);
  vec_t body_position() const;
  float gap_to_player2();
  // Teleports the car onto trail point i of the player's truck.
  void jump_to_trail_point(int32_t i);
  // Whether another vehicle (a traffic car, with or without a body, a truck, a trailer) stands
  // where the car's box would stand on trail point i.
  bool trail_point_taken(int32_t i);
  void clear_traffic_offence();
  // Destroys the blocks of the car's five smoke emitters that the process still has.
  void release_smoke();
  void show_player_message(const char* text);
};

// The row of "actors.ai", kind 0.
extern const module_class_t car_police_class;
