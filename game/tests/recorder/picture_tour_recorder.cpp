// Records the picture tours of a game's windows (demo/pictures/game_tour.txt, station_tour.txt,
// scales_tour.txt, ticket_tour.txt, hire_tour.txt): from start-up, the main menu's New game, a headquarters and Start; the truck
// driven by its keys (the test driver of game/tests/drive/) by road to where the tour's window
// opens, then the tour's clicks and keys at fixed frames after that:
//
//   game     into the truck dealer's lot, whose station opens the notebook's trucks page; the
//            market, the notebook's pages, the emergency call (F9), the road map (M) and the
//            clock set to Sunday 23:00 for the week's report
//   station  into a fuel station's lot; stopped by the pump, the fuel key held; then round the
//            lot to its service point, where the service window opens
//   scales   to the dock of the trader nearest to a weigh station, a trailer coupled there as in
//            a freight job; the rig by road onto the weigh station's scales, stopped there
//   ticket   on the wrong side of the road until the police car comes after the truck; stopped,
//            it is given the ticket
//   hire_save  (writes a saved game, not a timeline, to FILE) at the easy level, from the city
//            nearest to where the route of a free driver whom the new company's prestige reaches
//            ends: by road towards a junction of such a driver's route ahead of him until his truck
//            comes into the traffic (he is met), then by road into the truck dealer's lot (the
//            market lists its offers); the notebook closed and the game saved there
//   hire     that saved game loaded from the main menu: the loading screen over the lot, then the
//            notebook the dealer opens; an offer for an empty slot, Hire: the drivers' list; the
//            first driver met is chosen and the truck bought
//
// A timeline of keys replays open-loop, so the drives are kept short: the game and station tours
// start in the city whose start is nearest by road to a site of the tour's kind (a dealer, a fuel
// station), found on the map by a session of its own in a child process before the recording.
//
// Every input goes through the host's input queue as timeline lines of keys and the mouse, the
// way gamehost replays the file it writes. The frames worth a look are written as comments
// ("picture at N: ...") for the README's table.
//
//     picture_tour_recorder --tour game|station|scales|ticket|hire_save|hire --out FILE [--seed N]
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed, and writes the timeline only when every step went through.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/def_file.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/recorder/recorder_session.h"
#include "game/tests/recorder/recorder_timeline.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

// The ticket tour: an oncoming car nearer than this on the truck's way sends it back into its
// lane for this far (cm), to let the car by.
constexpr float oncoming_room = 4000.0f;
constexpr float oncoming_by = 12000.0f;

std::string out_path;
std::string tour;
// The home of the hire tours, and the saved game the hire tour loads.
std::string save_home;
const char* const hire_save_path = VK_SOURCE_DIR "/testdata/tour_starts/saves/hire.sav";
uint32_t seed = 12;

using recorder::run_until;
using recorder::timeline;
using recorder::way_to_station;
using recorder::window_shown;
using namespace testdrive;

// A line of the tour played at a frame counted from a moment of the drive; text "picture ..."
// marks a frame worth a look instead of an input.
struct tour_line_t {
  int at;
  const char* text;
};

void play(timeline& t, const std::vector<tour_line_t>& lines) {
  const long from = t.frame();
  for (const tour_line_t& l : lines) {
    if (from + l.at > t.frame()) t.run(static_cast<int>(from + l.at - t.frame()));
    if (std::strncmp(l.text, "picture", 7) == 0)
      // The frame images come every 25 frames.
      t.comment("picture at " + std::to_string(t.frame() / 25 * 25) + ":" +
                std::string(l.text + 7));
    else if (std::strncmp(l.text, "#", 1) == 0)
      t.comment(l.text + 2);
    else
      t.line(l.text);
  }
}

// Three frames of a left click at a point (reference units).
#define CLICK(at, xy) \
  {at, "mouse " xy " 0"}, {at + 1, "mouse " xy " 1"}, { at + 2, "mouse " xy " 0" }
#define TAP(at, key) \
  {at, "key " key " down"}, { at + 2, "key " key " up" }

// A city's start as New game sets the truck down there: its name, position and heading.
struct city_start_t {
  std::string name;
  vec_t position{};
  vec_t heading{};
};

// The game's and station tours play on the career map with the overlay testdata/tour_starts above
// it, which starts Wyndham's and Zennick's careers on the arms to the truck dealer and the second
// fuel station (the data tree starts them towards their docks, 4.3 km of road away), so that their
// drives are short; the scales and ticket tours play on the career map alone (a career starts
// towards its city's dock, where the scales tour takes its trailer).
const char* const tour_starts_dir = VK_SOURCE_DIR "/testdata/tour_starts";

void mount_tour_data(host::test_host& h) {
  if (tour == "ticket" || tour == "scales" || tour == "hire_save" || tour == "hire")
    h.career_map();
  else
    h.data_trees({host::test_host::data_tree_dir(), tour_starts_dir});
}

