// Paths through a loading dock's yard for the test driver, planned from the poses of the truck,
// the trailer and the dock's junction alone: onto a trailer's line in front of its hook, straight
// back under the hook, and out of the yard onto a road that leaves the dock. Each way is made of
// arcs of a given radius joined by a straight (a turn, a straight and a turn, either way each) and
// straight runs; of the ways that fit, the shortest is taken. Whether a way fits is asked of the
// session's collision world (ground at the yard's level under the whole width of the truck or the
// rig, nothing standing in it up to a cab's height), so the plans hold for any yard that leaves a
// truck the room.
//
// Units: centimetres; headings are unit vectors on the ground.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math.h"
#include "game/tests/drive/path.h"
#include "game/tests/drive/road_paths.h"

struct game_bridge_t;
struct c_item_t;

namespace testdrive {

struct pose_t {
  vec_t position{};
  vec_t heading{};
};

// The ways from one pose to another forwards: an arc of `radius` to the left or right, a straight
// and an arc to the left or right (the four that exist between the poses), points every 50 cm.
std::vector<path_t> turn_straight_turn(const pose_t& from, const pose_t& to, float radius);

// Whether a vehicle standing at a point with a heading fits there, having come from `from` (null
// at a way's first point).
using fits_fn = std::function<bool(const vec_t& point, const vec_t& heading, const vec_t* from)>;
// Every `step` cm of the path (and its last point) fits; with `towed` (cm), so does a trailer's
// middle that far behind, dragged after the hitch (in line behind the truck at the start).
bool path_fits(const path_t& path, const fits_fn& fits, float step = 100.0f, float towed = 0.0f);

// The collision world of a session: a vehicle `half_width` cm each side of the point, its front
// 4 m ahead and its back 4 m behind, stands on ground within `step` cm of `level` (40: the
// verges beside a yard count; a kerb's height less keeps it on the paving) with nothing on it
// up to a cab's height, nothing across its front half or between the point it came from and this
// one, along the tracks of its middle and of its front (a wall, a railing, a wall's end),
// and clear of the job trailers parked at the docks (their bodies rest, so the physics' queries
// pass them by) and of the traffic's cars that stand (with a metre's room). The player's truck, its
// trailer, the moving cars and `also` (a trailer about to be coupled) do not count.
// `cars` false leaves out the traffic's cars but the wrecks (where they wait for the truck, which
// its look ahead meets as they move on; a wreck never moves on).
fits_fn world_fits(game_bridge_t& bridge, float level, float half_width,
                   const c_item_t* also = nullptr, float step = 40.0f, bool cars = true);
// The height of the ground (road, terrain) below a point, as world_fits sees it; the point's own
// height when there is none.
float ground_below(game_bridge_t& bridge, const vec_t& point);

// Legs of a plan, driven one after the other (a backwards leg is marked reverse).
struct yard_plan_t {
  std::vector<path_t> legs;
  float cost = 0.0f;  // cm, backwards counted twice
  bool found() const { return !legs.empty(); }
};

// Takes `plan`'s legs and then `way` as `best` when that costs less than `best` and `way` fits.
void keep_cheaper(yard_plan_t& best, const yard_plan_t& plan, const path_t& way,
                  const fits_fn& fits);

// Onto a trailer's line: the truck at `truck` drives forwards (after backing straight up, when
// that gives the room it needs) to stand `distance` cm ahead of the hook, heading as the trailer
// heads (`trailer.heading`, its nose's way), lined up for the last 8 m. `radius` is the smallest
// turn it is given; wider turns are taken where they fit. A backwards leg is a path of the rear
// axle, `rear_axle` cm behind the truck's position.
yard_plan_t plan_line_up(const pose_t& truck, float rear_axle, const pose_t& trailer,
                         const fits_fn& fits, float radius = 1300.0f);

// Straight back along the trailer's line: the rear axle's path from where it stands to `short_of`
// cm short of the hook (the hitch lies near the rear axle).
path_t back_under(const pose_t& truck, float rear_axle, const pose_t& trailer, float short_of);

// Out of the yard for a rig standing at `rig` (heading along its trailer): straight on, then a
// turn, a straight and a turn of at least `radius` onto the lane of a road leaving junction `edge`
// by one of its nodes (joining it at the node or up to 30 m along it), and 10 m along it.
// `cost_after(node)` is what the way on from that node costs (cm; infinity leaves it out). Of the
// ways with the tightest turns that fit, the cheapest, with its node in `exit`. A way that runs on
// the wrong side of the road past the node (across the other lane to a later join) costs four
// times its length there, and one that runs there more than 6 m is taken only where no other
// fits at any radius (then the one that runs there least). `towing` false: the truck alone (no
// trailer swept behind it).
yard_plan_t plan_way_out(const road_map_t& map, int32_t edge, const pose_t& rig,
                         const lane_fn& lane, const fits_fn& fits,
                         const std::function<float(int32_t node)>& cost_after, int32_t& exit,
                         float radius = 1700.0f, bool towing = true);

// Out of a yard with the truck alone (where it set its trailer down, facing the yard's end) onto
// the lane of a road leaving junction `edge`, as a player turns there: forwards (plan_way_out) at
// `radius` or, where that does not fit, tighter down to 60 % of it; else after backing up as
// little as gives the room: straight (6, 12, 18 m) or on a turn either way (45, 90, 135 degrees).
// The first leg of a plan that backs up is the rear axle's path, `rear_axle` cm behind the
// truck's position. No legs when nothing fits.
yard_plan_t plan_truck_out(const road_map_t& map, int32_t edge, const pose_t& truck,
                           float rear_axle, const lane_fn& lane, const fits_fn& fits,
                           const std::function<float(int32_t node)>& cost_after, int32_t& exit,
                           float radius = 1300.0f);

}  // namespace testdrive
