// A drive of 20 km across the generated large map (bench/large_session.h) with the camera on the
// truck: the test driver (game/tests/drive/) holds the keys of the highway truck, asking for
// 90 km/h (50 through junctions, less behind cars and in bends), from the start north past
// the motorway and through five cities of the core, while the segments stream in and out, the
// traffic refills and the economy runs. Every frame is timed (the whole world frame: physics,
// controllers, traffic, segment builds, draw submissions) by the processor time of the thread,
// which a busy machine does not inflate, and by the wall clock. The figures are the median, the
// 99th percentile and the worst frame, and what the worst frame did: render slots built, road
// collision sub-segments built, cars spawned, world-map rows streamed (the large tree mounts no
// world map, so none). Frames that built render slots are also timed apart, which gives the cost
// of a segment build. DRIVE_TRACE=N prints the truck every N frames, where it stands (how far left
// or right of its lane) and the car in its way; DRIVE_WATCH=A-B prints frames A to B one by one:
// the keys the driver pressed, the truck's velocity and turn rate, its holds and pedals, what its
// geometry would run into on short moves ahead, down, up and sideways (the geometry's name and the
// triangle hit), and every car within 40 m of it (where it stands from the truck, ahead and left,
// its speed, driver state and flags: 1 jammed, 2 braking, 4 body, 8 wreck); DRIVE_SEED=N plays
// the session on another seed of the host (58 without it) over the same map.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/large_session.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "physics/phys_query.h"
#include "road/game_ctrl/game_ctrl.h"

