// The vehicles' neighbours as a session offers them: the environment and the traffic controller
// register in their bridge slots and answer the truck's questions from a fresh session; a gauge
// keeps the value it was given.
#include <gtest/gtest.h>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "frame/bridge.h"
#include "frame/services/environment.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "frame/services/traffic.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace {

// Goes from a bridge slot to a service in two steps: the item's object is an entity, and
// neighbour_as looks for T on it. An empty slot gives null, so a controller that did not register
// fails an assertion instead of crashing the test.
template <typename T>
T* slot_as(c_item_t* item) {
  return item ? neighbour_as<T>(static_cast<entity_t*>(item->object)) : nullptr;
}

class vehicle_neighbours : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so the tests can use the
    // bridge without checking it.
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
    bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
  }
  void TearDown() override {
    // Asked while the host still runs; stop() then returns 0 only when no entity is left.
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "every entity was destroyed";
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
};

TEST_F(vehicle_neighbours, controllers_register_in_their_slots_and_answer_for_a_fresh_session) {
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

TEST_F(vehicle_neighbours, a_gauge_keeps_what_it_was_given) {
  entity_t* gauge_entity = entity_create("ui.comp.gauge");
  auto* gauge = neighbour_as<gauge_services_t>(gauge_entity);
  ASSERT_NE(gauge, nullptr);

  // set_value returns the value it replaces: 0 from a new gauge, then the 55 of the call before.
  EXPECT_FLOAT_EQ(gauge->set_value(55.0f), 0.0f);
  EXPECT_FLOAT_EQ(gauge->set_value(12.5f), 55.0f);

  // The test created this entity and must free it, or the stop in TearDown reports it as left
  // over.
  entity_free(gauge_entity);
}

}  // namespace
