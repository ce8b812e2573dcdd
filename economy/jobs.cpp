// Job generation over the traders of every city, the special job of the spare entry, the timed
// special cargo offers, and the payment of a job.
#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "economy/def_files.h"
#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/frame.h"

namespace {
constexpr eng::log_t logger{"economy"};

constexpr int job_tries = 5;
// Sets the size of the job table: 10 cities give room for 200 jobs, plus the spare entry that
// generate_jobs allocates on top.
constexpr int jobs_per_city = 20;
constexpr float week_seconds = 604800.0f;
constexpr int max_redraws = 64;  // draws of a city before an offer gives up

bool list_holds(const int32_t* list, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == value) return true;
  return false;
}

// The key of a job for the uniqueness test: cargo, source city and destination city.
uint64_t job_key(int32_t cargo, int32_t source_city, int32_t destination_city) {
  // Each city gets 20 bits and the cargo the bits above them, so cargo 3 from city 5 to city 7 is
  // 3 << 40 | 5 << 20 | 7. The mask also keeps a city of -1 from spilling its sign bits into the
  // neighbouring fields.
  constexpr uint64_t mask = 0xFFFFF;
  return (uint64_t{static_cast<uint32_t>(cargo)} << 40) |
         ((uint64_t{static_cast<uint32_t>(source_city)} & mask) << 20) |
         (uint64_t{static_cast<uint32_t>(destination_city)} & mask);
}

}  // namespace

// Writes to out without a bound, so the caller must give room for every trader listed in the other
// cities. With -1 as excluded no city is left out.
int32_t economy_t::find_accepting_traders(int32_t* out, int32_t cargo, int32_t excluded) const {
  int32_t n = 0;
  for (int32_t c = 0; c < cities.count; ++c) {
    if (c == excluded) continue;
    const city_t& city = cities[c];
    for (int32_t k = 0; k < city.trader_count; ++k) {
      const int32_t t = city.traders[k];
      if (!traders.valid(t)) continue;
      const trader_t& trader = traders[t];
      if (trader.accept_count > 0 && list_holds(trader.accept, trader.accept_count, cargo))
        out[n++] = t;
    }
  }
  return n;
}

int32_t economy_t::get_job_source_city(int32_t job) const {
  // An index equal to jobs.count is let through on purpose: it is the spare entry that holds the
  // special job.
  if (job < 0 || job > jobs.count || !jobs.data) return -1;
  const int32_t t = jobs[job].source;
  return traders.valid(t) ? traders[t].city : -1;
}

int32_t economy_t::get_job_destination_city(int32_t job) const {
  if (job < 0 || job > jobs.count || !jobs.data) return -1;
  const int32_t t = jobs[job].destination;
  return traders.valid(t) ? traders[t].city : -1;
}

// Compares cities rather than traders, so two jobs between different traders of the same two
// cities still clash. The job skips itself by address, so it must be passed as a pointer into the
// table, not as a copy. The spare entry lies past the loop and is not compared.
bool economy_t::is_job_unique(const job_t* job) const {
  const auto city_of = [this](int32_t t) { return traders.valid(t) ? traders[t].city : -1; };
  const int32_t source = city_of(job->source), destination = city_of(job->destination);
  for (int32_t i = 0; i < jobs.count; ++i) {
    const job_t& other = jobs[i];
    if (&other == job) continue;
    if (other.cargo == job->cargo && city_of(other.source) == source &&
        city_of(other.destination) == destination)
      return false;
  }
  return true;
}

