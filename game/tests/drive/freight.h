// A freight job played as a person plays it, by the keys (player.h): from where the truck stands,
// by road into a trader's dock, a wait for its job trailers, a job whose target is reachable by
// road, onto the trailer's line and straight back under its hook, the coupling key, out of the
// yard onto a road that leads to the target, by road into the target's dock until the trailer
// stands by the target, the uncoupling key. The session books the delivery itself. The ways come
// from the map's road graph and the dock's poses (road_paths.h, yard_paths.h), so any trader of
// any map may be played from any start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "frame/bridge.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/yard_paths.h"
#include "road/game_ctrl/game_ctrl.h"

namespace testdrive {

// The game-start context of a free-mode career as the new-game menu writes it.
void set_career(def_obj_t& context, const char* player, const char* headquarters = "Tavenor");

// Job trailers standing at a dock.
int dock_trailers(const dock_point_t& dock);
// The junction edge of the dock of a job's destination, -1 when it has none.
int32_t destination_edge(economy_ctrl_e& economy, int32_t job);

struct freight_run_t {
  std::string failure;  // empty when the run went through
  int32_t dock = -1, slot = -1, job = -1, destination = -1, exit_node = -1;
  vec_t start{}, at_dock{}, coupled_at{}, stopped_at{}, trailer_at{}, target{};
  float touch_speed = 0.0f;  // m/s: the fastest the truck backed in its last 2 m under the hook
  float top_speed = 0.0f;    // m/s while towing
  float damage = 0.0f;       // of the trailer when it was uncoupled
  int32_t payment = 0;       // what the job pays for that damage, asked before uncoupling
  int32_t money_before = 0;
  int32_t deliveries_before = 0;
  long frames = 0;  // frames the run took
};

struct freight_session_t {
  player_t& player;
  economy_ctrl_e& economy;
  game_ctrl_e& ctrl;
  game_bridge_t& bridge;
  player_truck_services_t* truck;
};

// Drives a yard plan's legs one after the other with `leg` (a back-up stops at its end, whatever
// `leg` says). A back-up on a turn ends metres from where it was planned to end (the truck turns
// wider backwards than the plan's arc, and stops within `stop_within` of the end), so that the
// plan's next leg began some 4 m beside the truck: the way on is planned again by
// `again(pose)` from where the truck stands, and taken where it leads forwards. `each`
// (optional) hears the view of every frame. Empty, or what went wrong ("<backwards>: why" for a
// back-up, "<forwards>: why" for a leg forwards).
std::string drive_yard_plan(player_t& player, const yard_plan_t& plan, const leg_t& leg,
                            const std::function<yard_plan_t(const pose_t& truck)>& again,
                            const std::string& backwards, const std::string& forwards,
                            const std::function<void(const truck_view_t&)>& each = {});

// The truck alone standing off the roads (in the yard of the last job's target, facing its end
// where the trailer was set down) turns in the yard onto the road out of the nearest junction
// towards where `cost(node, by)` says the way on from node `node`, left by junction `by`, is
// cheapest. Empty, or what went wrong.
std::string drive_out_of_yard(freight_session_t& s,
                              const std::function<float(int32_t node, int32_t by)>& cost);

// Plays a job from trader `trader`'s dock. `on_step` (optional) hears of each stage by name
// ("to the dock", "waiting for trailers", "lining up", "backing up", "coupling", "leaving the
// yard", "towing", "uncoupling"). `take` (optional) says which jobs may be taken. With
// `out_of_the_yard` the run ends once the rig has left the yard, coupled, before towing.
freight_run_t play_freight_run(freight_session_t& s, int32_t trader,
                               const std::function<void(const char*)>& on_step = {},
                               const std::function<bool(int32_t job)>& take = {},
                               bool out_of_the_yard = false);

}  // namespace testdrive