namespace {

constexpr float drive_length = 20.0f * 100000.0f;  // cm
constexpr float frame_dt = 0.02f;
constexpr double frame_budget_ms = 8.0;
constexpr double frame_goal_ms = 3.0;
constexpr size_t frames_max = 150000;  // 50 minutes of game time: the truck is stuck

struct frame_record_t {
  double cpu_ms, wall_ms;
  int builds;            // render slots that took another edge
  int collision_builds;  // road collision sub-segments that took another item
  int spawned;           // cars that came into play
  long faults;           // page faults the thread took
  long preempted;        // times another program took the processor
  double started;        // the monotonic clock at its start, in s (perf record -k CLOCK_MONOTONIC)
};

// Frames A to B of DRIVE_WATCH=A-B, none without it.
struct watch_t {
  size_t from = 1, to = 0;
  watch_t() {
    const char* text = std::getenv("DRIVE_WATCH");
    if (!text) return;
    char* end = nullptr;
    from = std::strtoul(text, &end, 10);
    to = end && *end == '-' ? std::strtoul(end + 1, nullptr, 10) : from;
  }
  bool on(size_t frame) const { return frame >= from && frame <= to; }
};

// One frame of the watch: the truck's motion and the cars near it, in the truck's frame.
void print_watch(size_t frame, const car_player_e& truck, const traffic_core_t& traffic) {
  const body_state_t* m = truck.motion();
  if (!m) return;
  const vec_t at = m->position;
  const vec_t forward = testdrive::ground_unit(quat_rotate(m->orientation, {0.0f, 0.0f, -1.0f}));
  const vec_t left{forward.z, 0.0f, -forward.x};
  const vec_t v = m->linear_velocity;
  std::printf(
      "watch %zu: truck at %.0f %.0f %.0f, %.2f m/s ahead, %.2f m/s left, %.2f up, turning "
      "%.1f deg/s\n",
      frame, at.x, at.y, at.z, vec_dot(v, forward) / 100.0f, vec_dot(v, left) / 100.0f,
      v.y / 100.0f, m->angular_velocity.y * 57.29578f);
  if (const physproc_t* proc = truck.physics())
    std::printf(
        "  %sbody flags %u, %d wheels on the ground, physics step %u, last piece %u at %.0f %.0f "
        "%.0f with %.0f %.0f %.0f cm/s for %.4f s\n",
        truck.is_ticket_hold() ? "ticket hold, " : "", truck.body ? truck.body->state_flags : 0u,
        truck.wheels_on_ground, proc->step_count(), truck.piece_step, truck.piece_position.x,
        truck.piece_position.y, truck.piece_position.z, truck.piece_velocity.x,
        truck.piece_velocity.y, truck.piece_velocity.z, truck.piece_dt);
  std::printf("  throttle %.2f, brake %.2f, hand brake %.2f%s, air %.0f, brake force %.0f\n",
              truck.throttle, truck.brake, truck.hand_brake,
              truck.parking_brake ? ", parking brake" : "", truck.air_pressure, truck.brake_force);
  // What the truck's geometry runs into on a few short moves from where it stands.
  if (physproc_t* proc = truck.physics(); proc && truck.geometry) {
    struct probe_t {
      const char* name;
      vec_t move;
    };
    const vec_t up{0.0f, 1.0f, 0.0f};
    for (const probe_t& probe :
         {probe_t{"ahead", forward * 50.0f}, probe_t{"down", up * -5.0f}, probe_t{"up", up * 5.0f},
          probe_t{"left", left * 20.0f}, probe_t{"right", left * -20.0f},
          probe_t{"ahead and down", forward * 40.0f - up * 3.0f}}) {
      const phys_pose_t from{at, m->orientation};
      const phys_pose_t to{at + probe.move, m->orientation};
      phys_pose_t reached{};
      const cd_hit_t* hit =
          phys_move_test(proc, from, to, truck.geometry, 10.0f, 5.0f, nullptr, &reached);
      if (!hit) continue;
      const cd_hit_t h = *hit;
      cd_primitive_t pri{};
      pri.id = h.hit_id;
      pri.flags = cd_pri_vertices;
      if (h.geo) h.geo->get_primitive(&pri, true);
      std::printf(
          "  %s: blocked after %.1f cm by %s (owner %d, primitive %u, mover part %u) at "
          "%.0f %.0f %.0f, normal %.2f %.2f %.2f\n",
          probe.name, std::sqrt(vec_len_sq(reached.position - at)), h.geo ? h.geo->name : "?",
          h.geo ? h.geo->owner_code() : 0, h.hit_id, h.mover_id, h.point.x, h.point.y, h.point.z,
          h.direction.x, h.direction.y, h.direction.z);
      if (h.geo && (pri.flags & cd_pri_vertices) && pri.vertex_count >= 3 &&
          pri.type == cd_pri_triangle) {
        const vec_t o = h.geo->position();
        for (int i = 0; i < 3; ++i)
          std::printf("    vertex %.0f %.0f %.0f\n", pri.vertices[i]->x + o.x,
                      pri.vertices[i]->y + o.y, pri.vertices[i]->z + o.z);
      }
    }
  }
  for (int32_t a = 0; a < traffic.active_count; ++a) {
    const int32_t slot = traffic.active[a];
    const traffic_car_t& car = traffic.cars[slot];
    const vec_t d = car.position - at;
    if (vec_len_sq(vec_t{d.x, 0.0f, d.z}) > 4000.0f * 4000.0f) continue;
    std::printf(
        "  car %d: %.2f m ahead, %.2f m left, %.2f up, %.1f km/h, heading %.0f deg from the "
        "truck's, state %d, flags %d, edge %d lane %.0f\n",
        slot, vec_dot(d, forward) / 100.0f, vec_dot(d, left) / 100.0f, d.y / 100.0f,
        car.speed * 0.036f,
        std::atan2(vec_dot(car.direction, left), vec_dot(car.direction, forward)) * 57.29578f,
        car.driver_state, car.flags, car.edge, car.lane);
  }
}

int changed(const std::vector<int32_t>& before, const std::vector<int32_t>& after) {
  int n = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) n += before[i] != after[i];
  return n;
}

