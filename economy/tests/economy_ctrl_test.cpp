// The economy controller in tavenor sessions: its levels and new career on the data tree, the
// main HUD, the frame handler's order and the hooks it fills for the game controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "economy/economy_ctrl.h"
#include "economy/tests/session_economy.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/testkit.h"
#include "road/segserver/seg_server.h"

namespace {

// The player's truck as the economy reaches it: the calls that build and place it, in order, and
// its pager lines.
class recording_truck_t : public session_util::neutral_truck_e {
 public:
  // Holds the method names in call order, so a test can compare a whole sequence at once.
  // drop_to_ground puts its mode into the string, as in "drop_to_ground 0". Pager texts go to
  // messages and leave no entry here.
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, bool>> messages;
  std::string built_make;
  std::string first_accessory;
  uint32_t colour = 0;
  // The pose that the economy reads back when it saves or rebuilds the truck. The orientation has
  // unit length (0.6² + 0.8² = 1), which matters because a zero quaternion in a save is refused on
  // load.
  vec_t position{10.0f, 20.0f, 30.0f};
  quat_t orientation{0.0f, 0.6f, 0.0f, 0.8f};
  // Written by set_pose alone, and without the orientation. A test that expects the truck to stay
  // put compares it with position.
  vec_t posed{};

  void show_message(const char* text, bool sound) override { messages.emplace_back(text, sound); }
  void get_position(vec_t& out) override {
    calls.push_back("get_position");
    out = position;
  }
  void get_orientation(quat_t& out) override {
    calls.push_back("get_orientation");
    out = orientation;
  }
  // Copies the make and the first accessory into strings, so both can still be compared after the
  // caller's arrays change. Further accessories are not recorded.
  void build(const char* make, const char (*accessories)[32]) override {
    calls.push_back("build");
    built_make = make;
    first_accessory = accessories[0];
  }
  void set_color(uint32_t c) override {
    calls.push_back("set_color");
    colour = c;
  }
  void move_to_start() override { calls.push_back("move_to_start"); }
  void set_pose(const vec_t& p, const quat_t&) override {
    calls.push_back("set_pose");
    posed = p;
  }
  bool drop_to_ground(int32_t mode) override {
    calls.push_back("drop_to_ground " + std::to_string(mode));
    return true;
  }
};

// Each test gets a fresh seeded host. The order inside a test matters: the game-start context and
// data files are filled first, then open() loads the map and sets the pointers, and add_truck()
// comes last because it needs the bridge.
class economy_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.seed(11);
    ASSERT_NE(h.start(), 0);
  }
  // The bridge's avatar slot is emptied before the truck's reference is dropped, so the slot does
  // not keep an item that was just released. The context is cleared as well, so that career values
  // set by a test do not stay in it. Both happen before stop(), whose result must be zero.
  void TearDown() override {
    if (truck_item) {
      if (current_bridge()) current_bridge()->set_avatar(nullptr);
      eng::ci_dec_refs(truck_item);
    }
    if (def_obj_t* context = context_def()) context->clear();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }

  // Opens "map tavenor nocar" and finds the session's economy and game controller.
  void open() {
    // Drops the lines logged while the host started, so that later counts and searches of the log
    // begin with the map command.
    host::log_clear();
    ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
    bridge = current_bridge();
    // A fatal assertion leaves just the function it stands in, so callers wrap open() in
    // ASSERT_NO_FATAL_FAILURE to stop as well. A test may call open() repeatedly, and each call
    // refreshes bridge, economy and ctrl for the new session.
    ASSERT_NO_FATAL_FAILURE(session_economy::find(economy, ctrl));
  }

  // A recording truck in the bridge's avatar slot.
  void add_truck() {
    // Requires open() to have run, since bridge is null until then. Setting truck_item also tells
    // TearDown that there is a reference to give back.
    truck_item = session_util::item_for(&truck);
    bridge->set_avatar(truck_item);
  }

  // Returns null when the main HUD has no view with this id. hud_text copes with that, but tests
  // that dereference the result directly rely on the view being there.
  ui_view_t* hud_view(int id) {
    for (const host::view_info& v : h.views("game3", "mainhud"))
      if (v.id == id) return v.view;
    return nullptr;
  }
  // The text the economy wrote: the value of a common text, else the markup of a plain one.
  std::string hud_text(int id) {
    ui_view_t* view = hud_view(id);
    char text[256] = "<none>";
    if (view && !evalue_get(view, "value", text, sizeof text))
      evalue_get(view, "text", text, sizeof text);
    return text;
  }
  // Counts from the last log_clear, which after open() means the errors of loading the map.
  static int errors() {
    int n = 0;
    for (const host::log_line& line : host::log_lines()) n += line.level == host::channel::error;
    return n;
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  recording_truck_t truck;
  c_item_t* truck_item = nullptr;
};

