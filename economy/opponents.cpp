// The three opponent companies, one per frame in turn: their drivers meet free drivers, they
// hire the ones they know and can afford, gain levels with their fleet and, by the difficulty,
// send their drivers to conquer cities.
#include <cstdio>

#include "economy/economy.h"
#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"economy"};

// The opponent whose turn is next: 1, 2 or 3. It belongs to the module, not to a session, and
// goes on from where it stood when a new session starts; a registration of the module starts it
// over (economy_module_reset).
constexpr int32_t first_opponent = 1;
int32_t opponent_turn = first_opponent;

constexpr float meet_interval = 10.0f;       // s
constexpr int32_t preferred_city_max = 127;  // a driver's preferred cities are int8
constexpr float meet_chance = 0.2f;

bool in_range(float v, float low, float high) { return v >= low && v <= high; }

}  // namespace

int32_t economy_t::next_opponent() { return opponent_turn; }

void economy_module_reset() { opponent_turn = first_opponent; }

void economy_t::update_opponent() {
  const int32_t o = opponent_turn;
  opponent_turn = o % 3 + 1;
  company_t& company = companies[o];
  const uint32_t mask = 2u << o;
  const double now = world_time();
  const auto dt = static_cast<float>(now - company.last_update);

  // Meeting drivers: the company's own driver gets to know free drivers where his jobs start or
  // end.
  company.hire_countdown -= dt;
  if (company.hire_countdown <= 0.0f) {
    company.hire_countdown += meet_interval;
    const int32_t own = trucks.valid(company.fleet[0]) ? trucks[company.fleet[0]].owner : -1;
    if (drivers.valid(own) && !(drivers[own].flags & driver_loading) &&
        !in_range(drivers[own].progress, 0.2f, 0.8f)) {
      const driver_t& d = drivers[own];
      const int32_t s = get_job_source_city(d.jobs[0]);
      const int32_t t = get_job_destination_city(d.jobs[0]);
      for (int32_t f = 0; f < drivers.count; ++f) {
        driver_t& other = drivers[f];
        if (other.owner != -1 || !(other.flags & mask)) continue;
        if (!(other.progress < 0.2f || d.progress > 0.8f)) continue;
        const int32_t from = get_job_source_city(other.jobs[0]);
        const int32_t to = get_job_destination_city(other.jobs[0]);
        const bool met =
            (from != -1 && (from == s || from == t)) || (to != -1 && (to == s || to == t));
        if (met && random() < meet_chance) {
          other.flags &= ~mask;
          break;
        }
      }
    }
  }

  // Hiring: one known driver an interval, whose prestige the company matches.
  company.hire_accumulator += dt;
  if (company.hire_accumulator > ai_hire_interval) {
    company.hire_accumulator -= ai_hire_interval;
    if (company.money > ai_money_reserve) {
      int32_t free_slot = -1, occupied = 0;
      for (int32_t slot = 1; slot < fleet_slots && free_slot == -1; ++slot) {
        if (company.fleet[slot] == -1)
          free_slot = slot;
        else
          ++occupied;
      }
      // A free driver whose truck is already in a fleet (the player's truck, whose driver record
      // stays free without a scenario) is no candidate: hiring him would take that truck.
      int32_t hire = -1;
      for (int32_t f = 0; f < drivers.count && hire == -1; ++f) {
        const driver_t& other = drivers[f];
        if (other.owner == -1 && !(other.flags & mask) &&
            static_cast<float>(other.prestige) <= company.prestige && trucks.valid(other.truck) &&
            !(trucks[other.truck].state & truck_in_fleet))
          hire = f;
      }
      // Without a free slot nobody is hired and the level stays.
      if (hire != -1 && free_slot != -1) {
        driver_t& driver = drivers[hire];
        const int32_t price = get_truck_value(driver.truck);
        bool hired = false;
        if (price < company.money) {
          assign_fleet_slot(o, free_slot, driver.truck);
          hired = company.fleet[free_slot] == driver.truck;
        }
        if (hired) {
          driver.owner = static_cast<int8_t>(o);
          company.money -= price;
        }
        const auto gain_level = [&](int32_t level) {
          company.level = level;
          char text[128];
          std::snprintf(text, sizeof text, "%s @@ui_gained_level@@ %d", company.name, level);
          show_message(text, true);
          clear_headquarters();
        };
        if (occupied >= 4 && company.level < 1) {
          gain_level(1);
        } else if (hired && company.level == 1) {
          // Level 2 when the hire filled the last of slots 1 to 7.
          bool full = true;
          for (int32_t slot = 1; slot < fleet_slots; ++slot)
            full = full && company.fleet[slot] != -1;
          if (full) gain_level(2);
        }
      }
    }
  }

  // Conquest: a master of its target city looks for another one and sends its drivers there.
  if (difficulty >= 1 && cities.count > 0 && cities.valid(company.target_city) &&
      cities[company.target_city].master == o) {
    const int32_t start =
        econ_trunc(static_cast<double>(random() * static_cast<float>(cities.count)));
    for (int32_t k = 0; k < cities.count; ++k) {
      const int32_t c = (start + k) % cities.count;
      if (c >= 0 && cities[c].master != o) {
        company.target_city = c;
        break;
      }
    }
    const int32_t target = company.target_city;
    // A driver's preferred cities are bytes: a city past index 127 cannot be preferred (as the
    // drivers' definitions are read), so no driver is sent there.
    if (target > preferred_city_max)
      logger.error("%s targets city %d, which no driver can prefer; drivers stay", company.name,
                   target);
    for (int32_t truck : company.fleet) {
      if (target > preferred_city_max) break;
      if (!trucks.valid(truck) || !drivers.valid(trucks[truck].owner)) continue;
      driver_t& driver = drivers[trucks[truck].owner];
      driver.pref_cities[0] = static_cast<int8_t>(target);
      driver.pref_cities[1] = driver.pref_cities[2] = -1;
      if (difficulty < 2) continue;
      // A city from which a job leads back to the target, so that the driver returns.
      bool found = false;
      for (int32_t i = 0; i < jobs.count && !found; ++i) {
        if (get_job_destination_city(i) != target) continue;
        const int32_t s = get_job_source_city(i);
        if (s < 0 || s > preferred_city_max) continue;
        for (int32_t k = 0; k < jobs.count && !found; ++k)
          if (get_job_source_city(k) == target && get_job_destination_city(k) == s) {
            driver.pref_cities[1] = static_cast<int8_t>(s);
            found = true;
          }
      }
    }
  }
  company.last_update = now;
}
