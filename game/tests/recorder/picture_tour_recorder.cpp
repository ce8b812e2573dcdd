// Records the picture tours of a game's windows (demo/pictures/game_tour.txt, station_tour.txt,
// ticket_tour.txt): from start-up, the main menu's New game, a headquarters and Start; the truck
// driven by its keys (the test driver of game/tests/drive/) by road to where the tour's window
// opens, then the tour's clicks and keys at fixed frames after that:
//
//   game     from Wyndham into the truck dealer's lot south of it, whose station opens the
//            notebook's trucks page; the market, the notebook's pages, the emergency call (F9),
//            the road map (M) and the clock set to Sunday 23:00 for the week's report
//   station  from Tavenor north into the fuel station's lot off the warehouse's dock; stopped by
//            the pump, the fuel key held
//   ticket   from Tavenor on the wrong side of the road until the police car comes after the truck;
//            stopped, it is given the ticket
//
// Every input goes through the host's input queue as timeline lines of keys and the mouse, the
// way gamehost replays the file it writes. The frames worth a look are written as comments
// ("picture at N: ...") for the README's table.
//
//     picture_tour_recorder --tour game|station|ticket --out FILE [--seed N]
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed, and writes the timeline only when every step went through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/recorder/recorder_timeline.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

std::string out_path;
std::string tour;
uint32_t seed = 12;

using recorder::run_until;
using recorder::timeline;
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
      t.comment("picture at " + std::to_string(t.frame() / 25 * 25) + ":" + std::string(l.text + 7));
    else if (std::strncmp(l.text, "#", 1) == 0)
      t.comment(l.text + 2);
    else
      t.line(l.text);
  }
}

// Three frames of a left click at a point (reference units).
#define CLICK(at, xy) {at, "mouse " xy " 0"}, {at + 1, "mouse " xy " 1"}, {at + 2, "mouse " xy " 0"}
#define TAP(at, key) {at, "key " key " down"}, {at + 2, "key " key " up"}

struct session_t {
  host::test_host& h;
  timeline& t;
  game_bridge_t* bridge = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  std::unique_ptr<player_t> player;
  const traffic_core_t* traffic_core = nullptr;

  explicit session_t(host::test_host& host, timeline& tl) : h(host), t(tl) {}

  bool start(const char* city) {
    if (!recorder::start_career(h, t, city)) return false;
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
    player->record([this](long frame, const host::input_event_t& e) { t.post(frame, e); },
                   t.frame());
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
    long n = 0;
    const bool ok = player->drive(
        path, leg, limit,
        [&](const truck_view_t& v) {
          if (++n % 500 != 0) return;
          std::printf("frame %ld at %.0f %.0f speed %.1f gear %d police %p\n", player->frame(),
                        static_cast<double>(v.position.x), static_cast<double>(v.position.z),
                        static_cast<double>(v.speed), v.gear, static_cast<void*>(bridge->police));
            std::fflush(stdout);
          if (std::fabs(v.speed) < 0.1f && player->last_driver() && traffic_core) {
            const obstacle_t* blocker = nullptr;
            const std::vector<obstacle_t> cars = traffic_obstacles(*traffic_core);
            const float gap = player->last_driver()->clear_ahead(cars, &blocker);
            if (blocker)
              std::printf("  blocked %.0f cm ahead by a car at %.0f %.0f heading %.2f %.2f speed %.0f\n",
                          static_cast<double>(gap), static_cast<double>(blocker->position.x),
                          static_cast<double>(blocker->position.z),
                          static_cast<double>(blocker->direction.x),
                          static_cast<double>(blocker->direction.z),
                          static_cast<double>(blocker->speed));
          }
        },
        done);
    t.sync(player->frame());
    return ok;
  }