// Fills the context before open(), because the new career is set up while the map loads. The
// expected win condition, time limit, truck and driver belong to the scenario and context chosen
// here, so a change in that data has to be followed in this test.
TEST_F(economy_session, a_new_career_on_tavenor_docks_every_trader_and_routes_every_job) {
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->set_value("scenario_def", "money_race.def");
  context->set_value("player_name", "Tester");
  context->set_value("headq_name", "Vellmark");
  context->set_value("comp_color", "2");
  context->set_value("face_img_name", "face03");
  context->set_value("level", "1");
  ASSERT_NO_FATAL_FAILURE(open());
  for (const host::log_line& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;

  c_item_t* hud = bridge->find_window("game3", "mainhud");
  ASSERT_NE(hud, nullptr);
  EXPECT_TRUE(ui_wvisible(hud));
  EXPECT_EQ(economy->main_hud, hud);

  ASSERT_EQ(economy->traders.count, 7);
  // A dock of -1 marks a trader without one. The name is streamed so that a failure tells which
  // trader it was.
  for (int32_t t = 0; t < economy->traders.count; ++t)
    EXPECT_NE(economy->traders[t].dock, -1) << economy->traders[t].name;
  ASSERT_GT(economy->jobs.count, 0);
  for (int32_t j = 0; j < economy->jobs.count; ++j) {
    route_t route;
    bool backwards = false;
    // The route is looked up again and compared with the length kept in the job, which is a
    // hundred times the route's own: a route length of 250 must give a job length of 25000. The
    // direction is returned too but is not compared.
    ASSERT_TRUE(economy->get_job_route(j, route, backwards)) << j;
    EXPECT_EQ(economy->jobs[j].length, static_cast<float>(route.length) * 100.0f) << j;
  }
  EXPECT_EQ(economy->cargos.count, 10);
  EXPECT_EQ(economy->specials.count, 2);
  EXPECT_EQ(economy->trucks.count, economy->drivers.count);
  EXPECT_EQ(economy->offers.count, 5);

  // The scenario and the context.
  const company_t& player = economy->companies[0];
  EXPECT_STREQ(player.name, "Tester");
  EXPECT_EQ(player.headquarters, economy->find_city("vellmark"));
  EXPECT_EQ(economy->win_kind, 2);
  EXPECT_EQ(economy->win_value, 500000);
  // 1209600 seconds are 14 days of 86400, and the factor 1.1 makes 1330560 seconds, or 15.4 days.
  EXPECT_FLOAT_EQ(economy->time_limit, 1209600.0f * 1.1f);
  EXPECT_STREQ(economy->trucks[player.fleet[0]].make, "hauler");
  EXPECT_STREQ(economy->drivers[economy->trucks[player.fleet[0]].owner].name, "carl_dunn");
  // Each driver must have a first job. The checks for a route and for loading skip drivers marked
  // driver_own, so they cover just those the economy starts by itself.
  for (int32_t d = 0; d < economy->drivers.count; ++d) {
    const driver_t& driver = economy->drivers[d];
    EXPECT_NE(driver.jobs[0], -1) << driver.name;
    if (driver.flags & driver_own) continue;
    EXPECT_EQ(driver.state & driver_has_route, driver_has_route) << driver.name;
    EXPECT_EQ(driver.flags & driver_loading, driver_loading) << driver.name;
  }
  char money[64];
  // The expected text comes from the same formatter the HUD text is compared with, so the test
  // fixes the amount, 50000, and not the layout of money texts.
  format_money(50000, money, sizeof money, 0xFFFFFFFFu);
  EXPECT_EQ(hud_text(hud_money), money);
  char limit[64];
  format_days_time(economy->time_limit, limit, sizeof limit);
  EXPECT_EQ(hud_text(hud_time_limit), limit);

  // What the game controller takes from it: dealers, stations and the start in Vellmark.
  EXPECT_EQ(ctrl->map_items().dealer_count(), 2);
  EXPECT_EQ(ctrl->stations().economy(), static_cast<station_economy_t*>(economy));
  vec_t at{};
  quat_t turn{};
  ctrl->get_start_pose(at, turn);
  EXPECT_EQ(at.x, 12000.0f);
  EXPECT_EQ(at.z, -10825.0f);  // in the right-hand lane of the road east
  quat_t expected;
  // A turn about the y axis leaves x and z of the quaternion at zero, so comparing y and w is
  // enough.
  expected.set({0.0f, 1.0f, 0.0f}, 270.0f);
  EXPECT_FLOAT_EQ(turn.y, expected.y);
  EXPECT_FLOAT_EQ(turn.w, expected.w);
}

// With no context set, the player's company still gets truck 0 while the next company's first
// fleet slot stays at -1, the mark for an empty slot. The start city is -1 too, which is why the
// start pose has to fall back to the map.
TEST_F(economy_session, a_career_without_a_scenario_starts_on_the_map_with_the_first_truck) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(errors(), 0);
  EXPECT_TRUE(host::log_contains("AI data /maps/tavenor.aid successfuly loaded...."));
  EXPECT_EQ(economy->companies[0].fleet[0], 0);
  EXPECT_EQ(economy->companies[1].fleet[0], -1);
  EXPECT_EQ(economy->get_start_city(), -1);
  vec_t at{};
  quat_t turn{};
  ctrl->get_start_pose(at, turn);
  EXPECT_EQ(at.z, ctrl->map.start.z) << "the map's start without a start city";
  ASSERT_NE(hud_view(hud_time_limit), nullptr);
  EXPECT_FALSE(hud_view(hud_time_limit)->visible) << "no time limit";
  EXPECT_EQ(economy->player_edge, -1);
}