// The cities' starts from the data tree's city definitions (the overlay's where it has one), by
// name.
std::vector<city_start_t> city_starts() {
  std::vector<city_start_t> out;
  for (const auto& entry : std::filesystem::directory_iterator(VK_SOURCE_DIR "/data/defs/cities")) {
    if (entry.path().extension() != ".def") continue;
    // A city the tours' overlay starts elsewhere is read from the overlay.
    const std::filesystem::path moved =
        std::filesystem::path(tour_starts_dir) / "defs/cities" / entry.path().filename();
    const std::string file = (std::filesystem::exists(moved) ? moved : entry.path()).string();
    city_start_t city;
    city.name = def_file_value(file, "city", "name");
    std::istringstream(def_file_value(file, "city", "start_pos")) >> city.position.x >>
        city.position.y >> city.position.z;
    const float degrees = std::strtof(def_file_value(file, "city", "start_rot").c_str(), nullptr);
    // Turned about y from north (-z), as the start's rotation turns the truck.
    const float a = degrees * 3.14159265f / 180.0f;
    city.heading = {-std::sin(a), 0.0f, -std::cos(a)};
    if (!city.name.empty()) out.push_back(city);
  }
  std::sort(out.begin(), out.end(),
            [](const city_start_t& a, const city_start_t& b) { return a.name < b.name; });
  return out;
}

// The economy controller of the current session, null without one.
economy_ctrl_e* current_economy() {
  game_bridge_t* b = current_bridge();
  return b && b->economy ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(b->economy->object))
                         : nullptr;
}

// A city's name found on the career map by `find` in a session of a child process (so that the
// recording's own session starts as a new process's does); empty when none is found.
std::string city_found_apart(
    const std::function<std::string(game_ctrl_e&, economy_ctrl_e&)>& find) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string best;
    {
      host::test_host h;
      h.seed(seed);
      mount_tour_data(h);
      if (h.start() != 0 && eng::cmd_execute("map tavenor") == 1) {
        economy_ctrl_e* economy = current_economy();
        if (game_ctrl_e* ctrl = economy ? economy->game_ctrl() : nullptr)
          best = find(*ctrl, *economy);
      }
      std::fflush(stdout);
      h.stop();
    }
    const ssize_t written = write(pipe_ends[1], best.data(), best.size());
    _exit(written == static_cast<ssize_t>(best.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string name;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    name.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return name;
}

// The city whose start is nearest by road to a station of `type`.
std::string nearest_city(int32_t type) {
  return city_found_apart([type](game_ctrl_e& ctrl, economy_ctrl_e&) {
    std::string best;
    float shortest = std::numeric_limits<float>::infinity();
    for (const city_start_t& city : city_starts()) {
      const path_t way = way_to_station(ctrl, city.position, city.heading, type, 0.0f);
      if (!way.empty())
        std::printf("by road from %s's start to a station of type %d: %.0f m\n", city.name.c_str(),
                    type, static_cast<double>(way.length() / 100.0f));
      if (!way.empty() && way.length() < shortest) shortest = way.length(), best = city.name;
    }
    return best;
  });
}

// Whether the player's company can hire driver `d`: not employed, of a prestige the company's
// (rounded) reaches, and, when `met`, known to the player, else driving a job on a route of his
// own (one who waits without a truck or a job is met nowhere).
bool hireable(economy_ctrl_e& economy, int32_t d, bool met) {
  const ::driver_t& driver = economy.drivers[d];
  int32_t prestige = 0;
  economy.get_driver_int(driver.name, "prestige", &prestige);
  if (driver.owner != -1 || prestige > econ_round(economy.companies[0].prestige)) return false;
  if (met) return !(driver.flags & driver_unknown);
  return economy.trucks.valid(driver.truck) && economy.trucks[driver.truck].rating > 0.0f &&
         (driver.state & driver_has_route) && driver.route_edge_list;
}

// The first such driver in table order; -1 when there is none.
int32_t hireable_driver(economy_ctrl_e& economy, bool met = false) {
  for (int32_t d = 0; d < economy.drivers.count; ++d)
    if (hireable(economy, d, met)) return d;
  return -1;
}

// The junctions at which the hireable driver's route begins and ends (the first junction from
// each end: he walks a route backwards from its last edge); -1 when he has no route.
std::pair<int32_t, int32_t> hireable_route_ends(game_ctrl_e& ctrl, economy_ctrl_e& economy) {
  const int32_t d = hireable_driver(economy);
  if (d < 0 || !economy.drivers[d].route_edge_list) return {-1, -1};
  const ::driver_t& driver = economy.drivers[d];
  const int32_t n = driver.route_edges;
  const auto first_junction = [&](bool from_last) {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t edge = driver.route_edge_list[from_last ? n - 1 - k : k];
      if (edge >= 0 && edge < ctrl.map.edges.count &&
          map_edge_is_junction(ctrl.map.edges[edge].kind))
        return edge;
    }
    return -1;
  };
  const bool backwards = (driver.route_flags & route_backwards) != 0;
  return {first_junction(backwards), first_junction(!backwards)};
}

