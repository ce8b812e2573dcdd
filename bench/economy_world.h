// The large economy the economy benchmarks share: 100 cities with four traders each (every
// trader a dock, a route between every two docks), 40 cargos and 500 drivers, a third of them
// with preferred cities and half with preferred cargos; random numbers from a fixed generator.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "economy/economy_core.h"
#include "engine/engine_api.h"

namespace economy_bench {

// Stays at 128 or less: fill_world narrows city indices to int8_t for the drivers' preferences,
// and 0 to 99 fits.
constexpr int cities = 100;
constexpr int traders_per_city = 4;
constexpr int traders = cities * traders_per_city;
constexpr int cargos = 40;
constexpr int drivers = 500;

class bench_economy_t : public economy_t {
 public:
  bench_economy_t() { set_random(&next, &state_); }

 private:
  // A linear congruential step modulo 2^32. The top 24 bits divided by 2^24 are exact in a float,
  // so the result is at least 0 and stays below 1. With the fixed start in state_, every new
  // economy draws the same sequence.
  static float next(void* user) {
    auto* state = static_cast<uint32_t*>(user);
    *state = *state * 1664525u + 1013904223u;
    return static_cast<float>(*state >> 8) / 16777216.0f;
  }
  uint32_t state_ = 12345;
};

// Route point a..b (a < b): two edges and their running metres.
inline void build_routes(economy_t& e) {
  const uint32_t n = traders;
  // Offsets count from the start of a table image: 8 bytes, then n * n offsets of 4 bytes, so with
  // 400 points the first record is at 640008.
  const uint32_t first = 8 + 4 * n * n;
  const uint32_t record_bytes = 16;
  auto* offsets = static_cast<int32_t*>(eng::mem_sys_alloc(sizeof(int32_t) * n * n));
  const uint32_t pairs = n * (n - 1) / 2;
  auto* data = static_cast<uint8_t*>(eng::mem_sys_alloc(pairs * record_bytes));
  uint32_t k = 0;
  for (uint32_t a = 0; a < n; ++a)
    for (uint32_t b = 0; b < n; ++b) {
      if (b <= a) {
        // Zero marks a pair without a record; a route is stored only under its smaller point
        // first.
        offsets[a * n + b] = 0;
        continue;
      }
      // k counts the records written so far: pair 0, 1 gets 640008 and pair 0, 2 gets 640024. It
      // ends at pairs, 79,800, which fills data exactly.
      offsets[a * n + b] = static_cast<int32_t>(first + k * record_bytes);
      uint16_t words[8] = {2, 0, 0,     static_cast<uint16_t>(b), static_cast<uint16_t>(a),
                           0, 5, 0xFFFF};
      // The 32-bit length replaces the two zeros at words[1] and words[2]; memcpy is used because
      // that position need not be aligned for a uint32_t.
      const uint32_t length = (b - a) * 10;
      std::memcpy(&words[1], &length, 4);
      std::memcpy(data + k * record_bytes, words, sizeof words);
      ++k;
    }
  e.route_table.points = static_cast<uint16_t>(n);
  e.route_table.offsets = offsets;
  e.route_table.data = data;
  e.route_table.data_size = pairs * record_bytes;
}

// The cities, traders, cargos, drivers with their trucks and the route table.
inline void fill_world(bench_economy_t& w) {
  w.cities.allocate(cities);
  w.cities.count = cities;
  w.traders.allocate(traders);
  w.traders.count = traders;
  for (int c = 0; c < cities; ++c) {
    city_t& city = w.cities[c];
    std::snprintf(city.def_name, sizeof city.def_name, "city%03d", c);
    city.master = -1;
    for (int k = 0; k < traders_per_city; ++k) {
      const int t = c * traders_per_city + k;
      trader_t& trader = w.traders[t];
      std::snprintf(trader.name, sizeof trader.name, "trader%03d", t);
      trader.city = c;
      // Trader, dock and route point share one index.
      trader.dock = t;
      trader.first_job = -1;
      trader.produce_count = 3;
      // Steps of 5 keep the three cargos distinct: trader 1 produces 7, 12 and 17.
      for (int p = 0; p < 3; ++p) trader.produce[p] = (t * 7 + p * 5) % cargos;
      trader.accept_count = 5;
      for (int a = 0; a < 5; ++a) trader.accept[a] = (t * 11 + a * 3) % cargos;
      city.traders[city.trader_count++] = t;
    }
  }
  w.cargos.allocate(cargos + 1);
  w.cargos.count = cargos;
  for (int g = 0; g < cargos; ++g) w.cargos[g].income = 100;
  w.trucks.allocate(drivers);
  w.trucks.count = drivers;
  w.drivers.allocate(drivers);
  w.drivers.count = drivers;
  for (int d = 0; d < drivers; ++d) {
    driver_t& driver = w.drivers[d];
    std::snprintf(driver.name, sizeof driver.name, "driver%03d", d);
    // No company employs the driver yet.
    driver.owner = -1;
    driver.truck = d;
    for (int k = 0; k < 3; ++k) driver.pref_cities[k] = driver.pref_cargos[k] = -1;
    if (d % 3 == 0) {
      driver.pref_cities[0] = static_cast<int8_t>(d % cities);
      // Driver 3 prefers cities 3 and 21; for driver 0 both entries are city 0.
      driver.pref_cities[1] = static_cast<int8_t>((d * 7) % cities);
    }
    if (d % 2 == 0) driver.pref_cargos[0] = static_cast<int8_t>(d % cargos);
    w.trucks[d].rating = 50.0f;
    w.trucks[d].owner = d;
  }
  build_routes(w);
}

}  // namespace economy_bench
