// Paths into and out of a station's lot for the test driver: by road into the lot of the nearest
// station of a kind (a fuel station, the truck dealer), round a fuel station's lot to its service
// point, and out of the lot from where the truck stopped by the pump, the way it came in.
//
// A fuel station's lot is entered from the end of a road at one node; its traffic turns round it
// and leaves by the same node. The truck alone turns round it on arcs of some 8 m and lines up on
// the lane out before it reaches the entry: its edge beside the road's end is where the hedges of
// the road's verges end, and the ground beyond its other edges lies a kerb lower.
//
// Units: centimetres, speeds in m/s.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/math.h"
#include "game/tests/drive/path.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/yard_paths.h"
#include "road/road.h"

class game_ctrl_e;
struct game_bridge_t;

namespace testdrive {

// The way by road from a truck at `from` heading `heading` into the lot of the nearest (by road)
// station of `type`: to the node where the road enters the lot, 6 m in, then to the point
// `towards` of the way from 15 m straight in to the station's point. Empty when there is none;
// `station` gets the station's point, `straight_in` the point 15 m in, `entry` the node.
path_t way_to_station(game_ctrl_e& ctrl, const vec_t& from, const vec_t& heading, int32_t type,
                      float towards, vec_t* station = nullptr, vec_t* straight_in = nullptr,
                      vec_t* entry = nullptr);

// Round a fuel station's lot from a truck standing by its pump at `at` heading `heading`, as the
// lot's traffic turns: a half circle of 10 m towards the service point across the lot from the
// pump, on 3 m beyond, so that the truck heads back the way it came in. Empty when no service
// point lies within 40 m of the pump.
path_t round_the_lot(const road_map_t& map, const vec_t& pump, const vec_t& at,
                     const vec_t& heading);

// The way out of a lot entered at `entry` by the way that passed `straight_in` (way_to_station's
// points): the point at the entry 3 m right of the road's middle, heading out. The outer side of
// the right lane: the station's cars wait to turn into the lot on the road's middle at its end,
// and a truck in the middle of the lane would touch them.
pose_t lot_gate(const vec_t& entry, const vec_t& straight_in);

// Out of a lot from the truck at `truck` to its gate (lot_gate): forwards (on a little first) on a
// turn, a straight and a turn onto the line out, joined 4 m before the gate or up to 8 m beyond
// it, and 10 m on along the road; of
// the ways that fit, with turns of `radius` or a little wider, the shortest. Where none does, the
// truck backs straight up first, as far as there is room. `fits` should keep the truck on the
// lot's paving (world_fits with a kerb's step): the ground beyond a lot's edge is no way out.
yard_plan_t plan_lot_exit(const pose_t& truck, float rear_axle, const pose_t& gate,
                          const fits_fn& fits, float radius = 800.0f);

// The most a lot's paving steps (cm) for world_fits: the kerb down to the ground beside it is
// more.
constexpr float paving_step = 8.0f;

// Drives the player's truck out of the lot it stands in onto the lane of `gate` and 10 m on
// (plan_lot_exit on the lot's paving of the session `bridge`): empty, or what went wrong.
std::string leave_lot(player_t& player, game_bridge_t& bridge, const pose_t& gate);

// The fuel in the truck's tank as a share of it (%), and as the log says it ("41 % of the
// 400-litre tank").
float fuel_share(player_truck_services_t& truck);
std::string fuel_text(player_truck_services_t& truck);

// Hears a line for the log (optional).
using note_fn = std::function<void(const std::string&)>;

// A fuel station's pump as the truck reaches it: the lot's gate to leave by afterwards.
struct pump_stop_t {
  std::string failure;  // empty when the truck stands by the pump with the fuel window open
  pose_t gate;
};

// By road from where the truck stands to the nearest fuel station, stopped by its pump until the
// station's fuel window opens.
pump_stop_t drive_to_pump(player_t& player, player_truck_services_t& truck, game_ctrl_e& ctrl,
                          const note_fn& note = {});

// The fuel key held at the pump until the tank holds `full` % (the pump stops at 99): empty, or
// what went wrong.
std::string hold_pump(player_t& player, player_truck_services_t& truck, float full,
                      const note_fn& note = {});

// A fill-up as a player makes one between jobs: to the nearest fuel station, the tank filled to
// `full` %, round the lot and out by its entry into the road's right lane. Empty, or what went
// wrong.
std::string fill_up(player_t& player, player_truck_services_t& truck, game_ctrl_e& ctrl,
                    game_bridge_t& bridge, float full, const note_fn& note = {});

}  // namespace testdrive