int32_t economy_t::generate_jobs() {
  const int32_t capacity = jobs_per_city * cities.count;
  // Cleared before the allocation, so that when it fails no trader keeps an index into the old
  // jobs.
  for (int32_t t = 0; t < traders.count; ++t) traders[t].first_job = -1;
  if (!jobs.allocate(capacity + 1)) return 0;

  // The traders that accept each cargo, in the order find_accepting_traders visits them, with
  // their cities: the same answers without walking every accept list for every try.
  std::vector<std::vector<int32_t>> accepting(static_cast<size_t>(cargos.count));
  for (int32_t c = 0; c < cities.count; ++c) {
    const city_t& city = cities[c];
    for (int32_t k = 0; k < city.trader_count; ++k) {
      const int32_t t = city.traders[k];
      if (!traders.valid(t) || traders[t].accept_count <= 0) continue;
      const trader_t& trader = traders[t];
      for (int32_t a = 0; a < trader.accept_count; ++a) {
        const int32_t cargo = trader.accept[a];
        if (cargo < 0 || cargo >= cargos.count) continue;
        if (list_holds(trader.accept, a, cargo)) continue;  // listed twice: counted once
        accepting[static_cast<size_t>(cargo)].push_back(t);
      }
    }
  }
  std::vector<int32_t> list;
  std::unordered_set<uint64_t> made;
  made.reserve(static_cast<size_t>(capacity));

  for (int32_t c = 0; c < cities.count; ++c) {
    const city_t& city = cities[c];
    for (int32_t k = 0; k < city.trader_count; ++k) {
      const int32_t t = city.traders[k];
      if (!traders.valid(t)) continue;
      const trader_t& trader = traders[t];
      const int32_t produced = trader.produce_count;
      if (produced <= 0) continue;
      for (int32_t attempt = 0; attempt < job_tries && jobs.count < capacity; ++attempt) {
        // The attempt number shifts the draw and the modulo wraps it: with 4 products, a random
        // value of 0.5 and attempt 3, the index is (2 + 3) % 4 = 1. A rounded draw can itself
        // equal the product count, which the modulo also brings back into range.
        const int32_t cargo =
            trader.produce[(econ_round(random() * static_cast<float>(produced)) + attempt) %
                           produced];
        if (cargo < 0 || cargo >= cargos.count) continue;
        list.clear();
        // Traders in the source's own city are dropped, so a generated job leads to another city.
        for (int32_t other : accepting[static_cast<size_t>(cargo)])
          if (traders[other].city != c) list.push_back(other);
        const auto v = static_cast<int32_t>(list.size());
        if (v == 0) continue;
        // Set as soon as some other city accepts the cargo, even if the job below turns out to be
        // a duplicate.
        cargos[cargo].flags |= cargo_accepted;
        const float r1 = random(), r2 = random();
        // The sum of two rounded draws can go past the list, so it is wrapped: v = 4 with draws of
        // 0.5 and 0.75 gives (2 + 3) % 4 = 1.
        const int32_t pick =
            (econ_round(r1 * static_cast<float>(v)) + econ_round(r2 * static_cast<float>(v))) % v;
        job_t& job = jobs[jobs.count];
        job = job_t{cargo, t, list[static_cast<size_t>(pick)], 0.0f, 0};
        // The job is already written at jobs.count, but it counts only if its key is new. After a
        // duplicate the next try overwrites the same entry.
        if (made.insert(job_key(cargo, c, traders[job.destination].city)).second) ++jobs.count;
      }
    }
  }

  for (int32_t i = 0; i < jobs.count; ++i) {
    route_t route;
    bool backwards = false;
    if (get_job_route(i, route, backwards)) {
      jobs[i].length = static_cast<float>(route.length) * 100.0f;
    } else {
      eng::error("Unknown job route!");
      // Without a route the job gets a made-up length in centimetres: a random value of 0.5 gives
      // 150000, or 1.5 km.
      jobs[i].length = (random() + 1.0f) * 1000.0f * 100.0f;
    }
  }
  // A cargo of -1 marks the spare entry as free; create_special_job refuses to run unless it finds
  // this.
  jobs[jobs.count] = job_t{-1, 0, 0, 0.0f, 0};
  // Groups the jobs by source trader so that first_job can point at the start of each trader's
  // run. The spare entry is outside the sorted range and must stay last. Job indices change here,
  // so none taken earlier may be kept.
  std::stable_sort(jobs.data, jobs.data + jobs.count,
                   [](const job_t& a, const job_t& b) { return a.source < b.source; });
  for (int32_t i = 0; i < jobs.count; ++i) {
    trader_t& source = traders[jobs[i].source];
    if (source.first_job == -1) source.first_job = i;
  }
  return jobs.count;
}

