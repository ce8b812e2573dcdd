// Deliveries: the booking of a finished job to its company (payment, prestige, counters, the
// weekly competition of cargos and cities) and the pager lines about it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "frame/shell.h"

namespace {

// Appends a formatted piece to a text buffer, cut at its end.
template <typename... Args>
void append(char* out, size_t size, const char* format, Args... args) {
  const size_t used = std::strlen(out);
  // Stops when no character fits before the terminator; this also keeps size - used from reaching
  // zero.
  if (used + 1 >= size) return;
  std::snprintf(out + used, size - used, format, args...);
}

}  // namespace

int32_t economy_t::job_miles(int32_t job) const {
  if (!jobs.data || job < 0 || job > jobs.count) return 0;
  // Truncates rather than rounds: a length of 100000 gives about 83.9, which becomes 83.
  return econ_trunc(static_cast<double>(jobs[job].length * 6.213711e-6f * 135.0f));
}

int32_t economy_t::mastered_cities(int32_t company) const {
  int32_t mastered = 0;
  // Each comparison adds 1 or 0, so company 0 is counted like any other and cities with master -1
  // match no company.
  for (int32_t c = 0; c < cities.count; ++c) mastered += cities[c].master == company;
  return mastered;
}

// Computes the payment, pays it to the company and adjusts its prestige. A company index out of
// range gets the computed amount back with nothing booked.
int32_t economy_t::book_job_payment(int32_t company, int32_t job, int32_t truck, float damage,
                                    int32_t* deduction, int32_t* city_bonus) {
  const int32_t payment =
      compute_job_payment(job, company, truck, damage, company == 0, deduction, city_bonus);
  if (company < 0 || company >= economy_companies) return payment;
  company_t& owner = companies[company];
  if (company == 0) {
    // Company 0 goes through add_money and add_prestige, while the other companies have their
    // fields changed directly.
    add_money(payment, true);
    play_cash_sound();
  } else {
    owner.money += payment;
  }
  const float prestige = owner.prestige;
  // The higher the prestige, the smaller the step: 2 up to a prestige of 10, then 0.5 at 40 and
  // 0.2 at 100.
  const float f = prestige <= 10.0f ? 2.0f : 2.0f / (prestige * 0.1f);
  const bool overweight =
      jobs.data && job >= 0 && job <= jobs.count && (jobs[job].flags & job_overweight);
  // An overweight job turns the base step into a loss.
  const float s = overweight ? -f : f;
  const float truck_prestige =
      trucks.valid(truck) ? static_cast<float>(trucks[truck].prestige) : 0.0f;
  // Truck prestige works as a percentage of the step: 50 with a step of 2 adds 1, giving 3.
  const float l = s + truck_prestige * f * 0.01f;
  // Each mastered city adds a tenth of the whole part of l, and the sum is rounded: l = 3 with 4
  // cities adds 1.2, rounded to 1. The absolute value keeps this part positive, so it softens an
  // overweight loss.
  float gain = l + static_cast<float>(econ_round(std::fabs(std::trunc(l)) * 0.1f *
                                                 static_cast<float>(mastered_cities(company))));
  if (truck != owner.fleet[0]) {
    int32_t occupied = 0;
    for (int32_t slot = 1; slot < fleet_slots; ++slot) occupied += owner.fleet[slot] != -1;
    // Slot 0 takes the full gain. Any other truck shares it: with 3 of the other slots occupied, a
    // gain of 4 becomes 1.
    gain /= static_cast<float>(1 + occupied);
  }
  if (company == 0) {
    add_prestige(gain, true);
  } else {
    owner.prestige += gain;
    if (owner.prestige > 100.0f) owner.prestige = 100.0f;
  }
  return payment;
}