void drive(benchmark::State& state) {
  for (auto _ : state) {
    host::test_host h;
    const char* seed_text = std::getenv("DRIVE_SEED");
    const uint32_t seed =
        seed_text ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 58;
    if (!large_bench::start_host(h, seed) || eng::cmd_execute("map large") != 1) {
      state.SkipWithError("no session on the large map");
      return;
    }
    large_bench::game_t g;
    if (!g.find()) {
      state.SkipWithError("no truck, controller or traffic");
      return;
    }
    h.frame_time(frame_dt);
    h.run_frames(1);
    const vec_t start = g.truck->motion()->position;
    auto* ctrl = dynamic_cast<game_ctrl_e*>(g.ctrl);
    if (!ctrl) {
      state.SkipWithError("no game controller");
      return;
    }
    const testdrive::path_t path =
        testdrive::lane_path_ahead(ctrl->map, start, {0.0f, 0.0f, -1.0f}, drive_length + 50000.0f,
                                   testdrive::outer_lane(*ctrl));
    if (path.length() < drive_length) {
      state.SkipWithError("the road north is shorter than the drive");
      return;
    }
    const watch_t watch;
    const unsigned long trace =
        std::getenv("DRIVE_TRACE") ? std::strtoul(std::getenv("DRIVE_TRACE"), nullptr, 10) : 0;
    testdrive::leg_t leg;
    leg.cruise = 90.0f / 3.6f;
    leg.stop_at_end = false;
    testdrive::driver_t driver(path, leg);
    testdrive::player_t player(h, g.truck, frame_dt);
    std::vector<int32_t> slots(static_cast<size_t>(g.ctrl->visual_slot_count));
    std::vector<frame_record_t> frames;
    float worst_off_lane = 0.0f;
    double speed_sum = 0.0;
    int cars_sum = 0;
    while (driver.along() < drive_length && frames.size() < frames_max) {
      const testdrive::truck_view_t view = player.view();
      const testdrive::controls_t keys =
          driver.step(view, frame_dt, testdrive::traffic_obstacles(*g.traffic));
      player.keyboard.apply(keys, leg.analog);
      if (watch.on(frames.size() + 1))
        std::printf("keys %zu: forward %.1f, backward %.1f, left %.1f, right %.1f, gear %d%s\n",
                    frames.size() + 1, keys.forward, keys.backward, keys.left, keys.right,
                    view.gear, driver.manoeuvring() ? ", manoeuvring" : "");
      for (int i = 0; i < g.ctrl->visual_slot_count; ++i) slots[i] = g.ctrl->visual_slots[i].item;
      const std::vector<int32_t> collision = g.collision_keys();
      const int cars = g.traffic->active_count;
      const large_bench::thread_events_t events0 = large_bench::thread_events();
      const double started = large_bench::monotonic_s();
      const double cpu0 = large_bench::thread_cpu_ms();
      const auto t0 = large_bench::clock_t_::now();
      player.run(1);
      const double wall = large_bench::ms_since(t0), cpu = large_bench::thread_cpu_ms() - cpu0;
      const large_bench::thread_events_t events = large_bench::thread_events();
      int builds = 0;
      for (int i = 0; i < g.ctrl->visual_slot_count; ++i)
        builds += g.ctrl->visual_slots[i].item != slots[i];
      frames.push_back({cpu, wall, builds, changed(collision, g.collision_keys()),
                        std::max(0, g.traffic->active_count - cars), events.faults - events0.faults,
                        events.preempted - events0.preempted, started});
      if (frames.size() > 1000) worst_off_lane = std::max(worst_off_lane, driver.off_path());
      speed_sum += g.truck->speed_ms * 3.6;
      cars_sum += g.traffic->active_count;
      if (watch.on(frames.size())) print_watch(frames.size(), *g.truck, *g.traffic);
      if (trace && frames.size() % trace == 0) {
        // The car in the way points into the list: it must outlive the line printed.
        const std::vector<testdrive::obstacle_t> obstacles =
            testdrive::traffic_obstacles(*g.traffic);
        const testdrive::obstacle_t* blocker = nullptr;
        const float clear = driver.clear_ahead(obstacles, &blocker);
        const vec_t at = g.truck->motion()->position;
        const vec_t heading = driver.path().heading_at(driver.along());
        const float left = vec_dot(testdrive::ground(at) - driver.path().at(driver.along()),
                                   vec_t{heading.z, 0.0f, -heading.x});
        std::printf(
            "frame %zu: %.2f km along, %.0f km/h, %.2f m %s of the lane, %d cars, %.3f ms; "
            "at %.0f %.0f",
            frames.size(), driver.along() / 100000.0f, g.truck->speed_ms * 3.6f,
            std::fabs(left) / 100.0f, left > 0.0f ? "left" : "right", g.traffic->active_count, cpu,
            at.x, at.z);
        if (blocker)
          std::printf("; the car in its way %.1f m ahead at %.0f %.0f, %.0f km/h", clear / 100.0f,
                      blocker->position.x, blocker->position.z, blocker->speed * 0.036f);
        std::printf("\n");
      }
    }
    if (frames.size() >= frames_max) state.SkipWithError("the truck did not finish the drive");
    std::vector<double> all, wall, building, plain;
    int over_budget = 0, over_goal = 0, builds = 0, collision_builds = 0;
    long faults = 0;
    int faulting = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const frame_record_t& f = frames[i];
      if (f.cpu_ms > frame_goal_ms) {
        ++over_goal;
        std::printf(
            "frame %zu took %.3f ms (wall %.3f ms): %d segment builds, %d collision "
            "sub-segments, %d cars spawned, %ld page faults, %ld times off the processor; "
            "started at %.6f s\n",
            i, f.cpu_ms, f.wall_ms, f.builds, f.collision_builds, f.spawned, f.faults, f.preempted,
            f.started);
      }
      all.push_back(f.cpu_ms);
      wall.push_back(f.wall_ms);
      (f.builds ? building : plain).push_back(f.cpu_ms);
      over_budget += f.cpu_ms > frame_budget_ms;
      builds += f.builds;
      collision_builds += f.collision_builds;
      faults += f.faults;
      faulting += f.faults > 0;
    }
    const large_bench::spread_t s = large_bench::spread(all);
    const large_bench::spread_t w = large_bench::spread(wall);
    const large_bench::spread_t b = large_bench::spread(building);
    const large_bench::spread_t p = large_bench::spread(plain);
    const frame_record_t& worst = frames[s.worst_at];
    const double n = static_cast<double>(frames.size());
    std::printf(
        "drive: %.1f km in %zu frames (%.0f s of game time) at %.1f km/h on average, the truck at "
        "most %.2f m off its lane, %.1f cars in play on average\n"
        "  frame (thread time): median %.3f ms, 99th percentile %.3f ms, worst %.3f ms (frame %zu: "
        "%d segment builds, %d collision sub-segments, %d cars spawned, 0 world-map rows); %d "
        "frames above %.0f ms, %d above %.0f ms\n"
        "  frame (wall clock, busy machine): median %.3f ms, 99th percentile %.3f ms, worst %.3f "
        "ms\n"
        "  frames with segment builds: %zu (%d builds), median %.3f ms, worst %.3f ms; frames "
        "without: median %.3f ms, worst %.3f ms; %d collision sub-segments built\n",
        driver.along() / 100000.0f, frames.size(), n * frame_dt, speed_sum / n,
        worst_off_lane / 100.0f, cars_sum / n, s.median, s.p99, s.worst, s.worst_at, worst.builds,
        worst.collision_builds, worst.spawned, over_budget, frame_budget_ms, over_goal,
        frame_goal_ms, w.median, w.p99, w.worst, building.size(), builds, b.median, b.worst,
        p.median, p.worst, collision_builds);
    std::printf("  page faults during the drive: %ld in %d frames\n", faults, faulting);
    state.SetIterationTime(s.mean * n / 1000.0);
    state.counters["frames"] = n;
    state.counters["median_ms"] = s.median;
    state.counters["p99_ms"] = s.p99;
    state.counters["worst_ms"] = s.worst;
    state.counters["worst_builds"] = worst.builds;
    state.counters["worst_collision"] = worst.collision_builds;
    state.counters["worst_spawned"] = worst.spawned;
    state.counters["over_8ms"] = over_budget;
    state.counters["over_3ms"] = over_goal;
    state.counters["builds"] = builds;
    state.counters["km_h"] = speed_sum / n;
    state.counters["peak_rss_mb"] = large_bench::peak_rss_mb();
    h.stop();
  }
}

}  // namespace

BENCHMARK(drive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