// The player's truck books his deliveries to his company in every set-up that leaves its driver
// record free: a career without a scenario, a face of no driver and a session from the console
// ("map" with an empty game-start context). The free driver's own jobs are left alone.
TEST_F(economy_session, the_player_s_delivery_pays_him_when_his_truck_has_no_driver_of_his) {
  // A null scenario leaves the context as clear() left it, with none of the three keys set. The
  // other two cases set all three keys.
  const struct {
    const char* name;
    const char* scenario;
    const char* face;
  } cases[] = {{"no scenario", "", ""},
               {"a face of no driver", "money_race.def", "nobody"},
               {"the console's map", nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    context->clear();
    if (c.scenario) {
      context->set_value("scenario_def", c.scenario);
      context->set_value("player_name", "Tester");
      context->set_value("face_img_name", c.face);
    }
    ASSERT_NO_FATAL_FAILURE(open());
    const int32_t truck = economy->companies[0].fleet[0];
    ASSERT_TRUE(economy->trucks.valid(truck));
    // The two lookups differ on purpose here: player_driver() finds the record tied to the
    // player's truck even when nobody owns it, while player_own_driver() answers -1 unless the
    // record is his.
    const int32_t driver = economy->player_driver();
    ASSERT_TRUE(economy->drivers.valid(driver));
    EXPECT_EQ(economy->drivers[driver].owner, -1) << "the truck's driver record stays free";
    EXPECT_EQ(economy->player_own_driver(), -1);
    int32_t jobs_before[driver_job_slots];
    std::memcpy(jobs_before, economy->drivers[driver].jobs, sizeof jobs_before);

    const int32_t job = 0;
    ASSERT_TRUE(economy->job_has_cargo(job));
    // Computed before the delivery, while the job is still in place, and with the same 0.1 that is
    // later passed to deliver_player_job. With another value the two payments could differ.
    const int32_t payment =
        economy->compute_job_payment(job, 0, truck, 0.1f, true, nullptr, nullptr);
    ASSERT_GT(payment, 0);
    // This has to be a copy, because the delivery changes the company record in place. The
    // reference named after reads that same record once the delivery is done.
    const company_t before = economy->companies[0];
    economy->set_current_job(job, &economy->target_pos);
    economy->deliver_player_job(job, 0.1f);  // what the trailer reports when uncoupled
    const company_t& after = economy->companies[0];
    EXPECT_EQ(after.money, before.money + payment);
    EXPECT_EQ(after.deliveries, before.deliveries + 1);
    EXPECT_EQ(after.income, before.income + payment);
    EXPECT_GT(after.distance, before.distance);
    EXPECT_GT(after.prestige, before.prestige);
    EXPECT_EQ(economy->drivers[driver].owner, -1);
    EXPECT_EQ(std::memcmp(jobs_before, economy->drivers[driver].jobs, sizeof jobs_before), 0)
        << "the free driver keeps his own jobs";
    EXPECT_EQ(economy->jobs[job].flags & job_taken, 0u);
  }
}

TEST_F(economy_session, the_hud_shows_stars_and_condition_as_the_economy_changes) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Prestige is held between 0 and 100. Taking 500 away stops at 0, and adding 500 from there
  // stops at 100, which the HUD shows as 5.
  economy->add_prestige(-500.0f, true);
  EXPECT_EQ(hud_text(hud_prestige), "0.000000");
  EXPECT_EQ(economy->companies[0].prestige, 0.0f);
  economy->add_prestige(500.0f, true);
  EXPECT_EQ(hud_text(hud_prestige), "5.000000");
  EXPECT_EQ(economy->companies[0].prestige, 100.0f);

  // The view shows one minus the damage, so 0.79 gives 0.21. The two calls enclose the point where
  // the wreck view takes over: 0.79 still shows the condition, 0.8 no longer does.
  economy->show_damage(0.79f);
  EXPECT_EQ(hud_text(hud_condition), "0.210000");
  EXPECT_TRUE(hud_view(hud_condition)->is_visible());
  EXPECT_FALSE(hud_view(hud_wreck)->is_visible());
  economy->show_damage(0.8f);
  EXPECT_FALSE(hud_view(hud_condition)->is_visible());
  EXPECT_TRUE(hud_view(hud_wreck)->is_visible());

  economy->add_money(-1500, true);
  char money[64];
  format_money(-1500, money, sizeof money, 0xFFFFFFFFu);
  EXPECT_EQ(hud_text(hud_money), money);
  const std::string shown = hud_text(hud_money);
  economy->add_money(700, false);
  EXPECT_EQ(hud_text(hud_money), shown) << "without show the HUD keeps its text";

  economy->show_main_hud(false);
  EXPECT_FALSE(hud_view(hud_money)->is_visible());
  economy->show_main_hud(true);
  EXPECT_TRUE(hud_view(hud_money)->is_visible());
}

