// Economy tests without a session: an economy_t with a scripted random source and recorded
// session hooks, over a host whose data tree holds only the files a test writes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace economy_test {

// Random numbers: the scripted values in order, then `rest` for ever (or a seeded generator
// when `seeded`).
struct script_random_t {
  std::vector<float> values;
  size_t next = 0;
  float rest = 0.0f;
  bool seeded = false;
  uint32_t state = 1;
  int drawn = 0;

  // Scripts the next values from now on.
  void set(std::vector<float> next_values) {
    values = std::move(next_values);
    next = 0;
  }

  static float draw(void* user) {
    auto* r = static_cast<script_random_t*>(user);
    ++r->drawn;
    if (r->next < r->values.size()) return r->values[r->next++];
    if (!r->seeded) return r->rest;
    r->state = r->state * 1664525u + 1013904223u;
    return static_cast<float>(r->state >> 8) / 16777216.0f;
  }
};

class test_economy_t : public economy_t {
 public:
  test_economy_t() { set_random(&script_random_t::draw, &random_source); }

  script_random_t random_source;
  std::vector<std::pair<std::string, bool>> messages;  // pager texts and their sound flags
  double time = 0.0;
  float dt = 0.02f;
  int32_t here = -1;
  std::vector<uint32_t> colour_table{0xFF102030u, 0xFF405060u, 0xFF708090u};
  // The session's answers and what the economy asked of it.
  bool has_truck = true;
  vec_t truck{};
  bool trailers_spawn = true;
  bool places_clear = true;  // whether a vehicle stands in no dock place
  std::vector<vec_t> places_checked;
  struct spawned_t {
    std::string make;
    int32_t dock, slot, job, mode;
    vec_t position, target;
  };
  std::vector<spawned_t> spawned;
  std::vector<c_item_t*> released;
  int cash_sounds = 0;
  std::vector<bool> game_over_shown;                 // to_notebook of each call
  std::vector<std::string> time_limit_views;         // "<hidden>" for a hidden view
  std::vector<vec_t> edge_starts;                    // by edge index
  std::vector<std::pair<int32_t, int32_t>> offered;  // edge, driver
  int headquarters_cleared = 0;
  // Distinct stand-in items for spawned trailers (never dereferenced).
  char trailer_items[64] = {};

 protected:
  double world_time() override { return time; }
  float frame_time() override { return dt; }
  void show_message(const char* text, bool sound) override { messages.emplace_back(text, sound); }
  int32_t player_city() override { return here; }
  const uint32_t* car_colours(int32_t& count) override {
    count = static_cast<int32_t>(colour_table.size());
    return colour_table.data();
  }
  bool truck_position(vec_t& out) override {
    out = truck;
    return has_truck;
  }
  c_item_t* spawn_job_trailer(const cargo_t& cargo, const vec_t& position, const quat_t&,
                              int32_t dock, int32_t slot, int32_t job, const vec_t& target,
                              int32_t mode) override {
    if (!trailers_spawn) return nullptr;
    spawned.push_back({cargo.trailer, dock, slot, job, mode, position, target});
    return reinterpret_cast<c_item_t*>(&trailer_items[spawned.size() % sizeof trailer_items]);
  }
  bool dock_place_clear(const vec_t& position, const quat_t&) override {
    places_checked.push_back(position);
    return places_clear;
  }
  void release_trailer(c_item_t* trailer) override { released.push_back(trailer); }
  void play_cash_sound() override { ++cash_sounds; }
  void show_game_over(bool to_notebook) override { game_over_shown.push_back(to_notebook); }
  void set_time_limit_view(const char* text) override {
    time_limit_views.emplace_back(text ? text : "<hidden>");
  }
  bool edge_start(int32_t edge, vec_t& out) override {
    if (edge < 0 || edge >= static_cast<int32_t>(edge_starts.size())) return false;
    out = edge_starts[static_cast<size_t>(edge)];
    return true;
  }
  void offer_driver_truck(int32_t edge, int32_t driver) override {
    offered.emplace_back(edge, driver);
  }
  void clear_headquarters() override { ++headquarters_cleared; }
};

// A host with an empty data tree that the test fills with write_data.
class bare_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    h.data_tree(h.tmp("bare"));
    ASSERT_TRUE(h.load());
    host::log_clear();
  }

  void write(const std::string& path, const std::string& text) { h.write_data(path, text); }
  // A definition file of one object with the given key lines.
  void write_def(const std::string& path, const std::string& object, const std::string& body) {
    write(path, object + " {\n" + body + "}\n");
  }

  static bool logged(const std::string& text) { return host::log_contains(text); }
  static int log_count(const std::string& text) {
    int n = 0;
    for (const host::log_line& line : host::log_lines())
      n += line.text.find(text) != std::string::npos;
    return n;
  }

  host::test_host h;
};