// How far (m) a driver has still to go on his route to its junction edge `junction`; -1 when it
// is not ahead of him (passed, not on his route, or he has none).
float route_ahead(game_ctrl_e& ctrl, const ::driver_t& driver, int32_t junction) {
  if (!(driver.state & driver_has_route) || !driver.route_edge_list || !driver.route_distances)
    return -1.0f;
  const bool backwards = (driver.route_flags & route_backwards) != 0;
  const auto length = static_cast<float>(driver.route_length);
  for (int32_t k = driver.current_edge; k >= 0 && k < driver.route_edges; k += backwards ? -1 : 1) {
    const int32_t edge = driver.route_edge_list[k];
    if (edge != junction || edge >= ctrl.map.edges.count) continue;
    const float at = static_cast<float>(driver.route_distances[k]);
    return std::max((backwards ? length - at : at) - driver.edge_distance, 0.0f);
  }
  return -1.0f;
}

// The junction of a driver's route, ahead of him, that a truck at `truck` lies nearer to (straight)
// than he does along his route: the nearest such to the truck; -1 without one.
int32_t meeting_junction(game_ctrl_e& ctrl, const ::driver_t& driver, const vec_t& truck) {
  int32_t best = -1;
  float nearest = std::numeric_limits<float>::infinity();
  for (int32_t k = 0; driver.route_edge_list && k < driver.route_edges; ++k) {
    const int32_t edge = driver.route_edge_list[k];
    if (edge < 0 || edge >= ctrl.map.edges.count ||
        !map_edge_is_junction(ctrl.map.edges[edge].kind))
      continue;
    const float ahead = route_ahead(ctrl, driver, edge);
    const float gap = vec_dist(junction_centre(ctrl.map, edge), truck) / 100.0f;
    if (ahead > gap && gap < nearest) nearest = gap, best = edge;
  }
  return best;
}

// The city whose start lies nearest to where the hireable driver's route ends: a truck from there
// towards the route's beginning meets his truck on its way.
std::string city_by_hireable_route(game_ctrl_e& ctrl, economy_ctrl_e& economy) {
  const int32_t junction = hireable_route_ends(ctrl, economy).second;
  if (junction < 0) return "";
  const vec_t centre = junction_centre(ctrl.map, junction);
  std::string best;
  float nearest = std::numeric_limits<float>::infinity();
  for (const city_start_t& city : city_starts()) {
    const float gap = vec_dist(centre, city.position);
    if (gap < nearest) nearest = gap, best = city.name;
  }
  std::printf("the hireable driver's route ends %.0f m from %s's start\n",
              static_cast<double>(nearest / 100.0f), best.c_str());
  return best;
}

// The scales points of the map (misc items of the weigh stations).
std::vector<vec_t> scales_points(const road_map_t& map) {
  std::vector<vec_t> out;
  for (int32_t i = 0; i < map.misc_items.count; ++i)
    if (map.misc_items[i].type == map_misc_scales)
      out.push_back(ground(map.misc_items[i].point[0]));
  return out;
}

// The trader whose dock lies nearest to a weigh station's scales, -1 when there is none.
int32_t scales_trader(game_ctrl_e& ctrl, economy_ctrl_e& economy) {
  int32_t best = -1;
  float nearest = std::numeric_limits<float>::infinity();
  for (const vec_t& scales : scales_points(ctrl.map))
    for (int32_t t = 0; t < economy.traders.count; ++t) {
      const int32_t d = economy.traders[t].dock;
      if (!economy.docks.valid(d)) continue;
      const float gap = vec_dist(junction_centre(ctrl.map, economy.docks[d].edge), scales);
      if (gap < nearest) nearest = gap, best = t;
    }
  return best;
}

// The nodes of a map edge.
std::vector<int32_t> edge_nodes(const road_map_t& map, int32_t edge) {
  std::vector<int32_t> out;
  if (edge < 0 || edge >= map.edges.count) return out;
  const map_edge_t& e = map.edges[edge];
  for (const int32_t n : e.node)
    if (n >= 0 && n < map.nodes.count) out.push_back(n);
  return out;
}

// Whether a rig taking `job` from the trader's dock leaves the yard on a road that leads to a
// weigh station within 6 km: the dock's node nearest by road to the job's target is where it
// heads out, and from there a way must reach a node of a scales' road.
bool job_heads_for_scales(game_ctrl_e& ctrl, economy_ctrl_e& economy, int32_t trader, int32_t job) {
  const road_map_t& map = ctrl.map;
  const int32_t dock_edge = economy.docks[economy.traders[trader].dock].edge;
  const std::vector<int32_t> target = edge_nodes(map, destination_edge(economy, job));
  int32_t out = -1;
  float shortest = std::numeric_limits<float>::infinity();
  for (const int32_t n : edge_nodes(map, dock_edge)) {
    const testdrive::route_t r = road_route(map, n, dock_edge, target);
    if (r.found() && r.length < shortest) shortest = r.length, out = n;
  }
  if (out < 0) return false;
  for (const vec_t& scales : scales_points(map)) {
    const road_place_t place = find_place(map, scales, {0.0f, 0.0f, -1.0f});
    const testdrive::route_t r = road_route(map, out, dock_edge, edge_nodes(map, place.edge));
    if (place.edge >= 0 && r.found() && r.length < 600000.0f) return true;
  }
  return false;
}

