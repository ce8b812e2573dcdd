// Hired drivers: picking a driver's jobs from the job table by his preferred cities and cargos,
// planning his next four jobs, starting them, and driving them one driver per frame.
#include "economy/economy_core.h"
#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"

namespace {

constexpr float loading_pause = 22.5f;             // s
constexpr float traffic_offer_sq = 4899999744.0f;  // (700 m)^2 in cm^2, as a float

// The test for value >= 0 matters because -1 marks an empty entry: without it, an unknown city or
// cargo of -1 would match any list that is not full.
bool holds(const int8_t (&list)[3], int32_t value) {
  return value >= 0 && (list[0] == value || list[1] == value || list[2] == value);
}

bool any_set(const int8_t (&list)[3]) { return list[0] != -1 || list[1] != -1 || list[2] != -1; }

}  // namespace

// Each driver begins in his first set preferred city, or in a random one when he has none. Slot 0
// has to be picked before the other two calls: the start reads its length and route, and the
// planning chains the later slots from its destination.
void economy_t::assign_initial_driver_jobs() {
  for (int32_t i = 0; i < drivers.count; ++i) {
    driver_t& driver = drivers[i];
    int32_t city = -1;
    for (int8_t preferred : driver.pref_cities)
      if (city == -1 && preferred != -1) city = preferred;
    if (city == -1) city = econ_pick(random(), cities.count);
    // econ_pick answers 0 even for an empty city table, so the index is checked before it is kept.
    driver.last_city = cities.valid(city) ? city : -1;
    pick_driver_job(city, &driver, 0);
    start_driver_job(&driver);
    plan_driver_route(&driver);
  }
}

// Each job is picked in the city where the one before it ends, so the slots must be filled in
// ascending order. When a destination is -1, the next slot keeps what it held.
void economy_t::plan_driver_route(driver_t* driver) {
  for (int32_t k = 0; k < driver_job_slots - 1; ++k) {
    const int32_t city = get_job_destination_city(driver->jobs[k]);
    if (city != -1) pick_driver_job(city, driver, k + 1);
  }
}

// Choices fall through in this order: a job to a preferred city with a preferred cargo, another
// job to a preferred city, a job with a preferred cargo, then the first job of a drawn producer.
// The slot becomes -1 when nothing is found.
void economy_t::pick_driver_job(int32_t city, driver_t* driver, int32_t slot) {
  if (!driver || slot < 0 || slot >= driver_job_slots) return;
  int32_t& result = driver->jobs[slot];
  // Seeding from the name on each call makes the draw repeatable: the same driver, city and job
  // table lead to the same pick, independent of the economy's own random source.
  randomizer_t rng(v_strhash(driver->name));

  // The city's producing traders in table order. The job table is sorted by source trader, so
  // their jobs, trader after trader, are the jobs that start in the city in table order.
  int32_t producers[256];
  int32_t producer_count = 0;
  for (int32_t t = 0; t < traders.count && producer_count < 256; ++t)
    if (traders[t].city == city && city >= 0 && traders[t].produce_count > 0)
      producers[producer_count++] = t;
  if (producer_count == 0) {
    eng::error("City %s has no productive trader.",
               cities.valid(city) ? cities[city].def_name : "?");
    result = -1;
    return;
  }
  // Calls fn(job index) for the jobs of trader t; stops when fn answers true.
  const auto jobs_of = [this](int32_t t, auto&& fn) {
    const int32_t first = traders[t].first_job;
    if (first < 0) return false;
    // A trader's jobs are one contiguous run, so the first record with another source ends it. The
    // bound at jobs.count keeps the spare job out.
    for (int32_t i = first; i < jobs.count && jobs[i].source == t; ++i)
      if (fn(i)) return true;
    return false;
  };

  // This pass answers false throughout so that it sees the whole list: the last job matching both
  // preferences wins, and listed counts the candidates for the draw below.
  if (any_set(driver->pref_cities)) {
    int32_t last_matching = -1, listed = 0;
    for (int32_t p = 0; p < producer_count; ++p)
      jobs_of(producers[p], [&](int32_t i) {
        if (!holds(driver->pref_cities, get_job_destination_city(i))) return false;
        ++listed;
        if (holds(driver->pref_cargos, jobs[i].cargo)) last_matching = i;
        return false;
      });
    if (last_matching == -1 && listed > 0) {
      const int32_t wanted = econ_pick(rng.rand(), listed);
      int32_t seen = 0;
      // The second pass repeats the same filter in the same order, so the drawn number meets the
      // same job that was counted before.
      for (int32_t p = 0; p < producer_count && last_matching == -1; ++p)
        jobs_of(producers[p], [&](int32_t i) {
          if (!holds(driver->pref_cities, get_job_destination_city(i))) return false;
          if (seen++ == wanted) last_matching = i;
          return last_matching != -1;
        });
    }
    if (last_matching != -1) {
      result = last_matching;
      return;
    }
  }
  if (any_set(driver->pref_cargos)) {
    int32_t found = -1;
    for (int32_t p = 0; p < producer_count && found == -1; ++p)
      jobs_of(producers[p], [&](int32_t i) {
        if (holds(driver->pref_cargos, jobs[i].cargo)) found = i;
        return found != -1;
      });
    if (found != -1) {
      result = found;
      return;
    }
  }
  // The drawn producer may have no jobs at all; then the callback does not run and the slot stays
  // -1.
  const int32_t t = producers[econ_pick(rng.rand(), producer_count)];
  result = -1;
  jobs_of(t, [&](int32_t i) {
    result = i;
    return true;
  });
}

