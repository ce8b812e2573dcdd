// The career map's docks played by the test driver (game/tests/drive/), as a person plays them by
// the keys, on any seed and with either truck make.
//
//     dock_jobs [--seeds 1-10] [--makes basic,hauler] [--docks farm,quarry,...] [--parallel 3]
//         plays every job of every dock: for each seed, make and dock, a new free-mode career
//         from the dock's city drives to the dock and takes the job of one trailer place; each
//         run is a process of its own (this program again), and the table of all of them
//         follows: seed, make, dock, job (cargo), target, result (delivered, or what failed), km
//         driven, the world's time the run took, the pay; then delivered / total for each seed
//         and make. The status is 1 when a job was not delivered.
//     dock_jobs --seed S --make M --dock NAME --slot K
//         one such run; prints its row (or that the place held no trailer).
//     --until STAGE (either form) ends each run as the driver begins that stage of the job
//         ("towing": the rig has left the yard), which then counts as delivered.
//     dock_jobs --career --seed S --make M [--weeks 2] [--hire] [--fill-below 60]
//         a career from Tavenor played job after job (each from the dock where the last one was
//         delivered) for the weeks given, filling up at the nearest fuel station between jobs
//         once the tank is below the share given; at each week's close its money, the week's
//         income, costs and repayment; with --hire a hired driver (met on the road, given the fleet's
//         second place with his truck, as the economy hires) works beside the player, and his
//         earnings and costs are printed. The status is 1 when a week ended with less money or
//         the hired driver cost more than he earned.
//
// The sessions are the career map of data/ alone, with the traffic in play. A make is chosen by
// the free-mode scenario's truck, which the run's own data overlay sets.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/def_file.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/drive/station_lot.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

constexpr float frame_seconds = 0.02f;
constexpr double week_seconds = 604800.0 / 80.0;  // the world's seconds of a game week
constexpr float fill_to = 99.0f;                  // % of the tank where the pump stops

std::string option(int argc, char** argv, const char* name, const std::string& fallback = "") {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  return fallback;
}
bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == name) return true;
  return false;
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);)
    if (!part.empty()) out.push_back(part);
  return out;
}

// "1-10", "3", "1,4,7-9".
std::vector<uint32_t> seed_list(const std::string& text) {
  std::vector<uint32_t> out;
  for (const std::string& part : split(text, ',')) {
    const size_t dash = part.find('-');
    const uint32_t a = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
    const uint32_t b =
        dash == std::string::npos ? a : static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
    for (uint32_t s = a; s <= b; ++s) out.push_back(s);
  }
  return out;
}

std::string data_dir() { return host::test_host::data_tree_dir(); }