TEST_F(economy_session, the_frame_that_ends_the_instructions_delay_runs_nothing_else) {
  ASSERT_NO_FATAL_FAILURE(open());
  // One frame is run first so that the frame time of 0.02 is in force before the test calls the
  // handler directly.
  h.frame_time(0.02);
  h.run_frames(1);
  // The delay is shorter than the frame, so the next handler call uses it up and must leave
  // exactly 0, not -0.01. The offer timer is far from running out, so any change to it shows that
  // the offer step ran.
  economy->instructions_delay = 0.01f;
  economy->offer_timer = 1000.0f;
  economy->handler();
  EXPECT_EQ(economy->instructions_delay, 0.0f);
  EXPECT_EQ(economy->offer_timer, 1000.0f) << "no offer step in the delay's last frame";
  economy->handler();
  EXPECT_FLOAT_EQ(economy->offer_timer, 1000.0f - 0.02f);

  // The clock view changes once at least 61 game seconds passed.
  economy->hud_clock_stamp = 0;
  // The handler compares the clock rounded to whole seconds with the last stamp. From 1000, a
  // clock of 1060.4 rounds to 1060, a difference of 60, and nothing changes. 1060.6 rounds to
  // 1061, a difference of 61, and the view is written, though the unrounded difference is 60.6. At
  // 1100 just 39 seconds have passed since 1061.
  const struct {
    float clock;
    int32_t stamp;
  } steps[] = {{1000.0f, 1000}, {1060.4f, 1000}, {1060.6f, 1061}, {1100.0f, 1061}};
  for (const auto& s : steps) {
    ctrl->clock().set(s.clock);
    economy->handler();
    EXPECT_EQ(economy->hud_clock_stamp, s.stamp) << s.clock;
    char text[128];
    // The expected text is made from the stamp and not from the clock, because between two updates
    // the view keeps the older time.
    format_week_clock_12h(static_cast<float>(s.stamp), text, sizeof text, 0xFFFFFFFFu);
    EXPECT_EQ(hud_text(hud_clock), text) << s.clock;
  }
}

// A new session and a new week show their clock in their first frame, not after a game minute
// (an empty clock view at a career's start; Sunday night's time on Monday morning).
TEST_F(economy_session, the_clock_view_is_written_at_once_in_a_new_session_and_week) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Without a running delay the handler gets as far as the clock view in its first call.
  economy->instructions_delay = 0.0f;
  const auto shown = [this](float clock) {
    ctrl->clock().set(clock);
    economy->handler();
    char text[128];
    format_week_clock_12h(clock, text, sizeof text, 0xFFFFFFFFu);
    return hud_text(hud_clock) == text;
  };
  // Each step would fail under the 61-second rule alone. 10 is less than 61 past a stamp of zero,
  // and 5 lies far before the 604790 shown last, ten seconds short of a week's 604800. So both a
  // new session and close_week() must force the next update.
  EXPECT_TRUE(shown(10.0f)) << "the first frame of a session";
  EXPECT_TRUE(shown(604790.0f)) << "Sunday night";
  economy->close_week();
  EXPECT_TRUE(shown(5.0f)) << "the first frame of the next week";
}

TEST_F(economy_session, a_second_controller_keeps_out_of_the_bridge) {
  // Must be written before open(), as the session's entities are created from this script. It
  // names economy.ctrl twice, so the second one finds the bridge's place taken and logs one
  // refusal.
  h.write_data("/scripts/game/game.esc",
               "block {\n  entity \"game.ctrl\" { }\n  entity \"economy.ctrl\" { }\n"
               "  entity \"economy.ctrl\" { }\n  entity \"traffic\" { }\n"
               "  entity \"environment\" { }\n}\n");
  ASSERT_NO_FATAL_FAILURE(open());
  int registered = 0;
  for (const host::log_line& line : host::log_lines())
    registered += line.text == "<game_bridge_t> economy controller already registered";
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(economy->traders.count, 7) << "the first one registered and loaded";
}