  // By road from where the truck stands into the lot of the nearest (by road) station of `type`:
  // to the node where the road enters the lot, then 6 m in, then to the point `towards` of the
  // way from 15 m straight in to the station's point.
  bool drive_to_station(int32_t type, float towards) {
    const road_map_t& map = ctrl->map;
    const lane_fn lane = outer_lane(*ctrl);
    path_t best;
    vec_t station{};
    for (int32_t i = 0; i < map.misc_items.count; ++i) {
      const map_misc_item_t& item = map.misc_items[i];
      if (item.type != type) continue;
      int32_t edge = -1;
      float nearest = std::numeric_limits<float>::infinity();
      for (int32_t e = 0; e < map.edges.count; ++e) {
        const int32_t n = map.edges[e].node[0];
        if (map.edges[e].kind != map_edge_prefab || n < 0 || n >= map.nodes.count) continue;
        const float d = vec_dist(ground(map.nodes[n].position), ground(item.point[0]));
        if (d < nearest) nearest = d, edge = e;
      }
      path_t way;
      if (edge >= 0 && nearest < 4000.0f)
        way = route_into_junction(map, position(), heading(), edge, -1.0f, lane);
      if (way.size() >= 2 && (best.empty() || way.length() < best.length())) {
        best = way;
        station = item.point[0];
      }
    }
    if (best.empty()) {
      ADD_FAILURE() << "no road to a station of type " << type;
      return false;
    }
    const vec_t entry = best.points.back();
    const vec_t in = best.heading_at(best.length());
    const vec_t straight_in = entry + in * 1500.0f;
    const vec_t stop = straight_in + (ground(station) - straight_in) * towards;
    path_t lot;
    lot.add(entry + in * 600.0f, 4.0f);
    lot.add(stop, 3.0f);
    best.append(lot);
    best.limit_bends(bend_pull);
    t.comment("By road to the station at " + std::to_string(static_cast<int>(station.x)) + " " +
              std::to_string(static_cast<int>(station.z)) + ", " +
              std::to_string(static_cast<int>(best.length() / 100.0f)) + " m.");
    leg_t leg;
    leg.cruise = 22.0f;
    if (!drive(best, leg)) {
      ADD_FAILURE() << "the truck did not reach the station (frame " << t.frame() << ")";
      return false;
    }
    return true;
  }
};

