// One step of the traffic with its lane lists full: roads around a 600 m square (six edges of 100 m
// a side, two lanes each way), the camera at its centre so that every car stays within the 500 m
// removal radius, and 40 or 127 cars placed straight into the lists past the spawn rules. Per car
// the step walks its list and moves it once along its edge's curve (smooth_curve); the spawn try
// of the step finds the free stack empty (127) or waits for its interval (40).
//
// The whole frame: the test kit's host plays a tavenor game session (seed 7) with the player's
// truck at the start and the camera on it; the traffic's spawn burst fills the lanes of the built
// segments with as many cars as the spawn rules let in, up to the count asked. One world frame is
// timed: the traffic's update inside the truck's pre-step, the physics with the bodies of the cars
// within 60 m, and the draw submissions to the recorder. The counter "cars" is the mean count in
// play: within the spawn rules' spacing tavenor's few built roads take fewer cars than asked (the
// refills between frames add cars as segments come into view), so these runs time a lighter
// traffic than the step's.
//
// The whole frame with a full traffic: the same on the generated large map (bench/large_session.h),
// whose six-carriageway motorway beside the start holds every car the traffic has: the spawn
// burst fills all 127 slots (the slot of a hired driver's truck stays free), refilled between
// timed frames when cars leave. Timed by the thread's processor time (a busy machine does not
// inflate it); the counters give the cars in play (least, mean) and the 99th percentile and worst
// frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/large_session.h"
#include "engine/engine_api.h"
#include "engine/math.h"
#include "frame/bridge.h"
#include "host/testkit/testkit.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"

namespace {

constexpr int sides = 4;
constexpr int edges_per_side = 6;
constexpr int edge_count = sides * edges_per_side;
constexpr float edge_length = 10000.0f;  // cm
constexpr float half_square = 30000.0f;

// The square as a ring of road edges; node i starts edge i.
class square_world_t final : public traffic_world_t {
 public:
  square_world_t() {
    for (int i = 0; i < edge_count; ++i) {
      const int side = i / edges_per_side, k = i % edges_per_side;
      const float t = -half_square + edge_length * static_cast<float>(k);
      const vec_t dirs[sides] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
      const vec_t corners[sides] = {{-half_square, 0, -half_square},
                                    {half_square, 0, -half_square},
                                    {half_square, 0, half_square},
                                    {-half_square, 0, half_square}};
      starts_[i] = corners[side] + dirs[side] * (t + half_square);
      directions_[i] = dirs[side];
    }
  }
  bool enabled() override { return true; }
  int32_t edge_kind(int32_t e) override { return e >= 0 && e < edge_count ? 1 : -1; }
  int32_t edge_node(int32_t e, int end) override { return end ? (e + 1) % edge_count : e; }
  int32_t node_other_edge(int32_t n, int32_t from) override {
    const int32_t before = (n + edge_count - 1) % edge_count;
    return from == n ? before : n;
  }
  bool is_city_road(int32_t) override { return false; }
  int32_t lane_count(int32_t, bool) override { return 2; }
  bool place_car(traffic_car_t& car, int32_t e, bool forward, float fraction, float speed,
                 float lane, int32_t) override {
    car.edge = e;
    car.forward = forward;
    car.speed = speed;
    car.lane = lane;
    car.distance = fraction * edge_length;
    car.rate = 1.0f / edge_length;
    return advance_car(car, 0.0f) == 0;
  }
  // Along the edge's curve; at its end the car starts the same edge again (the lists keep their
  // order and every car stays within the radius).
  int32_t advance_car(traffic_car_t& car, float dt) override {
    car.distance += car.speed * dt;
    if (car.distance > edge_length) car.distance -= edge_length;
    const vec_t a = starts_[car.edge];
    const vec_t d = directions_[car.edge] * (edge_length / 3.0f);
    const vec_t b = starts_[car.edge] + directions_[car.edge] * edge_length;
    vec_t point, tangent;
    const float t = car.distance * car.rate;
    smooth_curve(a, d, b, d, car.forward ? t : 1.0f - t, point, tangent);
    car.position = point;
    car.direction = tangent;
    return 0;
  }
  int32_t find_next_semaphore(traffic_car_t&) override { return -1; }
  void release_semaphore(int32_t) override {}
  int32_t speed_limit(const traffic_car_t&) override { return 10000; }
  void add_light_group(int32_t) override {}
  void remove_light_group(int32_t) override {}
  float random() override {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<float>(seed_ >> 8) / 16777216.0f;
  }
  bool police_spot(int32_t, const vec_t&, vec_t&, quat_t&, bool&) override { return false; }
  void spawn_police(const vec_t&, const quat_t&, bool) override {}
  void driver_left(int32_t) override {}
  void stop_crash_smoke() override {}