TEST_F(economy_session, the_marker_is_drawn_only_for_a_current_job) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NE(economy->target_model, nullptr);
  ASSERT_GT(economy->jobs.count, 1);
  // Reads the recorded draws and then clears them, so each call covers what was drawn since the
  // one before. Transforming the zero vector by a draw's matrix gives the point where the model
  // stands.
  const auto marker_draws = [] {
    std::vector<vec_t> at;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      if (d.file == "/models/free_items/target/target.qsm")
        at.push_back(mult_zero_matrix(d.matrix));
    host::qsm_draws_clear();
    return at;
  };
  host::qsm_draws_clear();
  economy->draw();
  EXPECT_TRUE(marker_draws().empty()) << "no current job";

  const vec_t target{100.0f, 0.0f, -200.0f};
  // A target makes the job current and marks it as taken. A null target, as below, ends it, but
  // only if the job named is the current one.
  economy->set_current_job(0, &target);
  EXPECT_EQ(economy->current_job, 0);
  EXPECT_EQ(economy->jobs[0].flags & job_taken, job_taken);
  economy->draw();
  const std::vector<vec_t> drawn = marker_draws();
  ASSERT_FALSE(drawn.empty());
  // A single draw() may leave more than one record for the model, so each of them is compared with
  // the target.
  for (const vec_t& at : drawn) EXPECT_EQ(at, target);

  economy->set_current_job(1, nullptr);
  EXPECT_EQ(economy->current_job, 0) << "another job's uncoupling leaves the current one";
  economy->set_current_job(0, nullptr);
  EXPECT_EQ(economy->current_job, -1);
  EXPECT_EQ(economy->jobs[0].flags & job_taken, 0u);
  EXPECT_NE(economy->jobs[0].cargo, -1) << "an ordinary job is kept";
  economy->draw();
  EXPECT_TRUE(marker_draws().empty());
}

TEST_F(economy_session, the_game_controller_asks_for_the_driver_s_route_window) {
  ASSERT_NO_FATAL_FAILURE(open());
  int32_t driver = -1;
  // Stops at the first driver on a route, since the window of a driver without one would prove
  // nothing.
  for (int32_t d = 0; d < economy->drivers.count && driver < 0; ++d)
    if (economy->drivers[d].state & driver_has_route) driver = d;
  ASSERT_GE(driver, 0);
  route_step_t window[route_window_steps];
  ctrl->get_route_window(driver, window);
  EXPECT_EQ(window[0].driver, driver);
  EXPECT_EQ(window[0].edge, economy->driver_edge(driver));
  // The answer that comes through the game controller is compared with the one taken from the
  // economy directly, at entry 5 of the window.
  ctrl->get_route_lookahead(driver, window);
  route_step_t expected[route_window_steps];
  economy->get_driver_route_lookahead(driver, expected);
  EXPECT_EQ(window[5].edge, expected[5].edge);
}

TEST_F(economy_session, the_time_stamp_and_the_tag_of_the_section_round_trip) {
  ASSERT_NO_FATAL_FAILURE(open());
  economy->week_number = 3;
  // No frame runs between setting the clock and saving, so the value read back can be compared
  // exactly.
  ctrl->clock().set(5000.0f);
  ASSERT_TRUE(bridge->save_game("/saves/eco.sav"));
  int32_t week = 0;
  float clock = 0.0f;
  // The stamp is read from the file without loading the game, so week and clock can only come from
  // what save_game wrote.
  ASSERT_TRUE(game_bridge_t::read_save_time_stamp("/saves/eco.sav", &week, &clock));
  EXPECT_EQ(week, 3);
  EXPECT_EQ(clock, 5000.0f);
  EXPECT_TRUE(bridge->load_game("/saves/eco.sav"));
}