TEST(picture_tour_recorder, the_truck_drives_to_the_tours_window_and_the_tour_goes_on) {
  ASSERT_FALSE(out_path.empty()) << "usage: picture_tour_recorder --tour game|station|ticket --out FILE [--seed N]";
  ASSERT_TRUE(tour == "game" || tour == "station" || tour == "ticket") << "no such tour: " << tour;
  host::test_host h;
  h.seed(seed);
  h.career_map();
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  session_t s(h, t);
  t.comment("The " + tour + " picture tour, played from start-up in a new home (gamehost --seed " +
            std::to_string(seed) + " --input " + tour + "_tour.txt --frame-images 25).");
  t.comment("Written by picture_tour_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  if (tour == "game") {
    ASSERT_TRUE(s.start("Wyndham"));
    t.comment("picture at 150: the loading screen");
    t.comment("By road to the truck dealer's lot; its station opens the notebook's trucks page.");
    ASSERT_TRUE(s.drive_to_station(map_misc_station, 0.0f));
    ASSERT_TRUE(run_until(t, 300, [] { return window_shown("menu", "notebook"); }))
        << "the dealer did not open the notebook";
    t.run(150);
    play(t, {
        {0, "# The empty slot 3 and Buy truck: no driver is free for it; Close."},
        CLICK(0, "258 524"), CLICK(20, "230 187.5"), {50, "picture the message of the empty slot"},
        CLICK(60, "419 230"),
        {79, "# Slot 1, Buy truck: the market; the first offer chosen; Cancel."},
        CLICK(80, "60 524"), CLICK(100, "230 187.5"), CLICK(140, "450 370"),
        {150, "picture the market, the first offer chosen"}, CLICK(180, "230 187.5"),
        {199, "# The economy, competition, road-map and routes pages; Escape."},
        CLICK(200, "345 584"), {225, "picture the economy page"}, CLICK(250, "480 584"),
        {275, "picture the competition page"}, CLICK(300, "615 584"),
        {325, "picture the road map page"}, CLICK(350, "75 584"), CLICK(390, "200 544"),
        {410, "mouse 206 450 0"}, {425, "picture the routes page"}, TAP(450, "1"),
        {499, "# F9: the emergency call; Cancel."}, TAP(500, "67"),
        {550, "picture the emergency call"}, CLICK(560, "430 218"),
        {599, "# M: the road map; M again hides it."}, {600, "key 50 down m"},
        {602, "key 50 up m"}, {625, "picture the road map"}, {660, "key 50 down m"},
        {662, "key 50 up m"},
        {699, "# The clock to Sunday 23:00: at midnight the week closes and the pager reports."},
        {700, "exec g_set_time 167"}, {3075, "picture the week report"}, {3100, "# end"}});
  } else if (tour == "station") {
    ASSERT_TRUE(s.start("Tavenor"));
    t.comment("By road into the fuel station's lot; stopped by the pump.");
    ASSERT_TRUE(s.drive_to_station(map_misc_gas_station, 0.5f));
    ASSERT_TRUE(run_until(t, 200, [] { return window_shown("ico1", "gas"); }))
        << "the gas window did not open";
    play(t, {{0, "# The handbrake; F5 tapped, then held: the window counts the fuel and money."},
             TAP(10, "57"), TAP(100, "63"), {300, "key 63 down"},
             {500, "picture the gas window while the fuel key is held"}, {510, "key 63 up"},
             {550, "# end"}});
  } else {
    ASSERT_TRUE(s.start("Tavenor"));
    // On the wrong side of the road (standing behind oncoming cars counts too) until the offence
    // is reported; then on in the right lane until the police set off after the truck, which
    // stops and is given the ticket.
    game_bridge_t* b = s.bridge;
    auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(b->traffic->object));
    ASSERT_NE(traffic, nullptr);
    auto pursued = [b] {
      auto* police = b->police ? dynamic_cast<car_police_e*>(static_cast<entity_t*>(b->police->object))
                               : nullptr;
      return (police && police->pursuit) || window_shown("gpolice1", "ticket_hud");
    };
    t.comment("On along the road on its wrong side until the offence is seen.");
    leg_t leg;
    leg.cruise = 10.0f;
    s.drive(lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, fixed_lane(-175.0f)),
            leg, [&](const truck_view_t&) { return traffic->get_pending_offence() != -1 || pursued(); });
    ASSERT_NE(traffic->get_pending_offence(), -1) << "no offence seen (frame " << t.frame() << ")";
    t.comment("On in the right lane until the police set off after the truck; stopped.");
    s.drive(lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, outer_lane(*s.ctrl)),
            leg, [&](const truck_view_t&) { return pursued(); });
    ASSERT_TRUE(pursued()) << "no pursuit (frame " << t.frame() << ")";
    t.comment("On slowly until the police car stops the truck.");
    leg.cruise = 4.0f;
    s.drive(lane_path_ahead(s.ctrl->map, s.position(), s.heading(), 300000.0f, outer_lane(*s.ctrl)),
            leg, [&](const truck_view_t&) {
              return window_shown("gpolice1", "ticket_hud");
            });
    ASSERT_TRUE(run_until(t, 500, [] { return window_shown("gpolice1", "ticket_hud"); }))
        << "no ticket (frame " << t.frame() << ")";
    play(t, {{50, "picture the ticket"}, {100, "# end"}});
  }
  recorder::write(t, out_path);
}

}  // namespace

int main(int argc, char** argv) {
  out_path = recorder::option(argc, argv, "--out");
  tour = recorder::option(argc, argv, "--tour");
  seed = static_cast<uint32_t>(std::stoul(recorder::option(argc, argv, "--seed", std::to_string(seed))));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
