// A career played job after job by the test driver at the player's keys: which trader's dock to
// drive to next, whether the fuel will last the trip, the way to the nearest fuel station and the
// pump, out of a dock's yard with the truck alone, and the watch for a truck that stands for good.
// The career run recorder and the career weeks run play their jobs through it.
//
// Jobs are chosen by rule: of the traders' docks not used yet (or all, for a career of weeks),
// the next is the one where the road to it and the shortest haul it offers to a wanted target
// (the job table's entries for its trailer places) add up to the least.
//
// Fuel: the truck's fuel level is a share of its tank (100 full, as a new career's truck starts).
// Before he sets off for a dock the player reckons what the road there, the haul and (but for the
// last job) the way on from the job's target to the nearest fuel station will take, at the share
// a kilometre the truck has used since it was filled (3 % before it has driven 2 km), with a
// third more and 5 % to spare (a full tank at most); when the tank holds less, he
// drives to the nearest fuel station first, stops by its pump, holds the fuel key until the tank
// is full, and leaves the lot by its entry.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "game/tests/drive/freight.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/drive/station_lot.h"
#include "game/tests/drive/yard_paths.h"
#include "game/tests/recorder/recorder_session.h"

namespace recorder {

inline std::string fixed(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
  return text;
}

inline std::string tenths(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

// A note for the log: a comment of the timeline, printed as the run goes.
inline std::function<void(const std::string&)> noting(timeline& t) {
  return [&t](const std::string& text) {
    t.comment(text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  };
}

// Thrown from the frame watch when the truck has stood for good.
struct stood_still_t {
  std::string what;
};

class career_trips_t {
 public:
  static constexpr float fuel_full = 99.0f;       // share of the tank where the pump stops
  static constexpr float fuel_first_rate = 3.0f;  // share of the tank a km, before 2 km are driven
  static constexpr float fuel_margin = 1.3f;      // on what a trip is reckoned to take
  static constexpr float fuel_reserve = 5.0f;     // share of the tank left over
  static constexpr long stand_still_frames = 9000;  // three minutes of the game

  // `note` hears a line for the log (and the timeline's comments); `sync` is called after every
  // drive, so that the timeline keeps up with the player's frames.
  career_trips_t(career_t& career, std::function<void(const std::string&)> note,
                 std::function<void()> sync)
      : c_(career), note_(std::move(note)), sync_(std::move(sync)) {
    fuel_since_ = fuel_left();
    odometer_since_ = c_.player->odometer();
  }

  economy_ctrl_e& economy() const { return *c_.economy; }
  testdrive::player_t& player() const { return *c_.player; }

  // The fuel left, as a share of the tank.
  float fuel_left() const { return testdrive::fuel_share(*c_.truck); }
  std::string fuel() const { return testdrive::fuel_text(*c_.truck); }
  // The share of the tank a cm that the truck has used since it was last filled up.
  float fuel_rate() const {
    const float driven = c_.player->odometer() - odometer_since_;
    const float used = fuel_since_ - fuel_left();
    return driven > 200000.0f ? std::max(used / driven, 0.0f) : fuel_first_rate / 100000.0f;
  }
  testdrive::pose_t position() const {
    testdrive::pose_t p;
    quat_t q{};
    c_.truck->get_position(p.position);
    c_.truck->get_orientation(q);
    p.heading = testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
    return p;
  }
  int32_t fuel_paid() const { return fuel_paid_; }

  int32_t city_of(int32_t trader) const {
    return economy().traders.valid(trader) ? economy().traders[trader].city : -1;
  }
  std::string city_name(int32_t city) const {
    return economy().cities.valid(city) ? std::string(economy().cities[city].name)
                                        : std::string("?");
  }
  int32_t dock_of(int32_t trader) const {
    return economy().traders.valid(trader) ? economy().traders[trader].dock : -1;
  }

  // To the nearest fuel station by road, stopped by its pump: the fuel key held until the tank is
  // full, then round the lot and out onto the road. Empty, or what went wrong.
  std::string refuel() {
    testdrive::player_t& player = *c_.player;
    const testdrive::pump_stop_t stop =
        testdrive::drive_to_pump(player, *c_.truck, *c_.ctrl, note_);
    if (!stop.failure.empty()) return stop.failure;
    const int32_t money_at_pump = economy().companies[0].money;
    const std::string filled = testdrive::hold_pump(player, *c_.truck, fuel_full, note_);
    if (!filled.empty()) return filled;
    fuel_paid_ += money_at_pump - economy().companies[0].money;
    fuel_since_ = fuel_left();
    odometer_since_ = player.odometer();
    // Round the lot and out by its entry the way it came in, in the right lane, and 10 m on along
    // the road, on the lot's paving.
    const std::string left = testdrive::leave_lot(player, *c_.bridge, stop.gate);
    if (!left.empty())
      return left + " of the fuel station (frame " + std::to_string(player.frame()) + ")";
    sync_();
    return "";
  }

  // Out of a dock's yard with the truck alone, the shortest way onto a road that leaves it, as a
  // player turns in the yard where he has set his trailer down: the driver's way out
  // (plan_truck_out), forwards where it fits, else after backing up as little as gives the room.
  // Empty, or what went wrong.
  std::string leave_yard(int32_t dock) {
    if (!economy().docks.valid(dock)) return "";
    const testdrive::pose_t at = position();
    int32_t exit = -1;
    const testdrive::yard_plan_t out = testdrive::plan_truck_out(
        c_.ctrl->map, economy().docks[dock].edge, at, c_.player->view().rear_axle,
        testdrive::outer_lane(*c_.ctrl),
        testdrive::world_fits(*c_.bridge, testdrive::ground_below(*c_.bridge, at.position), 160.0f),
        [](int32_t) { return 0.0f; }, exit);
    if (!out.found())
      return "no way out of the yard of dock " + std::to_string(dock) + " for the truck at " +
             fixed(at.position.x) + " " + fixed(at.position.z) + " heading " +
             tenths(at.heading.x) + " " + tenths(at.heading.z);
    note_("leaving the yard (frame " + std::to_string(c_.player->frame()) + ")");
    testdrive::leg_t leaving;
    leaving.cruise = 3.0f;
    leaving.decel = 0.8f;
    leaving.lookahead_min = 600.0f;
    for (const testdrive::path_t& way : out.legs) {
      // A back-up stops at its end, before the truck drives on forwards.
      leaving.stop_at_end = way.reverse;
      if (!c_.player->drive(way, leaving, static_cast<int>(way.length() / 50.0f / 0.02f) + 3000))
        return testdrive::drive_failure(
            *c_.player, "the truck did not leave the yard of dock " + std::to_string(dock));
    }
    sync_();
    return "";
  }

  // Calls `each_frame` every frame, and throws stood_still_t when the truck has not moved 2 m in
  // three minutes of the game (a car that waits for it while it waits for the car), saying where
  // it stands and which car stands nearest, instead of playing on to the drive's frame limit.
  void watch(std::function<void()> each_frame) {
    stand_at_ = position().position;
    stand_since_ = c_.player->frame();
    c_.player->on_frame = [this, each_frame] {
      if (each_frame) each_frame();
      const vec_t p = position().position;
      if (vec_dist(testdrive::ground(p), testdrive::ground(stand_at_)) > 200.0f) {
        stand_at_ = p;
        stand_since_ = c_.player->frame();
        return;
      }
      if (c_.player->frame() - stand_since_ < stand_still_frames) return;
      std::string car = "no car in play";
      float nearest = std::numeric_limits<float>::infinity();
      if (c_.traffic)
        for (const testdrive::obstacle_t& o : testdrive::traffic_obstacles(*c_.traffic))
          if (const float d = vec_dist(testdrive::ground(o.position), testdrive::ground(p));
              d < nearest) {
            nearest = d;
            car = "the nearest car " + fixed(d / 100.0f) + " m away at " + fixed(o.position.x) +
                  " " + fixed(o.position.z) + ", heading " + tenths(o.direction.x) + " " +
                  tenths(o.direction.z) + " at " + tenths(o.speed / 100.0f) + " m/s";
          }
      throw stood_still_t{"the truck stood still at " + fixed(p.x) + " " + fixed(p.z) +
                          " from frame " + std::to_string(stand_since_) + " to " +
                          std::to_string(c_.player->frame()) + " (" + car + "; fuel " + fuel() +
                          ")"};
    };
  }
  void unwatch() { c_.player->on_frame = nullptr; }

  // The shortest haul (cm) of the jobs that a trader's trailer places offer that `wanted` takes
  // (the job table's entries from the trader's first job, one a place); infinity for none.
  // `job` (optional) gets that job.
  float shortest_haul(int32_t trader, const std::function<bool(int32_t job)>& wanted,
                      int32_t* job = nullptr) const {
    float best = std::numeric_limits<float>::infinity();
    if (job) *job = -1;
    const trader_t& tr = economy().traders[trader];
    if (tr.first_job < 0 || !economy().docks.valid(tr.dock)) return best;
    for (int32_t i = 0; i < economy().docks[tr.dock].slot_count; ++i) {
      const int32_t j = tr.first_job + i;
      if (j >= economy().jobs.count || economy().jobs[j].source != trader) break;
      if (wanted(j) && economy().jobs[j].length < best) {
        best = economy().jobs[j].length;
        if (job) *job = j;
      }
    }
    return best;
  }

  // The road from a job's target to the nearest fuel station (cm): out of the target's junction
  // by the nearest of its ways out, as the truck leaves the yard after the delivery; infinity when
  // there is none.
  float station_after(int32_t job) const {
    float best = std::numeric_limits<float>::infinity();
    const road_map_t& map = c_.ctrl->map;
    const int32_t edge = job >= 0 ? testdrive::destination_edge(economy(), job) : -1;
    if (edge < 0 || edge >= map.edges.count) return best;
    const vec_t centre = testdrive::junction_centre(map, edge);
    for (const int32_t n : map.edges[edge].node) {
      if (n < 0 || n >= map.nodes.count) continue;
      const vec_t at = map.nodes[n].position;
      const vec_t out = testdrive::ground_unit(testdrive::ground(at) - testdrive::ground(centre));
      const testdrive::path_t way =
          way_to_station(*c_.ctrl, at + out * 300.0f, out, map_misc_gas_station, 0.5f);
      if (way.size() >= 2) best = std::min(best, way.length());
    }
    return best;
  }

  struct choice_t {
    float total = std::numeric_limits<float>::infinity(), distance = 0.0f, haul = 0.0f;
    int32_t trader = -1, job = -1;
  };
  // Of the docks `usable` allows, the one whose road from the truck and shortest wanted haul add
  // up to the least; trader -1 when none.
  choice_t choose_dock(const std::function<bool(int32_t dock)>& usable,
                       const std::function<bool(int32_t job)>& wanted) const {
    const testdrive::pose_t at = position();
    choice_t choice;
    for (int32_t trader = 0; trader < economy().traders.count; ++trader) {
      const int32_t dock = economy().traders[trader].dock;
      if (!economy().docks.valid(dock) || !usable(dock)) continue;
      int32_t job = -1;
      const float haul = shortest_haul(trader, wanted, &job);
      if (!std::isfinite(haul)) continue;
      const testdrive::path_t way = testdrive::route_into_junction(
          c_.ctrl->map, at.position, at.heading, economy().docks[dock].edge, -1.0f,
          testdrive::outer_lane(*c_.ctrl));
      if (way.size() >= 2 && way.length() + haul < choice.total)
        choice = {way.length() + haul, way.length(), haul, trader, job};
    }
    return choice;
  }

  // Whether the fuel left lasts the chosen trip (the way on from the job's target to the nearest
  // fuel station counted in unless it is the `last` trip); when it does not, a note says so and
  // the truck should fill up first. A trip that needs more than a full tank sets off with a full
  // one: the truck fills up again on the way on. A tank that holds the trip at the rate the truck
  // has used, with the 5 % to spare but not the third more, goes on when the nearest station lies
  // farther than the trip itself: the detour would burn more than the third more saves.
  bool fuel_lasts(const choice_t& choice, bool last) {
    const testdrive::pose_t at = position();
    const float to_station =
        way_to_station(*c_.ctrl, at.position, at.heading, map_misc_gas_station, 0.5f).length();
    float way_on = last ? 0.0f : station_after(choice.job);
    if (!std::isfinite(way_on)) way_on = to_station;  // none from the target: as far as from here
    const float road = choice.total + way_on;
    const float need = road * fuel_rate() * fuel_margin + fuel_reserve;
    if (fuel_left() >= std::min(need, fuel_full - 1.0f)) return true;
    const float bare = road * fuel_rate() + fuel_reserve;
    if (fuel_left() >= bare && to_station > road) return true;
    note_("Fuel " + fuel() + ", not enough for " + fixed(road / 100.0f) + " m of road (" +
          fixed(need) + " % reckoned).");
    return false;
  }

 private:
  career_t& c_;
  std::function<void(const std::string&)> note_;
  std::function<void()> sync_;
  float fuel_since_ = 0.0f, odometer_since_ = 0.0f;
  int32_t fuel_paid_ = 0;
  vec_t stand_at_{};
  long stand_since_ = 0;
};

}  // namespace recorder