 private:
  vec_t starts_[edge_count];
  vec_t directions_[edge_count];
  uint32_t seed_ = 12345u;
};

void step(benchmark::State& state) {
  const auto cars = static_cast<int32_t>(state.range(0));
  square_world_t world;
  auto core = std::make_unique<traffic_core_t>(world);
  std::vector<ai_car_type_t> types(4);
  for (ai_car_type_t& t : types) {
    t.speed = 25;
    t.day_prob = t.night_prob = t.city_prob = t.outback_prob = 1.0f;
  }
  core->set_types(types.data(), static_cast<int32_t>(types.size()));
  core->register_road(100000, 0, false, -1);
  for (int32_t e = 1; e < edge_count; ++e) core->register_road(100000, e, false, -1);
  core->burst = false;
  // Spread over the edges, both directions and both lanes, at least 25 m apart in a list.
  for (int32_t i = 0; i < cars; ++i) {
    const int32_t slot = core->free_stack[--core->free_top];
    core->active[core->active_count++] = slot;
    const int32_t edge = i % edge_count;
    const bool forward = (i / edge_count) % 2 == 0;
    const int32_t lane = 1 + (i / (2 * edge_count)) % 2;
    const float fraction = 0.1f + 0.25f * static_cast<float>((i / (4 * edge_count)) % 4);
    world.place_car(core->cars[slot], edge, forward, fraction, 1500.0f, static_cast<float>(lane),
                    -1);
    core->insert_car(edge, 0, slot, lane, forward);
    core->cars[slot].speed = 1500.0f;
    core->cars[slot].target_speed = 1600.0f;
  }
  traffic_frame_t frame;
  frame.dt = 0.02f;
  frame.week_time = 8.0f * 3600.0f;
  for (auto _ : state) {
    frame.now += frame.dt;
    core->spawn_timer = 0.0f;
    core->update(frame);
  }
  if (core->active_count != cars) state.SkipWithError("cars left play during the run");
  state.counters["cars"] = static_cast<double>(core->active_count);
}

struct game_session_t {
  host::test_host h;
  traffic_core_t* core = nullptr;

  game_session_t() {
    if (h.start() == 0) return;
    h.seed(7);
    h.frame_time(0.02);
    h.keep_draw_records(2);  // the host's draw records of a long session: the last frames only
    if (eng::cmd_execute("map tavenor") != 1 || !current_bridge() || !current_bridge()->traffic)
      return;
    auto* traffic =
        dynamic_cast<traffic_e*>(static_cast<entity_t*>(current_bridge()->traffic->object));
    if (!traffic) return;
    h.run_frames(10);  // the segments around the start are built and their roads registered
    core = traffic->core();
  }
};

game_session_t& game_session() {
  static auto* s = new game_session_t;  // lives to the end: the host outlives the benchmarks
  return *s;
}

void frame(benchmark::State& state) {
  game_session_t& s = game_session();
  if (!s.core) {
    state.SkipWithError("no tavenor session with traffic");
    return;
  }
  const auto wanted = static_cast<int32_t>(state.range(0));
  auto fill = [&] {
    s.core->burst = true;
    for (int tries = 0; tries < 4 * traffic_slots && s.core->active_count < wanted; ++tries)
      s.core->spawn_car();
    s.core->burst = false;
  };
  fill();
  double cars = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    s.h.run_frames(1);
    cars += s.core->active_count;
    ++frames;
    if (s.core->active_count < wanted) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
    }
  }
  state.counters["cars"] = frames ? cars / static_cast<double>(frames) : 0.0;
}

void frame_full_traffic(benchmark::State& state) {
  static auto* h = new host::test_host;  // lives to the end: the host outlives the benchmarks
  static large_bench::game_t g;
  static bool ready = [] {
    if (!large_bench::start_host(*h, 7) || eng::cmd_execute("map large") != 1 || !g.find())
      return false;
    h->run_frames(200);  // past the truck's start-up hold; the segments around it are built
    return true;
  }();
  if (!ready) {
    state.SkipWithError("no session with traffic on the large map");
    return;
  }
  const int wanted = traffic_slots - 1;
  g.fill_traffic(wanted);
  std::vector<double> times;
  int least = traffic_slots, most = 0;
  double cars = 0.0;
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    h->run_frames(1);
    const double ms = large_bench::thread_cpu_ms() - cpu0;
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
    const int n = g.traffic->active_count;
    least = std::min(least, n);
    most = std::max(most, n);
    cars += n;
    if (n < wanted) g.fill_traffic(wanted);  // between timed frames
  }
  const large_bench::spread_t s = large_bench::spread(times);
  state.counters["cars_least"] = least;
  state.counters["cars_most"] = most;
  state.counters["cars"] = times.empty() ? 0.0 : cars / static_cast<double>(times.size());
  state.counters["median_ms"] = s.median;
  state.counters["p99_ms"] = s.p99;
  state.counters["worst_ms"] = s.worst;
}

}  // namespace

BENCHMARK(frame_full_traffic)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(step)->Arg(40)->Arg(127)->Unit(benchmark::kMicrosecond);
BENCHMARK(frame)->Arg(40)->Arg(127)->Unit(benchmark::kMicrosecond);
