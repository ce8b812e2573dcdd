// Test programs of the module folders: bind the module's engine table against the engine stand-in
// before any test runs, so module code logs and allocates as it does inside a session, and fail
// every test whose module code reached an engine or model call without a real body.
#include <gtest/gtest.h>

#include "engine/engine_api.h"
#include "engine/host.h"
#include "shared/shared_init.h"
#include "testkit/loud_gaps.h"
#include "win32/win32.h"

namespace {

// The only tests that may reach unimplemented calls, each with its reason.
const std::vector<host::unimplemented_allowance> allowed_unimplemented_calls = {
    // Dealer points and hazard variants are rolled with sys_rand, which has no body in the host
    // yet (every roll is 0); the tests check what holds for any roll.
    {"map_items.dealer_points_are_numbered_alike_on_every_roll_and_prices_stay_in_range",
     "sys_rand"},
    {"map_items.hazards_show_their_variant_in_place_and_change_only_out_of_sight", "sys_rand"},
    // The city ambience picks its loop with sys_rand (no body yet: always the first loop).
    {"music_session.a_city_loop_plays_while_inside_a_city_and_stops_outside", "sys_rand"},
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  host::fail_tests_on_unimplemented_calls(allowed_unimplemented_calls);
  return RUN_ALL_TESTS();
}