TEST_F(economy_session, a_moved_controller_takes_its_docks_and_the_stations_with_it) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_GT(economy->docks.count, 0);
  const dock_point_t& dock = economy->docks[0];
  // Makes sure there is an active dock before the move, as an empty list could not show whether it
  // came along.
  economy->activate_trader_dock(dock.edge, dock.trader);
  const int32_t active = economy->active_docks.count;
  ASSERT_GT(active, 0);
  // The host moves an entity as bytes and tells it the distance.
  void* block = eng::mem_sys_alloc(sizeof(economy_ctrl_e));
  // The copy runs no constructor, so until mem_move() is called the copy and the session still
  // hold addresses inside the old object.
  std::memcpy(block, static_cast<void*>(economy), sizeof(economy_ctrl_e));
  auto* moved = static_cast<economy_ctrl_e*>(block);
  const ptrdiff_t delta = reinterpret_cast<char*>(moved) - reinterpret_cast<char*>(economy);
  // The distance is in bytes, new address minus old. The way back below therefore takes the same
  // number negated.
  moved->mem_move(delta);
  EXPECT_EQ(ctrl->stations().economy(), static_cast<station_economy_t*>(moved));
  EXPECT_EQ(moved->active_docks.count, active);
  EXPECT_TRUE(moved->is_dock_active(moved->active_docks[0]));
  // Back, so that the session takes down the object it made.
  std::memcpy(static_cast<void*>(economy), block, sizeof(economy_ctrl_e));
  economy->mem_move(-delta);
  EXPECT_EQ(ctrl->stations().economy(), static_cast<station_economy_t*>(economy));
  // The block is freed without a destructor, because the object lives on at its first address,
  // where the session will destroy it.
  eng::mem_sys_free(block);
}

TEST_F(economy_session,
       a_saved_economy_reads_back_equal_but_for_the_market_and_the_time_limit_shows) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(add_truck());
  // A negative limit hides the view. The others show days, hours and minutes and drop the seconds:
  // 86400 + 3723 seconds are 1 day, 1 hour, 2 minutes and 3 seconds, shown as 1 day 01 : 02. The
  // day word changes with the number.
  const struct {
    float limit;
    bool shown;
    std::string text;
  } cases[] = {{-1.0f, false, ""},
               {86400.0f + 3723.0f, true, "1 @@ui_day@@   01 : 02"},
               {2 * 86400.0f + 60.0f, true, "2 @@ui_days@@   00 : 01"}};
  for (const auto& c : cases) {
    economy->time_limit = c.limit;
    economy->week_number = 2;
    economy->companies[1].money = 777;
    economy->current_job = 1;
    // Brings every driver into the same settled state, stamped with the current time and out of
    // traffic, before the first image is taken, because the images are later compared byte for
    // byte.
    for (int32_t d = 0; d < economy->drivers.count; ++d) {
      economy->drivers[d].stamp = economy->process->running_time;
      economy->drivers[d].state &= static_cast<uint8_t>(~driver_in_traffic);
    }
    std::vector<uint8_t> before;
    economy->write_section_tables(before);
    ASSERT_TRUE(bridge->save_game("/saves/round.sav"));
    // These values are spoiled after saving, so that equal images prove that the load restored
    // them and not that they had merely stayed in memory.
    economy->companies[1].money = 1;
    economy->week_number = 9;
    economy->current_job = -1;
    ASSERT_TRUE(bridge->load_game("/saves/round.sav"));
    std::vector<uint8_t> after;
    economy->write_section_tables(after);
    EXPECT_EQ(after, before) << c.limit;
    EXPECT_EQ(hud_view(hud_time_limit)->visible, c.shown) << c.limit;
    if (c.shown) {
      EXPECT_EQ(hud_text(hud_time_limit), c.text);
    }
  }
  EXPECT_EQ(truck.posed, truck.position) << "the truck stands where it was saved";
}

TEST_F(economy_session, a_section_with_another_tag_is_not_read_and_a_time_stamp_answers_24) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<uint8_t> before;
  economy->write_section_tables(before);
  // The filler after the tag means that the file does not end right behind it. The refusal must
  // show as -1, and the tables must be the same bytes as before.
  h.write_data("/saves/odd.bin", std::string("3c0n0m7ctrlh34d3X") + std::string(4000, '\0'));
  int file = eng::vfs_open("/saves/odd.bin", 0, 0);
  ASSERT_GE(file, 0);
  EXPECT_EQ(economy->load_section(file), -1);
  eng::vfs_close(file);
  std::vector<uint8_t> after;
  economy->write_section_tables(after);
  EXPECT_EQ(after, before);

  // The length 16 is given explicitly because the tag includes its closing zero byte, which a
  // string built from the bare literal would lose. With the 8 bytes that follow, the file is 24
  // bytes long, the number expected below.
  h.write_data("/saves/stamp.bin", std::string("t1m3st4mph34d3r\0", 16) + std::string(8, '\1'));
  file = eng::vfs_open("/saves/stamp.bin", 0, 0);
  ASSERT_GE(file, 0);
  const int32_t week = economy->week_number;
  EXPECT_EQ(economy->load_time_stamp(file), 24);
  EXPECT_EQ(economy->week_number, week) << "nothing applied";
  eng::vfs_close(file);
}