void economy_t::start_driver_job(driver_t* driver) {
  driver->progress = 0.0f;
  driver->state &= static_cast<uint8_t>(~driver_in_traffic);
  if (driver->flags & driver_own) return;
  // Written as a negated comparison, the test also catches a rating that is not a number, and it
  // keeps zero out of the division below.
  if (!trucks.valid(driver->truck) || !(trucks[driver->truck].rating > 0.0f)) {
    driver->travel_time = 0.0f;
    return;
  }
  driver->flags |= driver_loading;
  const int32_t job = driver->jobs[0];
  const bool known = job >= 0 && job <= jobs.count && jobs.data;
  const float length = known ? jobs[job].length : 0.0f;
  // The factor turns centimetres into miles and the rating acts as miles per hour. A length of
  // 1609344 cm is 10 miles; at a rating of 50 that gives 10 / 50 x 3600 = 720 seconds.
  driver->travel_time = length * 6.213711e-6f / trucks[driver->truck].rating * 3600.0f;
  driver->stamp = world_time();
  route_t route;
  bool backwards = false;
  // A job without a route still runs on time alone; only the position updates are left out.
  if (known && get_job_route(job, route, backwards))
    set_driver_route(*driver, route, backwards);
  else
    driver->state &= static_cast<uint8_t>(~driver_has_route);
}