// The docks: the traders of the data tree, by file name.
std::vector<std::string> dock_names() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() + "/defs/traders"))
    if (entry.path().extension() == ".def") out.push_back(entry.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The shown name of the city where a trader stands.
std::string trader_city(const std::string& trader) {
  const std::string city = testdrive::def_file_value(
      data_dir() + "/defs/traders/" + trader + ".def", "trader", "location");
  return testdrive::def_file_value(data_dir() + "/defs/cities/" + city + ".def", "city", "name");
}

std::string money_text(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%s$%lld", v < 0 ? "-" : "", std::llabs(v));
  return text;
}

// A free-mode career on the career map with the traffic in play.
struct career_t {
  host::test_host h;
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  traffic_e* traffic = nullptr;
  std::unique_ptr<testdrive::player_t> player;

  ~career_t() {
    if (def_obj_t* context = context_def()) context->clear();
    h.stop();
  }

  std::string open(uint32_t seed, const std::string& make, const std::string& city) {
    h.career_map();
    h.frame_time(frame_seconds);
    h.args({"-homeless"});
    h.record_draws(false);  // nothing here reads the draws: the host keeps no book of them
    if (h.start() == 0) return "the host did not start";
    // The free-mode scenario with the make asked for.
    std::ifstream in(data_dir() + "/defs/scenarios/free_mode.def");
    std::string scenario((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = scenario.find("truck = ");
    if (at == std::string::npos) return "the free-mode scenario names no truck";
    scenario.replace(at, scenario.find('\n', at) - at, "truck = " + make);
    h.write_data("/defs/scenarios/free_mode.def", scenario);
    def_obj_t* context = context_def();
    if (!context) return "no game-start context";
    testdrive::set_career(*context, "Docks", city.c_str());
    // Seeded after the start: the start-up menu draws random numbers of its own.
    h.seed(seed);
    if (eng::cmd_execute("map tavenor") != 1) return "map tavenor failed";
    bridge = current_bridge();
    if (!bridge || !bridge->economy || !bridge->avatar) return "no session";
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    ctrl = economy ? economy->game_ctrl() : nullptr;
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    if (!economy || !ctrl || !truck) return "no economy, controller or truck";
    const company_t& company = economy->companies[0];
    if (!economy->trucks.valid(company.fleet[0]) || make != economy->trucks[company.fleet[0]].make)
      return "the career's truck is not a " + make;
    player = std::make_unique<testdrive::player_t>(h, truck, frame_seconds);
    if (bridge->traffic)
      traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object));
    if (traffic) player->set_traffic(traffic->core());
    player->run(170);  // the truck's start-up hold
    return "";
  }

  int32_t trader_named(const std::string& name) const {
    for (int32_t t = 0; t < economy->traders.count; ++t)
      if (name == economy->traders[t].name) return t;
    return -1;
  }
  std::string cargo_name(int32_t job) const {
    // A job of the table or the spare job behind it, with the spare cargo (a special job's).
    if (!economy->job_has_cargo(job)) return "?";
    return std::string(economy->cargos[economy->jobs[job].cargo].def_name) +
           (job == economy->jobs.count ? " (special)" : "");
  }
  std::string trader_name(int32_t trader) const {
    return economy->traders.valid(trader) ? economy->traders[trader].name : "?";
  }
};

// --- one job --------------------------------------------------------------------------------------

struct row_t {
  uint32_t seed = 0;
  std::string make, dock, job = "-", target = "-", result;
  float km = 0.0f, minutes = 0.0f;
  long long pay = 0;
  bool delivered() const { return result == "delivered" || result.rfind("reached ", 0) == 0; }
};

std::string row_line(const row_t& r) {
  char text[1024];
  std::snprintf(text, sizeof text, "row\t%u\t%s\t%s\t%s\t%s\t%s\t%.1f\t%.1f\t%lld", r.seed,
                r.make.c_str(), r.dock.c_str(), r.job.c_str(), r.target.c_str(), r.result.c_str(),
                static_cast<double>(r.km), static_cast<double>(r.minutes), r.pay);
  return text;
}

bool parse_row(const std::string& line, row_t& r) {
  const std::vector<std::string> f = [&] {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) out.push_back(part);
    return out;
  }();
  if (f.size() != 10 || f[0] != "row") return false;
  r.seed = static_cast<uint32_t>(std::stoul(f[1]));
  r.make = f[2], r.dock = f[3], r.job = f[4], r.target = f[5], r.result = f[6];
  r.km = std::stof(f[7]), r.minutes = std::stof(f[8]);
  r.pay = std::stoll(f[9]);
  return true;
}

// The job of trailer place `slot` of a dock: "empty" when the place held no trailer.
row_t play_one(uint32_t seed, const std::string& make, const std::string& dock, int slot,
               const std::string& until) {
  row_t row;
  row.seed = seed, row.make = make, row.dock = dock;
  career_t c;
  row.result = c.open(seed, make, trader_city(dock));
  if (!row.result.empty()) return row;
  const int32_t trader = c.trader_named(dock);
  if (trader < 0) {
    row.result = "no trader " + dock;
    return row;
  }
  const dock_point_t* at = c.economy->docks.valid(c.economy->traders[trader].dock)
                               ? &c.economy->docks[c.economy->traders[trader].dock]
                               : nullptr;
  int32_t wanted = -2;  // the job of the place, once the trailers stand
  testdrive::freight_session_t session{*c.player, *c.economy, *c.ctrl, *c.bridge, c.truck};
  const auto take = [&](int32_t job) {
    if (wanted == -2 && at) {
      wanted =
          slot < at->slot_count && at->slot_state[slot] == slot_trailer ? at->slot_job[slot] : -1;
      if (c.economy->job_has_cargo(wanted)) {
        row.job = c.cargo_name(wanted);
        row.target = c.trader_name(c.economy->jobs[wanted].destination);
      }
    }
    return job == wanted;
  };
  const float start_km = c.player->odometer();
  // With `until` a stage, the run ends as the driver begins it.
  struct reached_t {};
  testdrive::freight_run_t run;
  try {
    run = testdrive::play_freight_run(
        session, trader,
        [&](const char* stage) {
          if (!until.empty() && until == stage) throw reached_t{};
        },
        take);
  } catch (const reached_t&) {
    row.result = "reached " + until;
  }
  row.km = (c.player->odometer() - start_km) / 100000.0f;
  row.minutes = static_cast<float>(c.player->frame()) * frame_seconds / 60.0f;
  if (wanted == -1) {
    row.result = "empty";
  } else if (!row.result.empty()) {
  } else if (!run.failure.empty()) {
    row.result = run.failure;
  } else {
    row.result = "delivered";
    row.pay = run.payment;
  }
  for (char& ch : row.result)
    if (ch == '\t' || ch == '\n') ch = ' ';
  // Printed before the session ends, so that a fault in its end does not lose the run.
  std::printf("%s\n", row_line(row).c_str());
  std::fflush(stdout);
  return row;
}