TEST_F(economy_session, the_game_controller_tells_the_economy_of_docks_and_the_week_s_end) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_GT(economy->docks.count, 0);
  // A copy, so that edge and trader stay as they were while docks[0] is changed by the release and
  // the rebuild.
  const dock_point_t dock = economy->docks[0];
  ASSERT_GE(dock.trader, 0);
  map_edge_t& edge = ctrl->map.edges.data[dock.edge];
  // The game controller passes only the edge, so the edge's shipper field must name the dock's
  // trader for the economy to be told about the right dock.
  ASSERT_EQ(edge.fields[map_field_shipper], dock.trader);
  ctrl->dock_released(edge);
  EXPECT_FALSE(economy->is_dock_active(0));
  EXPECT_EQ(economy->docks[0].slot_state[0], slot_inactive);
  ctrl->dock_built(edge);
  EXPECT_TRUE(economy->is_dock_active(0));
  EXPECT_NE(economy->docks[0].slot_state[0], slot_inactive);

  const int32_t week = economy->week_number;
  const int32_t money = economy->companies[0].money;
  // One second short of 7 × 86400 = 604800, so that the single frame run here must close the week.
  ctrl->clock().set(604799.0f);
  h.frame_time(0.02);
  h.run_frames(1);
  EXPECT_EQ(economy->week_number, week + 1);
  EXPECT_LT(economy->companies[0].money, money) << "the week's costs";

  // The headquarters item of the player's city places its model in his colour.
  economy->companies[0].headquarters = 0;
  economy->companies[0].level = 1;
  int32_t level = -1, colour = -1;
  economy->find_headquarters(economy->companies[0].headquarters, level, colour);
  EXPECT_EQ(level, economy->companies[0].level);
  // A model of 1 marks the item as still pending, and value[1] names the city it stands in. The
  // server's headquarters are cleared before each placement, so that what is visible afterwards
  // comes from that call.
  map_misc_item_t item{};
  item.value[1] = economy->companies[0].headquarters;
  item.model = 1;
  ctrl->server->clear_headquarters();
  ctrl->place_headquarters(item);
  EXPECT_EQ(ctrl->server->headquarters.visible, 1);
  map_misc_item_t elsewhere{};
  elsewhere.value[1] = -5;
  elsewhere.model = 1;
  ctrl->server->clear_headquarters();
  ctrl->place_headquarters(elsewhere);
  EXPECT_EQ(elsewhere.model, 0) << "nobody's headquarters: no longer pending";
}

TEST_F(economy_session, the_player_s_truck_is_built_from_his_fleet_s_first_truck) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(add_truck());
  // Without a truck of his own the player takes the first that no fleet holds: truck 0 is his
  // already, so truck 1.
  economy->companies[0].fleet[0] = -1;
  // With 0 the truck is rebuilt where it stands: its pose has to be read before build, then set
  // again and dropped to the ground. With 1, as below, the old pose is never asked for and the
  // truck goes to the start.
  economy->apply_player_truck(0);
  ASSERT_EQ(economy->companies[0].fleet[0], 1);
  const truck_record_t& record = economy->trucks[1];
  EXPECT_EQ(record.state & truck_in_fleet, truck_in_fleet);
  EXPECT_EQ(truck.calls, (std::vector<std::string>{"get_position", "get_orientation", "build",
                                                   "set_color", "set_pose", "drop_to_ground 0"}));
  EXPECT_EQ(truck.built_make, record.make);
  EXPECT_EQ(truck.first_accessory, record.accessories[0]);
  EXPECT_EQ(truck.colour, static_cast<uint32_t>(record.color));
  EXPECT_EQ(truck.posed, truck.position) << "where it stood";

  truck.calls.clear();
  economy->apply_player_truck(1);
  EXPECT_EQ(truck.calls, (std::vector<std::string>{"build", "set_color", "move_to_start"}));

  // The instructions reach the pager once their delay ran out, without sound.
  std::snprintf(economy->instructions, sizeof economy->instructions, "@@go@@");
  // Shorter than one frame, so the frame run below ends the delay and sends the text. The session
  // calls the handler here, not the test.
  economy->instructions_delay = 0.01f;
  h.frame_time(0.02);
  h.run_frames(1);
  ASSERT_EQ(truck.messages.size(), 1u);
  EXPECT_EQ(truck.messages[0], (std::pair<std::string, bool>{"@@go@@", false}));
}

}  // namespace