// By road from a truck at `from` heading `heading` onto the scales point in its lane: the way
// towards whichever junction passes one (within 2.5 m) soonest, cut where it does. Empty when no
// way passes one.
path_t way_onto_scales(game_ctrl_e& ctrl, const vec_t& from, const vec_t& heading) {
  const road_map_t& map = ctrl.map;
  const lane_fn lane = outer_lane(ctrl);
  path_t best;
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (!map_edge_is_junction(map.edges[e].kind)) continue;
    const path_t way = route_into_junction(map, from, heading, e, -1.0f, lane);
    if (way.size() < 2) continue;
    for (const vec_t& scales : scales_points(map)) {
      size_t piece = 0;
      const float along = way.project(scales, 0, way.size() - 1, piece);
      if (vec_dist(way.at(along), scales) > 250.0f || (!best.empty() && along >= best.length()))
        continue;
      path_t cut;
      for (size_t i = 0; i <= piece; ++i) cut.add(way.points[i], way.limit[i], way.edge[i]);
      cut.add(scales, way.limit[piece], way.edge[piece]);
      best = cut;
    }
  }
  best.limit_bends(bend_pull);
  return best;
}

struct session_t {
  host::test_host& h;
  timeline& t;
  game_bridge_t* bridge = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  std::unique_ptr<player_t> player;
  const traffic_core_t* traffic_core = nullptr;

  explicit session_t(host::test_host& host, timeline& tl) : h(host), t(tl) {}

  bool start(const char* city, int level = -1) {
    if (!recorder::start_career(h, t, city, level)) return false;
    bridge = current_bridge();
    auto* economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    if (!economy || !economy->game_ctrl()) {
      ADD_FAILURE() << "no economy or game controller";
      return false;
    }
    ctrl = economy->game_ctrl();
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    if (!truck) {
      ADD_FAILURE() << "no player truck";
      return false;
    }
    t.run(170);  // the truck's start-up hold
    player = std::make_unique<player_t>(h, truck);
    if (auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object))) {
      traffic_core = traffic->core();
      player->set_traffic(traffic_core);
    }
    return true;
  }

  vec_t position() const {
    vec_t p{};
    truck->get_position(p);
    return p;
  }
  vec_t heading() const {
    quat_t q{};
    truck->get_orientation(q);
    return ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
  }

  bool drive(const path_t& path, const leg_t& leg,
             const std::function<bool(const truck_view_t&)>& done = {}) {
    const int limit = static_cast<int>(path.length() / 500.0f / 0.02f) + 3000;
    // The driver's keys count frames on from the timeline's, which the tour's own lines moved on.
    player->record([this](long frame, const host::input_event_t& e) { t.post(frame, e); },
                   t.frame());
    const bool ok = player->drive(path, leg, limit, {}, done);
    t.sync(player->frame());
    if (!ok) {
      // Where it stopped, and the car it waited behind, for the failure's message.
      const vec_t at = position();
      std::printf("the drive ended at %.0f %.0f, %.0f m along the way's %.0f\n",
                  static_cast<double>(at.x), static_cast<double>(at.z),
                  static_cast<double>(
                      player->last_driver() ? player->last_driver()->along() / 100.0f : 0.0f),
                  static_cast<double>(path.length() / 100.0f));
      const obstacle_t* blocker = nullptr;
      if (player->last_driver() && traffic_core) {
        // The blocker points into the list: it must outlive the message.
        const std::vector<obstacle_t> cars = traffic_obstacles(*traffic_core);
        const float gap = player->last_driver()->clear_ahead(cars, &blocker);
        if (blocker)
          std::printf("  a car %.0f cm ahead at %.0f %.0f, speed %.0f\n", static_cast<double>(gap),
                      static_cast<double>(blocker->position.x),
                      static_cast<double>(blocker->position.z),
                      static_cast<double>(blocker->speed));
      }
    }
    return ok;
  }

  // By road from where the truck stands into the lot of the nearest (by road) station of `type`
  // (way_to_station); `station` and `straight_in` (optional) get its point and the lot's point
  // 15 m in; `done` (optional) ends the drive early, stopped, when it holds.
  bool drive_to_station(int32_t type, float towards, vec_t* station = nullptr,
                        vec_t* straight_in = nullptr,
                        const std::function<bool(const truck_view_t&)>& done = {}) {
    vec_t point{};
    path_t way = way_to_station(*ctrl, position(), heading(), type, towards, &point, straight_in);
    if (way.empty()) {
      ADD_FAILURE() << "no road to a station of type " << type;
      return false;
    }
    if (station) *station = point;
    t.comment("By road to the station at " + std::to_string(static_cast<int>(point.x)) + " " +
              std::to_string(static_cast<int>(point.z)) + ", " +
              std::to_string(static_cast<int>(way.length() / 100.0f)) + " m.");
    leg_t leg;
    leg.cruise = 22.0f;
    if (!drive(way, leg, done)) {
      ADD_FAILURE() << "the truck did not reach the station (frame " << t.frame() << ")";
      return false;
    }
    return true;
  }
};

