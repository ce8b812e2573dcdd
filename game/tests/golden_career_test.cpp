// The career loop played end to end on tavenor with the real truck and trailer, as a player would
// go through it: a free-mode career starts, the truck is driven by the driving keys to trader 0's
// loading dock, where the job trailers spawn; one is coupled with the coupling key, towed by road
// to its target and uncoupled with the uncoupling key, and the session books the payment; a week
// closes with its costs, and a saved game read by a new session gives the same economy. The
// truck moves only by its keys (the test driver, game/tests/drive/). What the run logged and its
// state are compared with game/tests/data/golden_career.txt (times of day stripped);
// VK_UPDATE_GOLDEN=1 writes that file anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "economy/tests/session_economy.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "game/tests/drive/freight.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"
#include "vehicles/tests/trailer_probe.h"

namespace {

constexpr const char* golden_file = VK_SOURCE_DIR "/game/tests/data/golden_career.txt";
constexpr const char* save_path = "/saves/golden.sav";
constexpr float spawn_radius = 12000.0f;  // cm

// Times of day ("7:05", "07:05:09") are the only texts of the run that may differ between
// machines; they are cut out before the comparison.
std::string strip_times(const std::string& line) {
  static const std::regex time(R"(\b\d{1,2}:\d{2}(:\d{2})?\b)");
  return std::regex_replace(line, time, "<time>");
}

const char* channel_name(host::channel c) {
  switch (c) {
    case host::channel::verbose:
      return "verbose";
    case host::channel::message:
      return "message";
    case host::channel::warning:
      return "warning";
    case host::channel::error:
      return "error";
  }
  return "?";
}

bool is_economy_line(const std::string& text) {
  for (const char* mark : {"<economy>", "AI data", "Dockless trader", "productive trader",
                           "scenario", "Unable to load def"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class golden_career : public ::testing::Test {
 protected:
  void SetUp() override {
    h.frame_time(0.02);
    ASSERT_NE(h.start(), 0);
    // Seeded after the start: the start-up menu's scene draws random numbers of its own.
    h.seed(3);
    host::log_clear();
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }

  // Runs a session command and finds the session's economy, game controller and truck.
  void open(const char* command) {
    ASSERT_EQ(eng::cmd_execute(command), 1) << command;
    bridge = current_bridge();
    ASSERT_NO_FATAL_FAILURE(session_economy::find(economy, ctrl));
    ASSERT_NE(bridge->avatar, nullptr);
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    ASSERT_NE(truck, nullptr) << "the real truck is the avatar";
  }

  void run(int frames) { h.run_frames(frames); }

  // Runs frames until `done` holds, at most `limit`; answers the frames run, or -1.
  template <typename F>
  int run_until(int limit, F&& done) {
    for (int n = 0; n < limit; ++n) {
      if (done()) return n;
      run(1);
    }
    return done() ? limit : -1;
  }

  void note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    report.emplace_back(text);
  }

  vec_t truck_position() {
    vec_t at{};
    truck->get_position(at);
    return at;
  }

  // The pager lines of the HUD ("game1"/"hud", view 150).
  std::string pager() const {
    for (const host::view_info& v : h.views("game1", "hud"))
      if (v.id == 150) {
        char text[4096] = {};
        evalue_get(v.view, "value", text, sizeof text);
        return text;
      }
    return "<none>";
  }

  bool cash_sound_playing() const {
    for (const host::snd_sound_view& s : host::snd_sounds())
      if (s.path == "/sounds/ui/cash.ogg" && s.playing) return true;
    return false;
  }

  // Draws of the target marker in the frames run since the last call, where they stood.
  static std::vector<vec_t> marker_draws() {
    std::vector<vec_t> at;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      if (d.file == "/models/free_items/target/target.qsm")
        at.push_back(mult_zero_matrix(d.matrix));
    host::qsm_draws_clear();
    return at;
  }

  // The economy's section tables without what a loaded game rebuilds: the drivers' time stamps
  // (they count from the start of each session) and their route walks, which the load plans
  // anew from each driver's current job, and the in-traffic mark.
  void section_image(std::vector<uint8_t>& out) {
    std::vector<driver_t> kept(economy->drivers.data,
                               economy->drivers.data + economy->drivers.count);
    for (int32_t d = 0; d < economy->drivers.count; ++d) {
      driver_t& driver = economy->drivers[d];
      driver.stamp = 0.0;
      driver.route_edges = 0;
      driver.route_length = 0;
      driver.route_flags = 0;
      driver.next_edge = driver.current_edge = 0;
      driver.edge_distance = 0.0f;
      driver.state &= static_cast<uint8_t>(~(driver_in_traffic | driver_has_route));
    }
    economy->write_section_tables(out);
    for (int32_t d = 0; d < economy->drivers.count; ++d) economy->drivers[d] = kept[d];
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  std::vector<std::string> report;
};

TEST_F(golden_career, a_job_is_driven_to_its_target_paid_a_week_closes_and_the_save_reads_back) {
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  testdrive::set_career(*context, "Golden");
  ASSERT_NO_FATAL_FAILURE(open("map tavenor"));

  // The free-mode career.
  const company_t& player = economy->companies[0];
  EXPECT_STREQ(player.name, "Golden");
  EXPECT_EQ(player.money, 100000);
  EXPECT_EQ(player.loan, 30000);
  EXPECT_EQ(economy->win_kind, 1) << "no goal";
  EXPECT_EQ(economy->time_limit, -1.0f) << "no time limit";
  ASSERT_TRUE(economy->trucks.valid(player.fleet[0]));
  note("career: %s money %d loan %d prestige %.2f headquarters %d truck %s", player.name,
       player.money, player.loan, static_cast<double>(player.prestige), player.headquarters,
       economy->trucks[player.fleet[0]].make);
  testdrive::player_t driver(h, truck);
  if (auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
    driver.set_traffic(traffic->core());
  driver.run(170);  // past the truck's start-up hold

  // Driven by the driving keys to trader 0's dock, coupled to the job trailer whose target is
  // nearest, towed there and uncoupled.
  // While the rig is towed the target's marker is drawn where the target stands.
  std::vector<vec_t> drawn;
  testdrive::freight_session_t session{driver, *economy, *ctrl, *bridge, truck};
  const testdrive::freight_run_t trip =
      testdrive::play_freight_run(session, 0, [&](const char* step) {
        if (std::string(step) == "towing") {
          EXPECT_EQ(economy->current_job, truck->get_trailer_job());
          EXPECT_EQ(economy->jobs[economy->current_job].flags & job_taken, job_taken);
          marker_draws();
        } else if (std::string(step) == "uncoupling") {
          drawn = marker_draws();
        }
      });
  ASSERT_EQ(trip.failure, "") << "truck at " << truck_position().x << " " << truck_position().y
                              << " " << truck_position().z;
  const dock_point_t& dock = economy->docks[trip.dock];
  EXPECT_LE(vec_dist_sq(dock.slot_pos[trip.slot], trip.at_dock), spawn_radius * spawn_radius)
      << "the trailer spawned within reach of the truck";
  note("dock %d edge %d slot %d job %d cargo %d to trader %d", trip.dock, dock.edge, trip.slot,
       trip.job, economy->jobs[trip.job].cargo, trip.destination);
  // Every stop on the ground: the truck neither sank nor flew.
  for (const vec_t& at : {trip.at_dock, trip.coupled_at, trip.stopped_at})
    EXPECT_NEAR(at.y, trip.start.y, 300.0f) << at.x << " " << at.z;
  EXPECT_GT(trip.top_speed, 6.0f) << "the loaded rig hardly moved";
  EXPECT_LT(trip.top_speed, 30.0f) << "the loaded rig ran away";
  EXPECT_EQ(trip.target, economy->docks[economy->traders[trip.destination].dock].target);
  ASSERT_FALSE(drawn.empty()) << "the target marker is drawn";
  for (const vec_t& at : drawn) EXPECT_EQ(at, trip.target);
  EXPECT_LT(vec_dist_sq(trip.trailer_at, trip.target), 2000.0f * 2000.0f)
      << "the trailer stood by the target";
  note("hauled to %.0f %.0f %.0f, top speed %.1f m/s", static_cast<double>(trip.target.x),
       static_cast<double>(trip.target.y), static_cast<double>(trip.target.z),
       static_cast<double>(trip.top_speed));

  // The session booked the delivery when the trailer was uncoupled.
  EXPECT_FALSE(truck->has_trailer());
  EXPECT_EQ(player.deliveries, trip.deliveries_before + 1);
  EXPECT_GT(trip.payment, 0);
  EXPECT_EQ(player.money, trip.money_before + trip.payment) << "paid exactly the job's payment";
  EXPECT_TRUE(cash_sound_playing());
  EXPECT_EQ(economy->jobs[trip.job].flags & job_taken, 0u);
  note("delivered: damage %.3f payment %d money %d prestige %.2f deliveries %d",
       static_cast<double>(trip.damage), trip.payment, player.money,
       static_cast<double>(player.prestige), player.deliveries);

  // The week ends: its report on the pager and its costs paid.
  const int32_t week = economy->week_number;
  const int32_t before_week = player.money;
  ctrl->clock().set(604799.0f);
  run(2);
  EXPECT_EQ(economy->week_number, week + 1);
  EXPECT_NE(pager().find("@@ui_week_report@@"), std::string::npos) << pager();
  EXPECT_GT(player.week_costs, 0);
  EXPECT_EQ(player.money, before_week - player.week_costs - player.week_repayment);
  note("week %d: costs %d repayment %d money %d loan %d", economy->week_number, player.week_costs,
       player.week_repayment, player.money, player.loan);

  // Saved, then read by a new session: the economy reads back equal.
  ASSERT_TRUE(bridge->save_game(save_path));
  std::vector<uint8_t> saved;
  section_image(saved);
  context->set_value("load_game_name", save_path);
  ASSERT_NO_FATAL_FAILURE(open("map tavenor"));
  std::vector<uint8_t> loaded;
  section_image(loaded);
  EXPECT_EQ(loaded.size(), saved.size());
  size_t first_difference = 0;
  while (first_difference < loaded.size() && first_difference < saved.size() &&
         loaded[first_difference] == saved[first_difference])
    ++first_difference;
  EXPECT_TRUE(loaded == saved) << "the economy section reads back equal; first difference at byte "
                               << first_difference;
  note("loaded: section %zu bytes, money %d week %d", loaded.size(), economy->companies[0].money,
       economy->week_number);
  context->set_value("load_game_name", "");

  // The report: the run's log lines and the notes above.
  // The economy's own lines: those of other subsystems change with their work.
  for (const host::log_line& line : host::log_lines())
    if (line.level != host::channel::verbose && is_economy_line(line.text))
      report.push_back(std::string(channel_name(line.level)) + ": " + line.text);
  std::string text;
  for (const std::string& line : report) text += strip_times(line) + "\n";
  if (const char* update = std::getenv("VK_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden_file) << text;
    GTEST_SKIP() << "wrote " << golden_file;
  }
  const std::string expected = read_file(golden_file);
  EXPECT_EQ(text, expected) << "the run differs from " << golden_file
                            << " (VK_UPDATE_GOLDEN=1 writes it anew after a deliberate change)";
}

}  // namespace
