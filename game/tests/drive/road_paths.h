// Paths along a road map for the test driver: the road graph of the map's edges (roads and city
// roads between two nodes, junctions joining up to four), searched for the shortest way between
// nodes; a road edge is followed along its curve in the truck's lane, on the right of the way
// travelled, and a junction is crossed on a smooth curve from the node it is entered by to the
// node it is left by, at the junction's speed. Nothing here knows a particular map.
//
// Units: centimetres, speeds in m/s.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math.h"
#include "game/tests/drive/path.h"
#include "road/road.h"

class game_ctrl_e;

namespace testdrive {

constexpr float junction_speed = 50.0f / 3.6f;  // m/s through junctions, where cars cross
constexpr float bend_pull = 1.5f;               // m/s^2 sideways in bends of the road
// A rig at full lock turns on a circle of 12 to 15 m: a junction's turn is rounded to this.
constexpr float turn_radius = 1500.0f;  // cm

// Where the truck drives on a road edge travelled one way: cm to the right of the edge's curve.
using lane_fn = std::function<float(int32_t edge, bool forward)>;
// The outer lane of the way travelled by the game controller's road models (175 cm where an
// edge has none).
lane_fn outer_lane(game_ctrl_e& ctrl);
lane_fn fixed_lane(float offset = 175.0f);

// A way through the road graph: the nodes passed, each with the edge it was reached by (the
// first node's edge is the one it was arrived by before the way, -1 none).
struct route_t {
  std::vector<int32_t> nodes;
  std::vector<int32_t> edges;
  float length = 0.0f;  // cm between the nodes
  bool found() const { return !nodes.empty(); }
};

// The shortest way from node `from` (reached by edge `by`, -1 none) to any of `targets`. A way
// never turns back: it leaves a node by another edge than it came by, and a junction by another
// node than it came in by. `usable` (optional) leaves edges out.
route_t road_route(const road_map_t& map, int32_t from, int32_t by,
                   const std::vector<int32_t>& targets,
                   const std::function<bool(int32_t edge)>& usable = {});

// The points of a route from its first node on, added to `path` (forwards); its junction turns
// rounded to turn_radius (round_turns).
void add_route(path_t& path, const road_map_t& map, const route_t& route, const lane_fn& lane);
// The lane of road edge `edge` from node `from` to its other end, from parameter `t0` on.
void add_edge(path_t& path, const road_map_t& map, int32_t edge, int32_t from, const lane_fn& lane,
              float t0 = -1.0f);
// Across junction edge `edge` from node `in` to node `out`, entering in lane `lane_in` and
// leaving in `lane_out` (cm right of the way).
void add_junction(path_t& path, const road_map_t& map, int32_t edge, int32_t in, int32_t out,
                  float lane_in, float lane_out);

// Each turn across a junction (a run of points on a junction edge between straight lines in and
// out) that bends tighter than `radius` becomes an arc of `radius` between those lines, begun
// before the junction and ended after it as far as they run straight, and so that at the
// junction's mouths it passes at most 1.5 m inside the lane. A right turn across a cross of the
// small map bends on 8 m from lane to lane, which a rig does not follow: it ran 4 m wide into the
// other lane of the road it turned into.
void round_turns(path_t& path, const road_map_t& map, float radius);

// The node of junction `edge` other than `in` that a path straight on leaves by: across a cross
// the arm farthest from `in`, along a fork's main road its other end; -1 (a fork's branch, a
// prefab) for none.
int32_t straight_on(const road_map_t& map, int32_t edge, int32_t in);

// Where a truck stands on the road map: the road edge passing nearest (within `reach` cm), the
// way its heading travels it, the curve parameter there and the node ahead; edge -1 when none.
struct road_place_t {
  int32_t edge = -1;
  bool forward = true;
  float t = 0.0f;
  int32_t ahead = -1;
  float along = 0.0f;  // cosine between the heading and the road there, either way (0 to 1)
};
road_place_t find_place(const road_map_t& map, const vec_t& position, const vec_t& heading,
                        float reach = 1000.0f);

// Whether a truck stands on a road: within `reach` cm of one and heading along it, within 45
// degrees either way. A truck in a yard whose target lies by a road, across the road, is in the
// yard: taken as on the road, it set off on its route with a quarter turn at full lock from where
// it stood and ran into the yard's side.
bool on_road(const road_map_t& map, const vec_t& position, const vec_t& heading,
             float reach = 800.0f);

// From a truck standing at `from` heading `heading`: on along the road it stands on (or, off the
// roads, to the nearest node ahead; where none ahead leads there, to the nearest node behind or
// beside it, which the truck turns towards) and by the shortest way to a node of junction
// `edge`, then `into` cm into it towards its centre (a negative `into`: to its centre). Empty
// when there is no such way; `entry` (optional) gets the node it enters by.
path_t route_into_junction(const road_map_t& map, const vec_t& from, const vec_t& heading,
                           int32_t edge, float into, const lane_fn& lane, int32_t* entry = nullptr);

// The lane from the road the truck stands on, straight on through every junction, for `length`
// cm or to where the roads end.
path_t lane_path_ahead(const road_map_t& map, const vec_t& start, const vec_t& heading,
                       float length, const lane_fn& lane);

// The centre of a junction edge (the mean of its nodes).
vec_t junction_centre(const road_map_t& map, int32_t edge);

}  // namespace testdrive