TEST(picture_tour_recorder, the_truck_drives_to_the_tours_window_and_the_tour_goes_on) {
  ASSERT_FALSE(out_path.empty())
      << "usage: picture_tour_recorder --tour game|station|scales|ticket|hire_save|hire --out FILE "
         "[--seed N]";
  ASSERT_TRUE(tour == "game" || tour == "station" || tour == "scales" || tour == "ticket" ||
              tour == "hire_save" || tour == "hire")
      << "no such tour: " << tour;
  // The game and station tours start in the city nearest to their site; the ticket tour in
  // Tavenor, on the highway north. The search runs in a process of its own, forked before this
  // one starts a session (a child of a running session would start the module a second time over
  // its live state).
  std::string city = "Tavenor";
  if (tour == "scales") {
    city = city_found_apart([](game_ctrl_e& ctrl, economy_ctrl_e& economy) {
      const int32_t t = scales_trader(ctrl, economy);
      const int32_t c = t >= 0 ? economy.traders[t].city : -1;
      return economy.cities.valid(c) ? std::string(economy.cities[c].name) : std::string();
    });
    ASSERT_FALSE(city.empty()) << "no weigh station, or no trader's city near one";
  } else if (tour == "hire_save") {
    city = city_found_apart(city_by_hireable_route);
    ASSERT_FALSE(city.empty()) << "no free driver whom a new company can hire, or he has no route";
  } else if (tour != "ticket" && tour != "hire") {
    city = nearest_city(tour == "station" ? map_misc_gas_station : map_misc_station);
    ASSERT_FALSE(city.empty()) << "no city with a road to the tour's site";
  }
  host::test_host h;
  h.seed(seed);
  mount_tour_data(h);
  // The hire tour loads the saved game that the hire_save run wrote, from a home of its own.
  if (tour == "hire_save" || tour == "hire") {
    save_home =
        (std::filesystem::temp_directory_path() / ("picture_tour_home_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(save_home + "/Varnok/saves");
    if (tour == "hire")
      std::filesystem::copy_file(hire_save_path, save_home + "/Varnok/saves/hire.sav",
                                 std::filesystem::copy_options::overwrite_existing);
    h.documents_dir(save_home);
  }
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  session_t s(h, t);
  t.comment("The " + tour + " picture tour, played from start-up in a new home (gamehost --seed " +
            std::to_string(seed) + " --input " + tour + "_tour.txt --frame-images 25).");
  t.comment("Written by picture_tour_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  if (tour == "game") {
    ASSERT_TRUE(s.start(city.c_str()));
    t.comment("picture at 150: the loading screen");
    // The week closes at midnight, an hour of the game's clock (about 2,400 frames of play)
    // after the clock is set; the drive and the windows take the most of that hour.
    t.comment("The clock to Sunday 23:00: at midnight the week closes and the pager reports.");
    t.line("exec g_set_time 167");
    t.comment("By road to the truck dealer's lot; its station opens the notebook's trucks page.");
    // The dealer's station opens the notebook before the lot's end: the truck stops there.
    ASSERT_TRUE(
        s.drive_to_station(map_misc_station, 0.0f, nullptr, nullptr,
                           [](const truck_view_t&) { return window_shown("menu", "notebook"); }));
    ASSERT_TRUE(run_until(t, 300, [] { return window_shown("menu", "notebook"); }))
        << "the dealer did not open the notebook";
    t.run(150);
    play(t, {{0, "# The empty slot 3 and Buy truck: no driver is free for it; Close."},
             CLICK(0, "258 524"),
             CLICK(20, "230 187.5"),
             {50, "picture the message of the empty slot"},
             CLICK(60, "419 230"),
             {79, "# Slot 1, Buy truck: the market; the first offer chosen; Cancel."},
             CLICK(80, "60 524"),
             CLICK(100, "230 187.5"),
             CLICK(140, "450 370"),
             {150, "picture the market, the first offer chosen"},
             CLICK(180, "230 187.5"),
             {199, "# The economy, competition, road-map and routes pages; Escape."},
             CLICK(200, "345 584"),
             {225, "picture the economy page"},
             CLICK(250, "480 584"),
             {275, "picture the competition page"},
             CLICK(300, "615 584"),
             {325, "picture the road map page"},
             CLICK(350, "75 584"),
             CLICK(390, "200 544"),
             {410, "mouse 206 450 0"},
             {425, "picture the routes page"},
             TAP(450, "1"),
             {499, "# F9: the emergency call; Cancel."},
             TAP(500, "67"),
             {550, "picture the emergency call"},
             CLICK(560, "430 218"),
             {599, "# M: the road map; M again hides it."},
             {600, "key 50 down m"},
             {602, "key 50 up m"},
             {625, "picture the road map"},
             {660, "key 50 down m"},
             {662, "key 50 up m"}});
    // Midnight: the week's clock starts again from Monday.
    ASSERT_TRUE(run_until(t, 3000, [&] { return s.ctrl->get_week_time() < 3600.0f; }))
        << "the week did not close (frame " << t.frame() << ")";
    play(t, {{75, "picture the week report"}, {100, "# end"}});
  } else if (tour == "station") {
    ASSERT_TRUE(s.start(city.c_str()));
    t.comment("By road into the fuel station's lot; stopped by the pump.");
    vec_t pump{}, in_lot{};
    ASSERT_TRUE(s.drive_to_station(map_misc_gas_station, 0.5f, &pump, &in_lot));
    ASSERT_TRUE(run_until(t, 200, [] { return window_shown("ico1", "gas"); }))
        << "the gas window did not open";
    play(t, {{0, "# The handbrake; F5 tapped, then held: the window counts the fuel and money."},
             TAP(10, "57"),
             TAP(100, "63"),
             {300, "key 63 down"},
             {500, "picture the gas window while the fuel key is held"},
             {510, "key 63 up"},
             {540, "# The handbrake off."},
             TAP(540, "57")});
    // Round the lot's far end, as its traffic turns, to its service point across from the pump.
    const path_t round = recorder::round_the_lot(s.ctrl->map, pump, s.position(), s.heading());
    ASSERT_FALSE(round.empty()) << "no service point in the fuel station's lot";
    t.comment("Round the lot to the service point.");
    leg_t leg;
    leg.cruise = 2.0f;
    // The window opens once the truck stands within 9 m of the point.
    s.drive(round, leg, [](const truck_view_t&) { return window_shown("ico2", "service"); });
    ASSERT_TRUE(run_until(t, 200, [] { return window_shown("ico2", "service"); }))
        << "the service window did not open (frame " << t.frame() << ")";
    play(t, {{50, "picture the service window"}, {100, "# end"}});
  } else if (tour == "scales") {
    ASSERT_TRUE(s.start(city.c_str()));
    economy_ctrl_e* economy = current_economy();
    ASSERT_NE(economy, nullptr);
    const int32_t trader = scales_trader(*s.ctrl, *economy);
    ASSERT_GE(trader, 0) << "no trader near a weigh station";
    t.comment(std::string("To the dock of the ") + economy->traders[trader].name +
              ", a trailer coupled there, out of the yard.");
    s.player->record([&t](long frame, const host::input_event_t& e) { t.post(frame, e); },
                     t.frame());
    freight_session_t freight{*s.player, *economy, *s.ctrl, *s.bridge, s.truck};
    // A job whose rig leaves the yard towards the weigh station.
    const freight_run_t run = play_freight_run(
        freight, trader, [&t](const char* step) { t.comment(std::string("(") + step + ")"); },
        [&](int32_t job) { return job_heads_for_scales(*s.ctrl, *economy, trader, job); }, true);
    t.sync(s.player->frame());
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    const path_t way = way_onto_scales(*s.ctrl, s.position(), s.heading());
    ASSERT_FALSE(way.empty()) << "no road from the yard onto a weigh station's scales";
    t.comment("By road onto the weigh station's scales, " +
              std::to_string(static_cast<int>(way.length() / 100.0f)) + " m; stopped there.");
    leg_t leg;
    leg.cruise = 15.0f;
    leg.decel = 0.8f;
    // On until the scales window opens, or the trailer comes off (no use driving on without it).
    vec_t lost_at{};
    const bool reached = s.drive(way, leg, [&](const truck_view_t& v) {
      if (!s.truck->has_trailer()) lost_at = v.position;
      return window_shown("ico3", "scales") || !s.truck->has_trailer();
    });
    ASSERT_TRUE(s.truck->has_trailer()) << "the trailer came off at " << lost_at.x << " "
                                        << lost_at.z << " (frame " << t.frame() << ")";
    ASSERT_TRUE(reached) << "the rig did not reach the scales";
    ASSERT_TRUE(run_until(t, 200, [] { return window_shown("ico3", "scales"); }))
        << "the scales window did not open (frame " << t.frame() << ")";
    // Stopped, the brake key held put the reverse gear in, which turns the chase view round: the
    // handbrake on and a gear up looks ahead again.
    play(t, {{0, "# The handbrake on; a gear up (out of reverse)."},
             TAP(0, "57"),
             TAP(20, "30"),
             {75, "picture the scales window"},
             {125, "# end"}});
  } else if (tour == "hire_save") {
    // At the easy level the computer's companies keep more money back before they hire.
    ASSERT_TRUE(s.start(city.c_str(), 0));
    economy_ctrl_e* economy = current_economy();
    ASSERT_NE(economy, nullptr);
    // A free driver whom the company's prestige reaches is met once his truck is put into the
    // traffic, which happens when his edge lies within 700 m of the player's truck (and beyond
    // sight). The truck goes by road towards the junction, of those on such a driver's route ahead
    // of him, that lies nearest to it, to meet him head-on, and waits there; once he has passed it
    // (or his job ended), on to the next one.
    const auto met = [economy] { return hireable_driver(*economy, true) >= 0; };
    leg_t leg;
    leg.cruise = 15.0f;
    for (int pass = 0; pass < 40 && !met(); ++pass) {
      int32_t junction = -1, coming = -1;
      float nearest = std::numeric_limits<float>::infinity();
      for (int32_t d = 0; d < economy->drivers.count; ++d) {
        if (!hireable(*economy, d, false)) continue;
        const int32_t j = meeting_junction(*s.ctrl, economy->drivers[d], s.position());
        const float gap = j >= 0 ? vec_dist(junction_centre(s.ctrl->map, j), s.position()) : 0.0f;
        if (j >= 0 && gap < nearest) nearest = gap, junction = j, coming = d;
      }
      if (junction < 0) {
        t.run(500);
        continue;
      }
      const auto passed = [&] {
        return route_ahead(*s.ctrl, economy->drivers[coming], junction) < 0.0f;
      };
      const path_t way = route_into_junction(s.ctrl->map, s.position(), s.heading(), junction, 0.0f,
                                             outer_lane(*s.ctrl));
      if (way.length() > 3000.0f) {
        t.comment("To junction " + std::to_string(junction) + " on the way of " +
                  economy->drivers[coming].name + ", " +
                  std::to_string(static_cast<int>(way.length() / 100.0f)) + " m.");
        s.drive(way, leg, [&](const truck_view_t&) { return met() || passed(); });
      }
      // Waiting there while he comes nearer.
      for (int wait = 0; wait < 60 && !met() && !passed(); ++wait) t.run(50);
    }
    const int32_t driver = hireable_driver(*economy, true);
    ASSERT_GE(driver, 0) << "no driver met on the way (frame " << t.frame() << ")";
    t.comment("Met at frame " + std::to_string(t.frame()) +
              "; by road into the truck dealer's lot.");
    ASSERT_TRUE(
        s.drive_to_station(map_misc_station, 0.0f, nullptr, nullptr,
                           [](const truck_view_t&) { return window_shown("menu", "notebook"); }));
    ASSERT_TRUE(run_until(t, 300, [] { return window_shown("menu", "notebook"); }))
        << "the dealer did not open the notebook";
    // A computer's company may have hired him meanwhile: the save is of no use then.
    ASSERT_EQ(economy->drivers[driver].owner, -1)
        << economy->drivers[driver].name << " was hired by company "
        << static_cast<int>(economy->drivers[driver].owner) << " (frame " << t.frame() << ")";
    t.run(50);
    play(t, {TAP(0, "1")});
    ASSERT_TRUE(run_until(t, 100, [] { return !window_shown("menu", "notebook"); }))
        << "Escape did not close the notebook";
    t.run(50);
    t.comment("Escape: the notebook closes; the game saved there.");
    ASSERT_TRUE(s.bridge->save_game("/saves/hire.sav"));
    std::filesystem::copy_file(save_home + "/Varnok/saves/hire.sav", out_path,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(save_home);
    return;
  } else if (tour == "hire") {
    t.comment("Main menu: Load game, the saved game, Load.");
    ASSERT_TRUE(run_until(t, 200, [] { return window_shown("menu", "main"); })) << "no main menu";
    t.run(30);
    ASSERT_TRUE(t.click_view("menu", "main", 20));
    ASSERT_TRUE(run_until(t, 100, [] { return window_shown("menu", "load"); })) << "no load menu";
    t.run(30);
    const ui_view_t* saved = nullptr;
    for (const host::view_info& v : h.views("menu", "load"))
      if (v.id >= 100000 && v.visible && v.text.find("hire") != std::string::npos) saved = v.view;
    ASSERT_NE(saved, nullptr) << "the saved game is not listed";
    ASSERT_TRUE(t.click_at(saved));
    t.run(20);
    ASSERT_TRUE(t.click_view("menu", "load", 10));
    ASSERT_TRUE(run_until(t, 600, [] {
      game_bridge_t* b = current_bridge();
      return b && b->avatar && b->economy;
    })) << "the saved game did not load";
    // The game was saved in the dealer's lot: the loading screen comes first, over the lot, and
    // the dealer's station opens the notebook on its trucks page once it has gone.
    ASSERT_TRUE(run_until(t, 100, [] { return window_shown("splash", "start"); }))
        << "no loading screen";
    t.run(50);
    ASSERT_FALSE(window_shown("menu", "notebook"))
        << "the notebook opened under the loading screen";
    play(t, {{0, "picture the loading screen over the dealer's lot"}});
    ASSERT_TRUE(run_until(t, 400, [] { return !window_shown("splash", "start"); }))
        << "the loading screen stayed";
    ASSERT_TRUE(run_until(t, 100, [] { return window_shown("notebook", "trucks"); }))
        << "the dealer did not open the notebook's trucks page";
    t.run(30);
    play(t, {{0, "picture the dealer's notebook after the loading screen"}});
    t.run(60);
    economy_ctrl_e* economy = current_economy();
    ASSERT_NE(economy, nullptr);
    const int32_t driver = hireable_driver(*economy, true);
    ASSERT_GE(driver, 0) << "no driver for the company's prestige "
                         << economy->companies[0].prestige << " among " << economy->drivers.count;
    ASSERT_FALSE(economy->drivers[driver].flags & driver_unknown)
        << "the save's company has not met him";
    char shown_name[128] = {};
    economy->get_driver_string(economy->drivers[driver].name, "name", shown_name,
                               sizeof shown_name);
    const std::string name = shown_name;
    if (!window_shown("menu", "notebook")) {
      t.comment("N: the notebook.");
      play(t, {{0, "key 49 down n"}, {2, "key 49 up n"}});
      ASSERT_TRUE(run_until(t, 100, [] { return window_shown("menu", "notebook"); }))
          << "N did not open the notebook";
    }
    t.run(30);
    t.comment("The trucks tab; the empty slot 3, Buy truck: the market; the first offer chosen.");
    play(t, {CLICK(0, "210 584")});
    t.run(30);
    play(t, {CLICK(0, "258 524")});
    t.run(20);
    ASSERT_TRUE(t.click_view("notebook", "trucks", 120));
    t.run(40);
    ASSERT_FALSE(window_shown("dialog", "msgbox")) << "Buy truck: no driver is free";
    play(t, {CLICK(0, "450 370")});
    t.run(30);
    t.comment("Hire: the drivers' list, " + name + " in it; his row chosen.");
    ASSERT_TRUE(t.click_view("notebook", "trucks", 70));
    ASSERT_TRUE(run_until(t, 50, [] { return window_shown("dialog", "driver"); }))
        << "Hire opened no drivers' list";
    t.run(40);
    play(t, {{0, "picture the drivers' list"}});
    const ui_view_t* row = nullptr;
    for (const host::view_info& v : h.views("dialog", "driver"))
      if (v.id >= 100000 && v.visible && v.text.find(name) != std::string::npos) row = v.view;
    ASSERT_NE(row, nullptr) << name << " is not in the drivers' list";
    ASSERT_TRUE(t.click_at(row));
    t.run(20);
    play(t, {{0, "picture his row chosen"}});
    t.comment("Hire: he drives the offer; Buy (Yes to a loan when the money is short).");
    ASSERT_TRUE(t.click_view("dialog", "driver", 20));
    t.run(40);
    play(t, {{0, "picture the offer with its driver"}});
    ASSERT_TRUE(t.click_view("notebook", "trucks", 94));
    t.run(40);
    if (window_shown("dialog", "msgbox")) {
      ASSERT_TRUE(t.click_view("dialog", "msgbox", 10));
    }
    ASSERT_TRUE(run_until(t, 50, [&] { return economy->drivers[driver].owner == 0; }))
        << name << " was not hired with the truck";
    play(t, {{60, "picture the truck bought with its driver"}, {100, "# end"}});
  } else {
    ASSERT_TRUE(s.start(city.c_str()));
    // On the wrong side of the road (standing behind oncoming cars counts too) until the offence
    // is reported; then on in the right lane until the police set off after the truck, which
    // stops and is given the ticket.
    game_bridge_t* b = s.bridge;
    auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(b->traffic->object));
    ASSERT_NE(traffic, nullptr);
    auto pursued = [b] {
      auto* police = b->police
                         ? dynamic_cast<car_police_e*>(static_cast<entity_t*>(b->police->object))
                         : nullptr;
      return (police && police->pursuit) || window_shown("gpolice1", "ticket_hud");
    };
    t.comment("On along the road on its wrong side until the offence is seen; back into the right");
    t.comment(
        "lane at once, and whenever an oncoming car comes near, as a player does (a truck that");
    t.comment("stops in the wrong lane stands nose to nose with the cars that stop for it).");
    leg_t leg;
    leg.cruise = 10.0f;
    leg.stop_when_done = false;
    const auto offence = [&] { return traffic->get_pending_offence() != -1 || pursued(); };
    const auto car_near = [&] {
      const testdrive::driver_t* d = s.player->last_driver();
      return d && s.traffic_core &&
             d->clear_ahead(traffic_obstacles(*s.traffic_core), nullptr) < oncoming_room;
    };
    for (int pass = 0; pass < 6 && !offence(); ++pass) {
      s.drive(
          lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, fixed_lane(-175.0f)),
          leg, [&](const truck_view_t&) { return offence() || car_near(); });
      if (offence()) break;
      leg_t by = leg;
      by.stop_at_end = false;
      s.drive(
          lane_path_ahead(s.ctrl->map, s.position(), s.heading(), oncoming_by, outer_lane(*s.ctrl)),
          by, [&](const truck_view_t&) { return offence(); });
    }
    leg.stop_when_done = true;
    ASSERT_NE(traffic->get_pending_offence(), -1) << "no offence seen (frame " << t.frame() << ")";
    t.comment("On in the right lane until the police set off after the truck; stopped.");
    s.drive(lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, outer_lane(*s.ctrl)),
            leg, [&](const truck_view_t&) { return pursued(); });
    ASSERT_TRUE(pursued()) << "no pursuit (frame " << t.frame() << ")";
    t.comment("On slowly until the police car is near; stopped, the parking brake on; the police");
    t.comment("car stops by the truck and gives it the ticket.");
    leg.cruise = 4.0f;
    auto police_near = [b] {
      auto* police = b->police
                         ? dynamic_cast<car_police_e*>(static_cast<entity_t*>(b->police->object))
                         : nullptr;
      return (police && police->near) || window_shown("gpolice1", "ticket_hud");
    };
    s.drive(lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, outer_lane(*s.ctrl)),
            leg, [&](const truck_view_t&) { return police_near(); });
    play(t, {TAP(0, "57")});
    ASSERT_TRUE(run_until(t, 1000, [] { return window_shown("gpolice1", "ticket_hud"); }))
        << "no ticket (frame " << t.frame() << ")";
    // A replay's police car may come a little later than the recording's.
    play(t, {{150, "picture the ticket"}, {175, "# end"}});
  }
  recorder::write(t, out_path);
  if (!save_home.empty()) std::filesystem::remove_all(save_home);
}

}  // namespace

int main(int argc, char** argv) {
  out_path = recorder::option(argc, argv, "--out");
  tour = recorder::option(argc, argv, "--tour");
  seed = static_cast<uint32_t>(
      std::stoul(recorder::option(argc, argv, "--seed", std::to_string(seed))));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