bool economy_t::create_special_job(int32_t source, int32_t goal_city) {
  if (!jobs.data || !cargos.data) return false;
  job_t& spare = jobs[jobs.count];
  if (spare.cargo != -1 || specials.count == 0) return false;
  if (!traders.valid(source)) {
    logger.error("a special job from trader %d, which does not exist", source);
    return false;
  }
  const int32_t s = econ_pick(random(), specials.count);
  // The special cargo is copied into the entry just past the regular cargos, so the job can refer
  // to it by index cargos.count like any other cargo.
  cargos[cargos.count] = specials[s];
  spare = job_t{cargos.count, source, -1, 0.0f, 0};
  for (int32_t t = 0; t < traders.count && spare.destination < 0; ++t) {
    const trader_t& trader = traders[t];
    // Without a goal city the destination is the first other trader that accepts this special
    // cargo. With one, it is the first trader found in that city, and its accept list is not
    // consulted.
    if (goal_city == -1) {
      if (t != source && trader.accept_count > 0 &&
          list_holds(trader.accept, trader.accept_count, special_cargo_base + s))
        spare.destination = t;
    } else if (trader.city == goal_city) {
      spare.destination = t;
    }
  }
  if (spare.destination < 0) {
    // Puts the entry back to free, so a later offer can use it.
    spare.cargo = -1;
    spare.destination = 0;
    return false;
  }
  route_t route;
  bool backwards = false;
  if (get_job_route(jobs.count, route, backwards)) {
    spare.length = static_cast<float>(route.length) * 100.0f;
  } else {
    eng::error("Unknown job route!");
    spare.length = (random() + 1.0f) * 1000.0f * 100.0f;
  }
  return true;
}

void economy_t::update_special_offer(float clock) {
  if (!jobs.data) return;
  job_t& spare = jobs[jobs.count];
  if (special_offer_active) {
    // Each reminder comes halfway through the time left. An offer made at 1000 that expires at
    // 9000 is repeated at 5000, 7000 and 8000, and then no more.
    if (offer_reminders < 3 && clock >= offer_reminder_at) {
      show_message(offer_text, true);
      ++offer_reminders;
      offer_reminder_at = clock + (offer_expiry - clock) * 0.5f;
    }
    if (clock >= offer_expiry) {
      // A taken job outlives its offer: the entry stays occupied and the offer active, so no new
      // offer starts meanwhile.
      if (spare.flags & job_taken) return;
      spare.cargo = -1;
      special_offer_active = false;
      show_message("@@ui_special_cargo_offer_expired@@", true);
    }
    return;
  }
  offer_timer -= frame_time();
  if (offer_timer > 0.0f) return;
  // Rearmed before the checks below, so a failed attempt also waits a full interval, around 300
  // seconds: a random value of 0.25 gives 240.
  offer_timer = 300.0f + (random() - 0.5f) * 240.0f;
  if (spare.cargo != -1) return;
  offer_expiry = clock + (random() - 0.5f + 1.0f) * 14400.0f;
  // The expiry is a time on the week clock, so an offer that would run past the end of the week is
  // not made.
  if (offer_expiry >= week_seconds) return;

  // The source city differs from the player's, the goal from the source; a draw that cannot
  // succeed (too few cities) ends after a bounded number of tries.
  if (cities.count == 0) return;
  const int32_t here = player_city();
  int32_t from = -1, to = -1;
  for (int i = 0; i < max_redraws && from < 0; ++i) {
    const int32_t f = econ_pick(random(), cities.count);
    if (f != here) from = f;
  }
  for (int i = 0; from >= 0 && i < max_redraws && to < 0; ++i) {
    const int32_t g = econ_pick(random(), cities.count);
    if (g != from) to = g;
  }
  if (from < 0 || to < 0) {
    logger.warning("no two cities for a special cargo offer among %d; no offer", cities.count);
    return;
  }
  int32_t source = -1;
  const city_t& city = cities[from];
  for (int32_t k = 0; k < city.trader_count && source < 0; ++k) {
    const int32_t t = city.traders[k];
    if (traders.valid(t) && traders[t].produce_count != 0) source = t;
  }
  // The offer becomes active only after the job exists; on failure just the timer has moved on.
  if (source < 0 || !create_special_job(source, to)) return;
  offer_reminder_at = clock + (offer_expiry - clock) * 0.5f;
  special_offer_active = true;
  offer_reminders = 0;
  char expiry[128];
  format_week_clock_12h(offer_expiry, expiry, sizeof expiry, 0xFF00FFFFu);
  std::snprintf(offer_text, sizeof offer_text,
                "@@ui_special_cargo_offer1@@ <color value=FF00FFFF>%s<color value=FFFFFFFF> "
                "@@ui_by@@ %s @@ui_special_cargo_offer2@@ <color value=FF00FFFF>%s"
                "<color value=FFFFFFFF>",
                cities[from].name, expiry, cities[to].name);
  show_message(offer_text, true);
}