// Books the job in slot 0, updates the weekly contests, reports deliveries of company 0 and, for a
// driver's delivery, moves his queue on. The booking has to come first, because the shift
// overwrites slot 0.
void economy_t::complete_delivery(driver_t* driver, float damage, bool driver_delivery) {
  if (!driver) return;
  const int32_t job = driver->jobs[0];
  const int32_t c = driver->owner;
  // A free driver, or one without a job, books nothing; his job slots still move on.
  if (c >= 0 && c < economy_companies && job_has_cargo(job)) {
    int32_t deduction = 0, bonus = 0;
    // Runs before the city contest below, so a city won by this delivery counts towards prestige
    // only from the next one.
    const int32_t payment = book_job_payment(c, job, driver->truck, damage, &deduction, &bonus);
    const int32_t miles = job_miles(job);
    company_t& company = companies[c];
    company.deliveries += 1;
    company.income += payment;
    company.distance += miles;
    company.running_distance += miles;
    // The counter stops at 255 instead of wrapping to zero; income and distance still grow.
    if (driver->week_deliveries < 255) driver->week_deliveries += 1;
    driver->week_income += payment;
    driver->week_distance += miles;

    cargo_t& cargo = cargos[jobs[job].cargo];
    if (cargo.deliveries[c] < INT16_MAX) cargo.deliveries[c] += 1;
    // A tie leaves the title where it is. From the starting mark of 5 the sixth delivery takes it,
    // and the next company then needs seven.
    if (cargo.deliveries[c] > cargo.best_count) {
      cargo.best_count = cargo.deliveries[c];
      cargo.best_company = static_cast<int16_t>(c);
    }
    const int32_t destination = get_job_destination_city(job);
    if (cities.valid(destination)) {
      city_t& city = cities[destination];
      city.week_distance[c] += miles;
      if (city.week_distance[c] > city.best_distance) {
        city.best_distance = city.week_distance[c];
        // The mark rises with each better total, but the message is shown only when the city
        // changes hands.
        if (city.master != c) {
          city.master = c;
          char text[256];
          std::snprintf(text, sizeof text, "%s @@ui_became_master_of@@ %s !", company.name,
                        city.name);
          show_message(text, true);
        }
      }
    }
    if (c == 0) {
      // Starts as a single space so that the comparison below can tell whether a part was added
      // and a full stop is needed.
      char suffix[256] = " ";
      // Damage up to 5 percent goes unmentioned; 0.12 is shown as 12%.
      if (damage > 0.05f) {
        char money[64];
        format_money(-deduction, money, sizeof money, 0xFFFFFFFFu);
        append(suffix, sizeof suffix, "%s @@ui_for@@ %d%% @@ui_damage@@", money,
               econ_round(damage * 100.0f));
      }
      if (cities.valid(destination) && cities[destination].master == 0) {
        char money[64];
        format_money(bonus, money, sizeof money, 0xFFFFFFFFu);
        append(suffix, sizeof suffix, " %s @@ui_city_bonus@@", money);
      }
      if (std::strcmp(suffix, " ") != 0) append(suffix, sizeof suffix, ".");
      char driver_name[64] = {}, cargo_name[64] = {};
      get_driver_string(driver->name, "name", driver_name, sizeof driver_name);
      get_cargo_string(cargo.def_name, "name", cargo_name, sizeof cargo_name);
      const char* city_name = cities.valid(destination) ? cities[destination].name : "";
      char text[512];
      if (driver_delivery) {
        std::snprintf(text, sizeof text, "@@ui_Driver@@ %s @@ui_has_delivered@@ %s to %s.%s",
                      driver_name, cargo_name, city_name, suffix);
      } else {
        // The player's own delivery: what he delivered, where, and what it paid.
        char paid[64];
        format_money(payment, paid, sizeof paid, 0xFFFFFFFFu);
        std::snprintf(text, sizeof text, "@@ui_you_delivered@@ %s to %s: @@ui_paid@@ %s.%s",
                      cargo_name, city_name, paid, suffix);
      }
      show_message(text, false);
    }
  }
  // The player's own delivery ends here, and his job slots are left as they are.
  if (!driver_delivery) return;
  // He stands where he delivered: a driver left without a next job looks there first.
  if (const int32_t here = get_job_destination_city(job); here != -1) driver->last_city = here;
  // Read before the shift, since the next job is to start where the last queued one ends.
  const int32_t last_city = get_job_destination_city(driver->jobs[driver_job_slots - 1]);
  // With three slots, A B C becomes B C C; the last slot is then replaced by a new job or by -1.
  for (int32_t k = 0; k + 1 < driver_job_slots; ++k) driver->jobs[k] = driver->jobs[k + 1];
  if (last_city != -1)
    pick_driver_job(last_city, driver, driver_job_slots - 1);
  else
    driver->jobs[driver_job_slots - 1] = -1;
  // Comes after the shift, so that slot 0 already holds the job to start.
  start_driver_job(driver);
}