struct trader_spec_t {
  int city;
  std::vector<int32_t> produce;  // {-1}: "!all"
  std::vector<int32_t> accept;   // {-1}: "!all"
};

// Cities "c0", "c1", ... shown as "City0", ...; regular cargos "g0", ...; special cargos "s0", ...
inline void build_world(test_economy_t& e, int cities, int cargos, int specials,
                        const std::vector<trader_spec_t>& traders) {
  ASSERT_TRUE(e.cities.allocate(cities));
  e.cities.count = cities;
  for (int c = 0; c < cities; ++c) {
    std::snprintf(e.cities[c].def_name, 32, "c%d", c);
    std::snprintf(e.cities[c].name, 32, "City%d", c);
    e.cities[c].master = -1;
  }
  ASSERT_TRUE(e.cargos.allocate(cargos + 1));
  e.cargos.count = cargos;
  for (int g = 0; g < cargos; ++g) {
    std::snprintf(e.cargos[g].def_name, 32, "g%d", g);
    e.cargos[g].income = 100;
  }
  ASSERT_TRUE(e.specials.allocate(specials));
  e.specials.count = specials;
  for (int s = 0; s < specials; ++s) std::snprintf(e.specials[s].def_name, 32, "s%d", s);
  ASSERT_TRUE(e.traders.allocate(static_cast<int32_t>(traders.size())));
  e.traders.count = static_cast<int32_t>(traders.size());
  for (size_t t = 0; t < traders.size(); ++t) {
    trader_t& trader = e.traders[static_cast<int32_t>(t)];
    const trader_spec_t& spec = traders[t];
    std::snprintf(trader.name, 32, "t%zu", t);
    trader.city = spec.city;
    trader.dock = trader.first_job = -1;
    const auto fill = [](const std::vector<int32_t>& from, int32_t& count, int32_t* list) {
      if (from.size() == 1 && from[0] == -1) {
        count = -1;
        return;
      }
      count = static_cast<int32_t>(from.size());
      for (size_t i = 0; i < from.size(); ++i) list[i] = from[i];
    };
    fill(spec.produce, trader.produce_count, trader.produce);
    fill(spec.accept, trader.accept_count, trader.accept);
    city_t& city = e.cities[spec.city];
    city.traders[city.trader_count++] = static_cast<int32_t>(t);
  }
}

// Little-endian byte images for AI data and route tables written by tests.
struct bytes_t {
  std::string data;
  void i16(int32_t v) { raw(&v, 2); }
  void i32(int32_t v) { raw(&v, 4); }
  void f32(float v) { raw(&v, 4); }
  void zero(size_t n) { data.append(n, '\0'); }
  void raw(const void* p, size_t n) { data.append(static_cast<const char*>(p), n); }
};

// One AI-data record of 312 bytes: edge, place count, places at (x, 0, 0), target and trader.
inline void put_dock(bytes_t& out, int32_t edge, int32_t places, int32_t trader,
                     float target_x = 0.0f) {
  out.i32(edge);
  out.i32(places);
  out.zero(32);
  for (int i = 0; i < 8; ++i) {
    out.f32(i < places ? 100.0f * static_cast<float>(i + 1) : 0.0f);
    out.f32(0.0f);
    out.f32(0.0f);
  }
  for (int i = 0; i < 8; ++i) {
    out.f32(0.0f);
    out.f32(0.0f);
    out.f32(0.0f);
    out.f32(i < places ? 1.0f : 0.0f);
  }
  out.zero(32);
  out.f32(target_x);
  out.f32(0.0f);
  out.f32(0.0f);
  out.i32(trader);
}

// A route table over n points with the given routes (a < b): edge lists from b's edge to a's and
// their running metres.
struct route_spec_t {
  int a, b;
  std::vector<int> edges;
  std::vector<int> metres;
  int total;
};

inline std::string route_file(int n, const std::vector<route_spec_t>& routes) {
  std::vector<uint32_t> table(static_cast<size_t>(n * n), 0);
  bytes_t body;
  uint32_t at = 8 + 4 * static_cast<uint32_t>(n * n);
  for (const route_spec_t& r : routes) {
    table[static_cast<size_t>(r.a * n + r.b)] = at;
    body.i16(static_cast<int32_t>(r.edges.size()));
    body.i32(r.total);
    for (int e : r.edges) body.i16(e);
    for (int m : r.metres) body.i16(m);
    body.i16(0xFFFF);
    at += 4 * static_cast<uint32_t>(r.edges.size()) + 8;
  }
  bytes_t out;
  out.i16(1);
  out.i16(n);
  for (uint32_t v : table) out.raw(&v, 4);
  out.i16(0xFFFF);
  out.i16(0xFFFF);
  out.data += body.data;
  return out.data;
}

}  // namespace economy_test