int32_t economy_t::compute_job_payment(int32_t job, int32_t company, int32_t truck, float damage,
                                       bool overweight_pays_double, int32_t* deduction,
                                       int32_t* city_bonus) const {
  // Cleared first, so the early returns below leave zeros in both outputs.
  if (deduction) *deduction = 0;
  if (city_bonus) *city_bonus = 0;
  if (job < 0 || job > jobs.count || !jobs.data) return 0;
  const job_t& j = jobs[job];
  // A cargo equal to cargos.count is valid here, since that is where create_special_job puts the
  // special cargo.
  if (j.cargo < 0 || j.cargo > cargos.count || !cargos.data) return 0;
  const bool known_company = company >= 0 && company < economy_companies;
  const float prestige = known_company ? companies[company].prestige : 0.0f;
  const float truck_prestige =
      trucks.valid(truck) ? static_cast<float>(trucks[truck].prestige) : 0.0f;
  int32_t mastered = 0;
  for (int32_t c = 0; c < cities.count; ++c)
    mastered += known_company && cities[c].master == company;

  // The rate is per kilometre. Income 1000 with company prestige 50 gives 1150, truck prestige 100
  // makes it 1380, damage 0.25 cuts 276 to 1104, and one mastered city adds 110 for 1214. Over 200
  // km that pays 242800.
  const auto base = static_cast<float>(cargos[j.cargo].income);
  int32_t h = econ_round(base) + econ_round(prestige * 0.01f * base * 0.3f);
  h += econ_round(truck_prestige * 0.01f * static_cast<float>(h) * 0.2f);
  // Even full damage of 1.0 takes only 80 percent of the rate.
  const int32_t cut = econ_round(static_cast<float>(h) * damage * 0.8f);
  h -= cut;
  const int32_t bonus = econ_round(static_cast<float>(h) * 0.1f * static_cast<float>(mastered));
  h += bonus;
  if (overweight_pays_double && (j.flags & job_overweight)) h *= 2;
  // Both outputs are per-kilometre amounts, taken before the overweight doubling and not
  // multiplied by the length.
  if (deduction) *deduction = cut;
  if (city_bonus) *city_bonus = bonus;
  // The length is in centimetres: 0.01 turns it into metres and 0.001 into kilometres.
  return econ_round(j.length * 0.01f * static_cast<float>(h) * 0.001f);
}