// --- every job, in processes of their own --------------------------------------------------------

int play_all(const char* self, const std::vector<uint32_t>& seeds,
             const std::vector<std::string>& makes, const std::vector<std::string>& docks,
             int parallel, const std::vector<uint32_t>& slots, const std::string& until) {
  struct task_t {
    std::string args;
    row_t row;
  };
  std::vector<task_t> tasks;
  // The first place of every dock on every seed first, then the second, and so on.
  for (const uint32_t slot : slots)
    for (const uint32_t seed : seeds)
      for (const std::string& make : makes)
        for (const std::string& dock : docks) {
          task_t t;
          t.args = "--seed " + std::to_string(seed) + " --make " + make + " --dock " + dock +
                   " --slot " + std::to_string(slot) +
                   (until.empty() ? "" : " --until '" + until + "'");
          t.row.seed = seed, t.row.make = make, t.row.dock = dock;
          tasks.push_back(t);
        }
  // Each task's output goes to a file of its own; `parallel` run at a time.
  const std::string out_dir =
      std::filesystem::temp_directory_path() / ("dock_jobs_" + std::to_string(getpid()));
  std::filesystem::create_directories(out_dir);
  std::map<pid_t, size_t> running;
  size_t next = 0, done = 0;
  while (done < tasks.size()) {
    while (next < tasks.size() && static_cast<int>(running.size()) < parallel) {
      const std::string out = out_dir + "/" + std::to_string(next) + ".txt";
      const std::string command =
          std::string("'") + self + "' " + tasks[next].args + " > '" + out + "' 2>/dev/null";
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) return 2;
      running[pid] = next++;
    }
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    task_t& t = tasks[it->second];
    running.erase(it);
    ++done;
    std::ifstream in(out_dir + "/" + std::to_string(&t - tasks.data()) + ".txt");
    bool got = false;
    for (std::string line; std::getline(in, line);)
      if (parse_row(line, t.row)) got = true;
    if (!got)
      t.row.result = "the run ended without a result (status " + std::to_string(status) + ")";
    if (t.row.result != "empty") {
      std::printf("%s\n", row_line(t.row).c_str() + 4);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(out_dir);

  std::printf("\n%-5s %-7s %-11s %-10s %-11s %7s %7s %7s  %s\n", "seed", "make", "dock", "job",
              "target", "km", "min", "pay", "result");
  std::map<std::pair<uint32_t, std::string>, std::pair<int, int>> summary;
  int failed = 0;
  for (const task_t& t : tasks) {
    const row_t& r = t.row;
    if (r.result == "empty") continue;
    auto& [delivered, total] = summary[{r.seed, r.make}];
    ++total;
    delivered += r.delivered();
    failed += !r.delivered();
    std::printf("%-5u %-7s %-11s %-10s %-11s %7.1f %7.1f %7s  %s\n", r.seed, r.make.c_str(),
                r.dock.c_str(), r.job.c_str(), r.target.c_str(), static_cast<double>(r.km),
                static_cast<double>(r.minutes), money_text(r.pay).c_str(), r.result.c_str());
  }
  std::printf("\ndelivered / jobs offered:\n");
  int all_delivered = 0, all = 0;
  for (const auto& [key, counts] : summary) {
    std::printf("  seed %-3u %-7s %d / %d\n", key.first, key.second.c_str(), counts.first,
                counts.second);
    all_delivered += counts.first;
    all += counts.second;
  }
  std::printf("  all: %d / %d\n", all_delivered, all);
  return failed == 0 ? 0 : 1;
}

// --- a career of weeks ----------------------------------------------------------------------------

// The reason the ticket window shows (its reason view that is visible), "none" without a ticket.
const char* ticket_reason(car_player_e* truck) {
  static const std::pair<int, const char*> reasons[] = {
      {offence_hit_traffic, "hit a car"},
      {offence_speeding, "speeding"},
      {offence_wrong_side, "wrong side of the road"},
      {offence_no_lights, "no headlights"},
      {offence_overweight, "overweight"}};
  auto* window = truck && truck->ticket_window
                     ? static_cast<ui_group_t*>(truck->ticket_window->object)
                     : nullptr;
  if (!window) return "none";
  for (const auto& [code, text] : reasons)
    if (c_item_t* view = find_component(window, code, true);
        view && static_cast<ui_view_t*>(view->object)->visible)
      return text;
  return "none";
}

// A fill-up between jobs: out of the yard where the last job left the truck onto the road
// towards the nearest fuel station, there the tank filled, and out onto the road again. Empty, or
// what went wrong.
std::string fill_up(career_t& c, testdrive::freight_session_t& session) {
  const road_map_t& map = c.ctrl->map;
  vec_t at{};
  quat_t facing{};
  c.truck->get_position(at);
  c.truck->get_orientation(facing);
  const vec_t heading = testdrive::ground_unit(quat_rotate(facing, {0.0f, 0.0f, -1.0f}));
  if (!testdrive::on_road(map, at, heading)) {
    // The road out of the yard that leaves nearest a fuel station.
    const auto cost = [&](int32_t node, int32_t) {
      float nearest = std::numeric_limits<float>::infinity();
      for (int32_t i = 0; i < map.misc_items.count; ++i)
        if (map.misc_items[i].type == map_misc_gas_station)
          nearest = std::min(nearest, vec_dist(testdrive::ground(map.nodes[node].position),
                                               testdrive::ground(map.misc_items[i].point[0])));
      return nearest;
    };
    const std::string out = testdrive::drive_out_of_yard(session, cost);
    if (!out.empty()) return out;
  }
  return testdrive::fill_up(*c.player, *c.truck, *c.ctrl, *c.bridge, fill_to);
}

int play_career(uint32_t seed, const std::string& make, int weeks, bool hire, float fill_below) {
  career_t c;
  const std::string failure = c.open(seed, make, "Tavenor");
  if (!failure.empty()) {
    std::printf("career: %s\n", failure.c_str());
    return 2;
  }
  economy_ctrl_e& e = *c.economy;
  company_t& company = e.companies[0];
  int32_t hired = -1;
  if (hire) {
    // A driver free in this career, met on the road and taken into the fleet's second place
    // with his truck, as the economy hires one.
    for (int32_t d = 0; d < e.drivers.count && hired < 0; ++d) {
      const driver_t& driver = e.drivers[d];
      if (driver.owner == -1 && !(driver.flags & driver_own) && e.trucks.valid(driver.truck) &&
          static_cast<float>(driver.prestige) <= company.prestige)
        hired = d;
    }
    if (hired < 0) {
      std::printf("career: no driver to hire\n");
      return 2;
    }
    e.mark_driver_in_traffic(hired, true);
    e.mark_driver_in_traffic(hired, false);
    e.assign_fleet_slot(0, 1, e.drivers[hired].truck);
    e.drivers[hired].owner = 0;
    std::printf("hired %s (salary %s, prestige %d, truck %s)\n", e.drivers[hired].name,
                money_text(e.drivers[hired].salary).c_str(), e.drivers[hired].prestige,
                e.trucks[e.drivers[hired].truck].make);
  }
  std::printf("career: seed %u, %s truck, money %s, loan %s\n", seed, make.c_str(),
              money_text(company.money).c_str(), money_text(company.loan).c_str());
  testdrive::freight_session_t session{*c.player, e, *c.ctrl, *c.bridge, c.truck};
  int32_t trader = c.trader_named("sawmill");
  int32_t week = e.week_number;
  long long money_at_start = company.money;
  int bad_weeks = 0, jobs = 0, failures = 0, closed = 0, week_jobs = 0;
  long long week_pay = 0;
  // The hired driver's week as it stood in the frame before the close (the close clears it), and
  // the fleet's miles of the week, which his running cost counts.
  int32_t his_income = 0, his_deliveries = 0, his_miles = 0, fleet_miles = 0;
  bool his_loss = false;
  // Money the company loses between the week's closes (a ticket, a fine at the scales) is
  // printed as it goes, with the game's hour and whether the truck's headlights were on.
  long long money_seen = company.money;
  auto* own = dynamic_cast<car_player_e*>(static_cast<entity_t*>(c.bridge->avatar->object));
  // The truck's count of the side checks that found it on the wrong side of the road (the police
  // fine it past 10), printed from 6 on with where it stands.
  int side_seen = 0;
  c.player->on_frame = [&] {
    if (own && own->wrong_side_count != side_seen) {
      side_seen = own->wrong_side_count;
      if (side_seen >= 6) {
        vec_t at{};
        own->get_position(at);
        std::printf("  wrong side %d at frame %ld: %.0f %.0f on edge %d\n", side_seen,
                    c.player->frame(), static_cast<double>(at.x), static_cast<double>(at.z),
                    own->road_item);
        std::fflush(stdout);
      }
    }
    if (e.week_number == week && company.money < money_seen) {
      std::printf(
          "  money %s at frame %ld, game hour %d, headlights %s, ticket %s\n",
          money_text(company.money - money_seen).c_str(), c.player->frame(), own ? own->hour : -1,
          own && (own->get_light_flags() & car_light_head) ? "on" : "off", ticket_reason(own));
      std::fflush(stdout);
    }
    money_seen = company.money;
    if (e.week_number == week) {
      if (hired >= 0) {
        his_income = e.drivers[hired].week_income;
        his_deliveries = e.drivers[hired].week_deliveries;
        his_miles = e.drivers[hired].week_distance;
      }
      fleet_miles = company.running_distance;
      return;
    }
    week = e.week_number;
    ++closed;
    const long long money = company.money;
    std::printf(
        "week %d closed at %.0f min: money %s (%+lld), %d jobs paying %s, income %s, "
        "costs %s, repayment %s, loan %s\n",
        closed, static_cast<double>(c.player->frame()) * frame_seconds / 60.0,
        money_text(money).c_str(), money - money_at_start, week_jobs, money_text(week_pay).c_str(),
        money_text(company.week_income).c_str(), money_text(company.week_costs).c_str(),
        money_text(company.week_repayment).c_str(), money_text(company.loan).c_str());
    if (hired >= 0) {
      // What his truck adds to the week's costs: his salary, the running cost of the fleet's
      // miles, its maintenance and the rest, as the week's close books each truck of the fleet.
      const truck_record_t& his = e.trucks[e.drivers[hired].truck];
      const long long costs =
          e.drivers[hired].salary + static_cast<long long>(0.3 * fleet_miles) +
          std::lround(9.0f * static_cast<float>(e.compute_truck_maintenance(&his))) + 100;
      std::printf("  hired driver: %d deliveries, %d game miles, earned %s, cost %s (%+lld)\n",
                  his_deliveries, his_miles, money_text(his_income).c_str(),
                  money_text(costs).c_str(), his_income - costs);
      his_loss = his_loss || his_income <= costs;
    }
    bad_weeks += money <= money_at_start;
    money_at_start = money;
    week_jobs = 0;
    week_pay = 0;
    std::fflush(stdout);
  };
  const long frames_left = static_cast<long>(weeks * week_seconds / frame_seconds) + 3000;
  int fill_ups = 0;
  while (closed < weeks && c.player->frame() < frames_left) {
    // The player fills up between jobs once the tank is down to `fill_below` % (60 unless said):
    // a job with the way to its dock is at most some 45 km, and a full tank lasts about 100.
    if (testdrive::fuel_share(*c.truck) < fill_below) {
      const float before = testdrive::fuel_share(*c.truck);
      const long long money_before = company.money;
      const float km0 = c.player->odometer();
      const std::string filled = fill_up(c, session);
      if (!filled.empty()) {
        std::printf("fill-up failed: %s\n", filled.c_str());
        ++failures;
        break;
      }
      ++fill_ups;
      // The fuel's price from what the tank gained: the company's money meanwhile also takes a
      // hired driver's earnings and pay.
      float capacity = 0.0f, fuel = 0.0f;
      c.truck->get_fuel(capacity, fuel);
      const double price = static_cast<double>(c.ctrl->stations().state().fuel_price);
      const long long bought = std::llround(static_cast<double>(fuel - before) *
                                            static_cast<double>(capacity) * price / 100.0);
      std::printf("filled up from %.0f %%, %.1f km, for about %s, money %s (%s over the fill-up)\n",
                  static_cast<double>(before),
                  static_cast<double>((c.player->odometer() - km0) / 100000.0f),
                  money_text(bought).c_str(), money_text(company.money).c_str(),
                  money_text(company.money - money_before).c_str());
      std::fflush(stdout);
    }
    const float km0 = c.player->odometer();
    const long f0 = c.player->frame();
    const testdrive::freight_run_t run = testdrive::play_freight_run(session, trader);
    const float km = (c.player->odometer() - km0) / 100000.0f;
    const double minutes = static_cast<double>(c.player->frame() - f0) * frame_seconds / 60.0;
    if (!run.failure.empty()) {
      ++failures;
      std::printf("job from %s failed after %.1f km, %.1f min: %s (fuel %s)\n",
                  c.trader_name(trader).c_str(), static_cast<double>(km), minutes,
                  run.failure.c_str(), testdrive::fuel_text(*c.truck).c_str());
      std::fflush(stdout);
      // On from the next trader's dock.
      trader = (trader + 1) % e.traders.count;
      if (failures > 5) break;
      continue;
    }
    ++jobs;
    ++week_jobs;
    week_pay += run.payment;
    std::printf("job %d: %s from %s to %s, %.1f km, %.1f min, pay %s, money %s\n", jobs,
                c.cargo_name(run.job).c_str(), c.trader_name(trader).c_str(),
                c.trader_name(run.destination).c_str(), static_cast<double>(km), minutes,
                money_text(run.payment).c_str(), money_text(company.money).c_str());
    std::fflush(stdout);
    trader = run.destination;
  }
  c.player->on_frame = nullptr;
  std::printf(
      "career: %d jobs, %d failed, %d fill-ups, %d of %d weeks closed, %d without a gain%s\n", jobs,
      failures, fill_ups, closed, weeks, bad_weeks,
      his_loss ? ", the hired driver cost more than he earned" : "");
  return closed == weeks && bad_weeks == 0 && failures == 0 && !his_loss ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The options this program knows (a word it does not know prints them and plays nothing: the
  // whole table takes hours).
  static const char* const usage =
      "usage: dock_jobs [--seeds 1-10] [--makes basic,hauler] [--docks farm,quarry] [--slots "
      "4|1-3]\n"
      "                 [--parallel 3] [--until STAGE]\n"
      "       dock_jobs --seed S --make M --dock NAME --slot K [--until STAGE]\n"
      "       dock_jobs --career --seed S --make M [--weeks 2] [--hire] [--fill-below 60]\n"
      "VK_DRIVE_TRACE=1 prints the driver's paths and where the truck stands every 25 frames.\n";
  static const char* const valued[] = {"--seeds",    "--makes", "--docks", "--slots",
                                       "--parallel", "--until", "--seed",  "--make",
                                       "--dock",     "--slot",  "--weeks", "--fill-below"};
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--career" || word == "--hire") continue;
    if (std::find(std::begin(valued), std::end(valued), word) != std::end(valued) && i + 1 < argc) {
      ++i;
      continue;
    }
    std::fputs(usage, word == "--help" || word == "-h" ? stdout : stderr);
    return word == "--help" || word == "-h" ? 0 : 2;
  }
  const std::string make = option(argc, argv, "--make", "basic");
  if (flag(argc, argv, "--career")) {
    return play_career(static_cast<uint32_t>(std::stoul(option(argc, argv, "--seed", "1"))), make,
                       std::stoi(option(argc, argv, "--weeks", "2")), flag(argc, argv, "--hire"),
                       std::stof(option(argc, argv, "--fill-below", "60")));
  }
  if (!option(argc, argv, "--dock").empty()) {
    const row_t row =
        play_one(static_cast<uint32_t>(std::stoul(option(argc, argv, "--seed", "1"))), make,
                 option(argc, argv, "--dock"), std::stoi(option(argc, argv, "--slot", "0")),
                 option(argc, argv, "--until"));
    return row.delivered() || row.result == "empty" ? 0 : 1;
  }
  // "--slots 4" plays places 0 to 3; "--slots 1-3" or "--slots 2" with a dash or comma, those.
  const std::string slot_text = option(argc, argv, "--slots", "4");
  std::vector<uint32_t> slots;
  if (slot_text.find_first_of("-,") != std::string::npos)
    slots = seed_list(slot_text);
  else
    for (uint32_t k = 0; k < static_cast<uint32_t>(std::stoul(slot_text)); ++k) slots.push_back(k);
  const std::string docks = option(argc, argv, "--docks");
  return play_all(argv[0], seed_list(option(argc, argv, "--seeds", "1-10")),
                  split(option(argc, argv, "--makes", "basic,hauler"), ','),
                  docks.empty() ? dock_names() : split(docks, ','),
                  std::stoi(option(argc, argv, "--parallel", "3")), slots,
                  option(argc, argv, "--until"));
}