// A saved position past the end of its route starts the route over; only a hired driver's is
// worth a warning, since the player's driver keeps the position of a job he has finished.
TEST_F(economy_session, a_position_past_the_route_starts_over_and_warns_only_for_a_hired_driver) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(add_truck());
  const int32_t own = economy->player_driver();
  ASSERT_GE(own, 0);
  int32_t hired = -1;
  // Looks for a driver other than the player's whose first job has a route, since a position can
  // lie past the end only where there is a route.
  for (int32_t d = 0; d < economy->drivers.count && hired < 0; ++d) {
    route_t route;
    bool backwards = false;
    if (d != own && economy->get_job_route(economy->drivers[d].jobs[0], route, backwards))
      hired = d;
  }
  // A delivery gives the player's driver the player's job, here one that has a route.
  economy->drivers[own].jobs[0] = economy->drivers[hired].jobs[0];
  ASSERT_GE(hired, 0);
  for (int32_t d : {own, hired}) {
    // Edge 900 is meant to lie beyond the end of either route. Both drivers are also taken out of
    // traffic before the save.
    economy->drivers[d].current_edge = 900;
    economy->drivers[d].state &= static_cast<uint8_t>(~driver_in_traffic);
  }
  ASSERT_TRUE(bridge->save_game("/saves/past.sav"));
  host::log_clear();
  ASSERT_TRUE(bridge->load_game("/saves/past.sav"));
  for (int32_t d : {own, hired}) {
    const driver_t& driver = economy->drivers[d];
    const bool backwards = driver.route_flags & route_backwards;
    // Starting over depends on the direction: a route of 12 edges driven backwards begins at edge
    // 11, one driven forwards at edge 0.
    EXPECT_EQ(driver.current_edge, backwards ? driver.route_edges - 1 : 0) << driver.name;
  }
  const auto warned = [](const char* name) {
    // Both the phrase and the driver's name must stand in the same line, so a warning about
    // another driver does not count.
    for (const host::log_line& line : host::log_lines())
      if (line.text.find("stands at edge") != std::string::npos &&
          line.text.find(name) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(warned(economy->drivers[hired].name));
  EXPECT_FALSE(warned(economy->drivers[own].name));
}

// A saved truck pose that is no number or lies far off the map (a damaged save) is not taken: the
// truck starts at the map's start, with a warning. A pose on the map is taken as saved.
TEST_F(economy_session, a_saved_truck_pose_off_the_map_puts_the_truck_at_the_start) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(add_truck());
  const float nan = std::nanf("");
  const quat_t upright{0.0f, 0.6f, 0.0f, 0.8f};
  // Covers a value that is no number in either part, a quaternion without length, and positions
  // beyond the map, both infinite and finite. Read in centimetres, 1e9 is the 10,000 km of the
  // last name.
  const struct {
    const char* name;
    vec_t position;
    quat_t orientation;
    bool taken;
  } cases[] = {
      {"on the map", {10.0f, 20.0f, 30.0f}, upright, true},
      {"position not a number", {nan, 20.0f, 30.0f}, upright, false},
      {"orientation not a number", {10.0f, 20.0f, 30.0f}, {nan, 0.0f, 0.0f, 1.0f}, false},
      {"zero orientation", {10.0f, 20.0f, 30.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, false},
      {"infinitely far", {INFINITY, 0.0f, 0.0f}, upright, false},
      {"10,000 km away", {0.0f, 0.0f, -1e9f}, upright, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The save asks the truck for its pose, so setting these two fields is enough to bring the bad
    // values into the file.
    truck.position = c.position;
    truck.orientation = c.orientation;
    ASSERT_TRUE(bridge->save_game("/saves/pose.sav"));
    // Cleared between saving and loading, since the save itself reads the pose and would leave its
    // calls in the list.
    truck.calls.clear();
    host::log_clear();
    ASSERT_TRUE(bridge->load_game("/saves/pose.sav"));
    const auto called = [&](const char* call) {
      return std::find(truck.calls.begin(), truck.calls.end(), call) != truck.calls.end();
    };
    // Exactly one of the two must happen. A refused pose must not be set even briefly, and an
    // accepted one must not send the truck to the start.
    EXPECT_EQ(called("set_pose"), c.taken);
    EXPECT_EQ(called("move_to_start"), !c.taken);
    EXPECT_EQ(host::log_contains("is not on the map"), !c.taken);
    if (c.taken) {
      EXPECT_EQ(truck.posed.x, c.position.x);
      EXPECT_EQ(truck.posed.z, c.position.z);
    }
  }
}

// The fuzzer's save: the truck's saved pose is not a number.
TEST_F(economy_session,
       the_fuzzed_save_with_a_pose_of_no_number_loads_with_the_truck_at_the_start) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(add_truck());
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/economy/tests/data/save_truck_pose_nan.sav",
                   std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened reads as no bytes at all, so this stops the test before an empty
  // save is loaded.
  ASSERT_FALSE(bytes.empty());
  // The game reads saves from the host's data tree, so the bytes are copied there unchanged.
  h.write_data("/saves/fuzzed.sav", bytes);
  truck.calls.clear();
  ASSERT_TRUE(bridge->load_game("/saves/fuzzed.sav"));
  EXPECT_NE(std::find(truck.calls.begin(), truck.calls.end(), "move_to_start"), truck.calls.end());
  EXPECT_EQ(std::find(truck.calls.begin(), truck.calls.end(), "set_pose"), truck.calls.end());
}