void economy_t::update_next_driver() {
  if (drivers.count <= 0) return;
  if (driver_rr < 0 || driver_rr >= drivers.count) driver_rr = 0;
  driver_t& d = drivers[driver_rr];
  // The turn moves on before the early return, so a driver who is skipped cannot hold up the
  // others.
  driver_rr = (driver_rr + 1) % drivers.count;
  if ((d.state & driver_in_traffic) || (d.flags & driver_own)) return;
  const double now = world_time();
  const auto dt = static_cast<float>(now - d.stamp);
  if (d.flags & driver_loading) {
    // While loading, progress counts seconds; afterwards it is the covered fraction of the trip.
    // That is why it is set back to 0 when the pause ends.
    d.progress += dt;
    if (d.progress > loading_pause) {
      d.progress = 0.0f;
      d.flags &= ~driver_loading;
    }
  } else if (!trucks.valid(d.truck) || !(trucks[d.truck].rating > 0.0f)) {
    // Without a truck to drive the driver waits.
  } else if (!job_has_cargo(d.jobs[0])) {
    // No job could be picked for him: each of his turns tries his last destination first, then
    // a city with a producing trader.
    const auto produces = [this](int32_t c) {
      for (int32_t t = 0; t < traders.count; ++t)
        if (traders[t].city == c && c >= 0 && traders[t].produce_count > 0) return true;
      return false;
    };
    if (cities.valid(d.last_city) && produces(d.last_city)) pick_driver_job(d.last_city, &d, 0);
    if (!job_has_cargo(d.jobs[0])) {
      int32_t producing[256];
      int32_t count = 0;
      for (int32_t c = 0; c < cities.count && count < 256; ++c)
        if (produces(c)) producing[count++] = c;
      if (count > 0) pick_driver_job(producing[econ_pick(random(), count)], &d, 0);
    }
    if (job_has_cargo(d.jobs[0])) {
      plan_driver_route(&d);
      // This branch also keeps a zero travel time out of the division below. The damage shrinks
      // with prestige: at 0 it reaches up to 0.2, at 50 up to 0.1.
      start_driver_job(&d);
    }
  } else if (!(d.travel_time > 0.0f)) {
    // A job of no length is done at once.
    complete_delivery(&d, random() * static_cast<float>(100 - d.prestige) * 0.002f, true);
  } else {
    // With a travel time of 720, progress 0.5 and 36 seconds since his last turn, this gives (360
    // + 36) / 720 = 0.55.
    d.progress = (d.travel_time * d.progress + dt) / d.travel_time;
    if (d.progress >= 1.0f)
      complete_delivery(&d, random() * static_cast<float>(100 - d.prestige) * 0.002f, true);
    else if (d.state & driver_has_route)
      update_driver_position(&d);
  }
  // Waiting turns refresh the stamp too, so time spent without a truck or a job is not credited to
  // the next trip.
  d.stamp = now;
}

void economy_t::update_driver_position(driver_t* driver) {
  if (!driver || !(driver->state & driver_has_route) || !driver->route_edge_list ||
      !driver->route_distances || driver->route_edges == 0)
    return;
  driver_t& d = *driver;
  const auto length = static_cast<float>(d.route_length);
  const float covered = length * d.progress;
  const bool backwards = d.route_flags & route_backwards;
  // The edge fields persist between calls, and one call may pass several edges. Going forwards
  // from the start with distances 100, 250 and 400 and 200 covered, the loop takes edges 0 and 1
  // and stops at 250, leaving edge 1 current.
  while (d.edge_distance < covered && d.next_edge < d.route_edges) {
    const uint16_t i = d.next_edge;
    d.current_edge = i;
    if (backwards) {
      d.edge_distance = length - static_cast<float>(d.route_distances[i]);
      d.next_edge = static_cast<uint16_t>(i - 1);  // past the first edge: out of range
    } else {
      d.edge_distance = static_cast<float>(d.route_distances[i]);
      d.next_edge = static_cast<uint16_t>(i + 1);
    }
  }
  if (d.current_edge >= d.route_edges) return;
  const int32_t edge = d.route_edge_list[d.current_edge];
  vec_t start{}, truck{};
  if (!edge_start(edge, start) || !truck_position(truck)) return;
  const float dx = start.x - truck.x, dy = start.y - truck.y, dz = start.z - truck.z;
  // The traffic gets a table index, so the record must be the table's own entry; a driver_t held
  // elsewhere is not offered.
  const auto index = static_cast<int32_t>(driver - drivers.data);
  if (dx * dx + dy * dy + dz * dz < traffic_offer_sq && drivers.valid(index) &&
      &drivers[index] == driver)
    offer_driver_truck(edge, index);
}
