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

// Counts matching lines of any level, which is what the once-per-object check at the end relies
// on.
int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

// Null for an empty slot, and otherwise whatever neighbour_as finds for T on the slot's entity;
// the tests assert the result before they call it.
template <typename T>
T* slot_as(c_item_t* item) {
  return item ? neighbour_as<T>(static_cast<entity_t*>(item->object)) : nullptr;
}

class waiting_neighbours : public ::testing::Test {
 protected:
  // The map has to be open before the slots are read, since the controllers are reached through
  // the session's bridge. If a step fails, the test body is skipped.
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
}

TEST_F(waiting_neighbours, screens_and_emitters_keep_what_they_were_given) {
  // Made by the test and not by the session, so it is freed at the end of the test, before
  // TearDown checks that nothing is left.
  entity_t* gauge_entity = entity_create("ui.comp.gauge");
  auto* gauge = neighbour_as<gauge_services_t>(gauge_entity);
  ASSERT_NE(gauge, nullptr);

  // The return value is the previous one, so the second call reads back the 55 stored by the
  // first.
  EXPECT_FLOAT_EQ(gauge->set_value(55.0f), 0.0f);
  EXPECT_FLOAT_EQ(gauge->set_value(12.5f), 55.0f);

  entity_free(gauge_entity);
}

TEST(waiting_calls, each_object_logs_each_name_once) {
  // Lines of earlier tests may still be in the log and would spoil the count. No host is started,
  // as the class needs only the log.
  host::log_clear();
  waiting_calls_t first("economy");
  waiting_calls_t second("economy");
  first.note("add_money");
  first.note("add_money");
  first.note("show_damage");
  second.note("add_money");
  // Two lines, one from each object. A memory shared by the class name would give 1, and no memory
  // at all would give 3.
  EXPECT_EQ(log_count("<economy> not built: add_money"), 2) << "once per object";
  // Counts names and not calls: three notes, of which add_money came twice, make 2.
  EXPECT_EQ(first.logged(), 2);
}

}  // namespace
