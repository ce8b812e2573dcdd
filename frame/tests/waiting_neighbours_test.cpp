// Stand-ins of the vehicles' neighbours: the waiting classes register in their bridge slots, answer
// neutrally, log each call name once per object and keep what a session inspects.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "frame/waiting_classes.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace {

int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

template <typename T>
T* slot_as(c_item_t* item) {
  return item ? neighbour_as<T>(static_cast<entity_t*>(item->object)) : nullptr;
}

class waiting_neighbours : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
    bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
  }
  void TearDown() override {
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "every stand-in was destroyed";
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
};

TEST_F(waiting_neighbours, controllers_register_in_their_slots_and_answer_neutrally) {
  auto* environment = slot_as<environment_vehicle_services_t>(bridge->environment);
  auto* traffic = slot_as<traffic_vehicle_services_t>(bridge->traffic);
  ASSERT_NE(environment, nullptr);
  ASSERT_NE(traffic, nullptr);

  EXPECT_EQ(traffic->get_pending_offence(), -1);
  EXPECT_EQ(traffic->get_driver_in_traffic(), -1);
  EXPECT_FALSE(traffic->is_car_wrecked(3));
  EXPECT_EQ(environment->get_rain_level(), 0);
  EXPECT_FALSE(environment->is_night()) << "a session starts at 08:00";

  for (int i = 0; i < 3; ++i) traffic->report_offence(150, 0);
  EXPECT_EQ(log_count("<traffic> not built: report_offence"), 1);
}

TEST_F(waiting_neighbours, screens_and_emitters_keep_what_they_were_given) {
  entity_t* hud_entity = entity_create("ui.handler.hud");
  entity_t* gauge_entity = entity_create("ui.comp.gauge");
  entity_t* job_entity = entity_create("ui.handler.hud.job");
  entity_t* police_entity = entity_create("actors.ai");
  auto* hud = neighbour_as<hud_services_t>(hud_entity);
  auto* gauge = neighbour_as<gauge_services_t>(gauge_entity);
  auto* job = neighbour_as<job_hud_services_t>(job_entity);
  auto* fading = neighbour_as<menu_handler_services_t>(job_entity);
  auto* police = neighbour_as<police_services_t>(police_entity);
  ASSERT_TRUE(hud && gauge && job && fading && police);

  hud->set_message("@@ui_wrecked@@");
  hud->set_message("@@ui_slow_down@@");
  hud->show_trailer_lost();
  const auto* pager = static_cast<waiting_hud_e*>(hud);
  EXPECT_STREQ(pager->pager, "@@ui_slow_down@@");
  EXPECT_STREQ(pager->pager_older, "@@ui_wrecked@@");
  EXPECT_EQ(pager->trailer_lost, 1);

  EXPECT_FLOAT_EQ(gauge->set_value(55.0f), 0.0f);
  EXPECT_FLOAT_EQ(gauge->set_value(12.5f), 55.0f);

  char route[32] = "stale";
  job->show_job(6, route, sizeof route);
  EXPECT_STREQ(route, "") << "no route is suggested";
  fading->switch_to(nullptr, 0);

  police->place({10.0f, 0.0f, 20.0f}, quat_t::identity(), true);
  vec_t at;
  police->get_position(at);
  EXPECT_EQ(at, (vec_t{10.0f, 0.0f, 20.0f}));

  EXPECT_EQ(log_count("<hud> not built: set_message"), 1);
  EXPECT_EQ(log_count("<job_hud> not built: switch_to"), 1);
  for (entity_t* e : {hud_entity, gauge_entity, job_entity, police_entity})
    entity_free(e);
}

TEST(waiting_calls, each_object_logs_each_name_once) {
  host::log_clear();
  waiting_calls_t first("economy");
  waiting_calls_t second("economy");
  first.note("add_money");
  first.note("add_money");
  first.note("show_damage");
  second.note("add_money");
  EXPECT_EQ(log_count("<economy> not built: add_money"), 2) << "once per object";
  EXPECT_EQ(first.logged(), 2);
}

}  // namespace
