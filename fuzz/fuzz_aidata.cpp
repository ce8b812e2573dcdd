// The map's AI data and route table as the economy reads them, then every route of the table
// walked from end to end and a driver stepped along each. Input: u32 (little-endian) length of
// the AI data, its bytes, then the route table's bytes.
#include "economy/economy_core.h"
#include "fuzz/support.h"
#include "road/game_ctrl/neighbour_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  fuzz::write_two_files(data, size, "/fz/map.aid", "/fz/map.rte");
  economy_t e;
  if (e.traders.allocate(8)) {
    e.traders.count = 8;
    for (int32_t t = 0; t < 8; ++t) e.traders[t].city = e.traders[t].dock = -1;
  }
  e.read_ai_data("/fz/map.mbd");
  if (e.drivers.allocate(1)) e.drivers.count = 1;
  uint32_t sum = 0;
  for (int32_t a = 0; a < e.route_table.points && a < 64; ++a)
    for (int32_t b = a + 1; b < e.route_table.points && b < 64; ++b) {
      route_t route;
      if (e.get_route(a, b, route) != 0) continue;
      for (uint16_t k = 0; k < route.count; ++k) sum += route.edges[k] + route.distances[k];
      driver_t& driver = e.drivers[0];
      for (bool backwards : {false, true}) {
        driver = driver_t{};
        if (route.count == 0) continue;
        e.set_driver_route(driver, route, backwards);
        route_step_t window[route_window_steps];
        for (int step = 0; step <= route.count; ++step) {
          e.fill_route_window(0, window);
          e.fill_route_lookahead(0, window);
          sum += static_cast<uint32_t>(e.driver_edge(0) + e.driver_next_edge(0));
          e.step_driver_route(0);
        }
      }
    }
  if (sum == 0xDEADBEEF) __builtin_trap();  // keeps the walk
  e.release_tables();
  fuzz::end_input();
  return 0;
}
