// The end of a game week (costs, loan repayment, the weekly counters), the scenario's time limit
// and money goal, the end of the game and the companies' headquarters.
#include <cstdio>

#include "economy/economy_core.h"
#include "frame/shell.h"

void economy_t::run_frame_steps(float clock) {
  update_next_driver();
  update_opponent();
  spawn_nearby_trailers();
  update_special_offer(clock);
  update_time_limit(clock);
  rearm_dock_slots();
}

void economy_t::close_week() {
  week_number += 1;
  hud_clock_stamp = hud_clock_unwritten;
  time_limit_clock = 0.0f;
  for (int32_t c = 0; c < economy_companies; ++c) {
    company_t& company = companies[c];
    company.week_income = 0;
    company.week_costs = 0;
    for (int32_t truck : company.fleet) {
      if (!trucks.valid(truck)) continue;
      // The truck's driver; trucks are made one per driver, in the drivers' order.
      int32_t k = trucks[truck].owner;
      if (!drivers.valid(k)) k = truck;
      const driver_t* driver = drivers.valid(k) ? &drivers[k] : nullptr;
      if (driver) company.week_income += driver->week_income;
      const double salary = driver ? driver->salary : 0;
      company.week_costs = econ_trunc(salary + static_cast<double>(company.week_costs) +
                                      0.3 * static_cast<double>(company.running_distance));
      company.week_costs +=
          econ_round(9.0f * static_cast<float>(compute_truck_maintenance(&trucks[truck]))) + 100;
    }
    // The running cost is the week's: the distance counter starts again with every week, as
    // the drivers' weekly distances do. Kept over the weeks it would charge every mile ever
    // driven again each week, and any steady business would lose in the end.
    company.running_distance = 0;
    company.money -= company.week_costs;
    company.week_repayment = company.loan > 0 ? company.loan / 10 : 0;
    company.loan -= company.week_repayment;
    company.money -= company.week_repayment;
    if (c == 0) {
      add_money(0, true);
      show_week_report(company);
    }
  }
  for (int32_t d = 0; d < drivers.count; ++d) {
    drivers[d].week_deliveries = 0;
    drivers[d].week_income = 0;
    drivers[d].week_distance = 0;
  }
  for (int32_t c = 0; c < cities.count; ++c)
    for (int32_t& distance : cities[c].week_distance) distance = 0;
  for (int32_t g = 0; g < cargos.count; ++g)
    for (int16_t& count : cargos[g].deliveries) count = 0;
}

// The pager's week report: what the player's company earned, paid and repaid in the week closed.
void economy_t::show_week_report(const company_t& company) {
  char income[64], costs[64], repaid[64], text[320];
  format_money(company.week_income, income, sizeof income, 0xFFFFFFFFu);
  format_money(-company.week_costs, costs, sizeof costs, 0xFFFFFFFFu);
  format_money(-company.week_repayment, repaid, sizeof repaid, 0xFFFFFFFFu);
  std::snprintf(text, sizeof text,
                "@@ui_week_report@@: @@ui_week_income@@ %s, @@ui_week_costs@@ %s, "
                "@@ui_week_repaid@@ %s",
                income, costs, repaid);
  show_message(text, true);
}

void economy_t::update_time_limit(float clock) {
  if (time_limit > 0.0f && clock - time_limit_clock > 60.0f) {
    const float passed = clock - time_limit_clock;
    time_limit_clock = clock;
    time_limit -= passed;
    if (time_limit <= 0.0f) {
      time_limit = -1.0f;
      set_time_limit_view("00 : 00");
      game_over_lost(1, false);
      return;
    }
    char text[64];
    format_days_time(time_limit, text, sizeof text);
    set_time_limit_view(text);
  }
  if (win_kind != 2) return;
  for (int32_t c = 0; c < economy_companies; ++c) {
    if (companies[c].money < win_value) continue;
    if (c == 0)
      game_over_won(true);
    else
      game_over_lost(c + 1, true);
  }
}

void economy_t::game_over_lost(int32_t reason, bool to_notebook) {
  if (game_result != 0) return;
  game_over_reason = reason;
  game_result = -1;
  show_game_over(to_notebook);
}

void economy_t::game_over_won(bool to_notebook) {
  if (game_result != 0) return;
  game_result = 1;
  show_game_over(to_notebook);
}

void economy_t::find_headquarters(int32_t city, int32_t* level, int32_t* colour) const {
  if (level) *level = -1;
  for (const company_t& company : companies) {
    if (company.headquarters != city || city < 0) continue;
    if (level) *level = company.level;
    if (colour) *colour = company.color;
  }
}
