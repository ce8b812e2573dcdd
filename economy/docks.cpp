// Loading docks: the slot states of the traders' docks as the game controller builds and releases
// their edges, the trailers spawned near the player, and the player's current job.
#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"economy"};

constexpr float spawn_radius_sq = 1.44e8f;  // (120 m)^2 in cm^2
constexpr float dock_special_chance = 0.05f;
constexpr float overweight_chance = 0.15f;

int32_t slot_limit(const dock_point_t& dock) {
  return dock.slot_count < 0
             ? 0
             : (dock.slot_count > dock_slots_max ? dock_slots_max : dock.slot_count);
}

}  // namespace

bool economy_t::job_has_cargo(int32_t job) const {
  return jobs.data && job >= 0 && job <= jobs.count && jobs[job].cargo >= 0 &&
         jobs[job].cargo <= cargos.count && cargos.data;
}

bool economy_t::special_job_taken() const {
  return jobs.data && (jobs[jobs.count].flags & job_taken) != 0;
}

bool economy_t::is_dock_active(int32_t dock) const {
  for (int32_t i = 0; i < active_docks.count; ++i)
    if (active_docks[i] == dock) return true;
  return false;
}

const trader_t* economy_t::dock_trader(int32_t edge, int32_t trader) const {
  if (!traders.valid(trader)) {
    logger.error("dock edge %d names trader %d of %d", edge, trader, traders.count);
    return nullptr;
  }
  const trader_t& t = traders[trader];
  if (t.dock == -1) {
    eng::error("Dockless trader ! %s", t.name);
    return nullptr;
  }
  if (!docks.valid(t.dock)) {
    logger.error("trader %s names dock point %d of %d", t.name, t.dock, docks.count);
    return nullptr;
  }
  return &t;
}

void economy_t::activate_trader_dock(int32_t edge, int32_t trader) {
  const trader_t* found = dock_trader(edge, trader);
  if (!found) return;
  const trader_t& t = *found;
  // A dock that is built again before its release stays in the list once.
  if (!is_dock_active(t.dock)) {
    if (!active_docks.data && !active_docks.allocate(docks.count)) return;
    if (active_docks.count < docks.count) active_docks[active_docks.count++] = t.dock;
  }
  dock_point_t& dock = docks[t.dock];
  if (dock.edge != edge || !jobs.data) return;
  const int32_t spare = jobs.count;
  const int32_t slots = slot_limit(dock);
  // The special job is one trailer: while it is on the player's hook its dock does not offer it
  // again (a second trailer of it would be paid twice, and its release would give up the job).
  const bool spare_here = jobs[spare].source == trader && !special_job_taken();

  if (t.first_job == -1) {
    if (special_offer_active && slots > 0 && dock.slot_state[0] == slot_inactive) {
      dock.slot_state[0] = slot_free;
      dock.slot_job[0] = -1;
      if (spare_here) {
        dock.slot_state[0] = slot_waiting;
        dock.slot_job[0] = static_cast<int16_t>(spare);
      }
    }
    return;
  }
  for (int32_t i = 0; i < slots; ++i) {
    if (dock.slot_state[i] != slot_inactive) continue;
    dock.slot_state[i] = slot_free;
    dock.slot_job[i] = -1;
    const int32_t j = t.first_job + i;
    if (j >= jobs.count || jobs[j].source != trader) return;
    int32_t job = j;
    // An offer that stands (the dock was built in the saved game and not released since) is
    // made again as it was: the marks and the special job are not drawn anew.
    const bool standing = (jobs[j].flags & job_offered) != 0;
    if (i == 0) {
      if (standing) {
        if (job_has_cargo(spare) && spare_here) job = spare;
      } else if (win_kind == 3) {
        if (t.city == companies[0].headquarters && create_special_job(trader, win_value))
          job = spare;
      } else if (special_offer_active) {
        if (spare_here) job = spare;
      } else if (random() < dock_special_chance && create_special_job(trader, -1)) {
        job = spare;
      }
    } else if (!standing && !(jobs[j].flags & job_taken)) {
      // A taken job keeps its mark: its trailer is on the player's hook.
      const int32_t cargo = jobs[j].cargo;
      const bool can = cargos.valid(cargo) && (cargos[cargo].flags & cargo_can_overweight);
      if (can && random() < overweight_chance)
        jobs[j].flags |= job_overweight;
      else
        jobs[j].flags &= ~job_overweight;
    }
    jobs[j].flags |= job_offered;
    dock.slot_state[i] = slot_waiting;
    dock.slot_job[i] = static_cast<int16_t>(job);
  }
}

void economy_t::deactivate_trader_dock(int32_t edge, int32_t trader) {
  const trader_t* found = dock_trader(edge, trader);
  if (!found) return;
  const trader_t& t = *found;
  for (int32_t i = 0; i < active_docks.count; ++i)
    if (active_docks[i] == t.dock) {
      active_docks[i] = active_docks[active_docks.count - 1];
      --active_docks.count;
      break;
    }
  if (docks[t.dock].edge != edge) return;
  dock_point_t& dock = docks[t.dock];
  const int32_t spare = jobs.data ? jobs.count : -2;
  // The offer ends: the next build draws anew.
  for (int32_t i = 0, j = t.first_job;
       jobs.data && j >= 0 && i < slot_limit(dock) && j < jobs.count && jobs[j].source == trader;
       ++i, ++j)
    jobs[j].flags &= ~job_offered;
  for (int32_t i = 0; i < slot_limit(dock); ++i) {
    if (dock.slot_state[i] == slot_trailer) {
      release_trailer(dock.slot_trailer[i]);
      dock.slot_trailer[i] = nullptr;
    }
    dock.slot_state[i] = slot_inactive;
    if (dock.slot_job[i] == spare && !special_job_taken() && !special_offer_active)
      jobs[spare].cargo = -1;
  }
}

void economy_t::spawn_nearby_trailers() {
  if (player_edge == -1) return;
  vec_t truck{};
  if (!truck_position(truck)) return;
  for (int32_t a = 0; a < active_docks.count; ++a) {
    if (!docks.valid(active_docks[a])) continue;
    dock_point_t& dock = docks[active_docks[a]];
    if (dock.edge != player_edge) continue;
    for (int32_t i = 0; i < slot_limit(dock); ++i) {
      if (dock.slot_state[i] != slot_waiting) continue;
      const float dx = dock.slot_pos[i].x - truck.x;
      const float dy = dock.slot_pos[i].y - truck.y;
      const float dz = dock.slot_pos[i].z - truck.z;
      if (dx * dx + dy * dy + dz * dz <= spawn_radius_sq)
        spawn_dock_trailer(&dock, i, dock.slot_job[i]);
    }
  }
}

void economy_t::spawn_dock_trailer(dock_point_t* dock, int32_t slot, int32_t job) {
  if (!dock || slot < 0 || slot >= dock_slots_max) return;
  if (!job_has_cargo(job)) {
    dock->slot_state[slot] = slot_free;
    dock->slot_job[slot] = -1;
    return;
  }
  // A trailer set down on a vehicle would throw it: the slot waits until its place is clear.
  if (!dock_place_clear(dock->slot_pos[slot], dock->slot_rot[slot])) return;
  const job_t& j = jobs[job];
  vec_t target{};
  if (traders.valid(j.destination) && docks.valid(traders[j.destination].dock))
    target = docks[traders[j.destination].dock].target;
  const auto index = static_cast<int32_t>(dock - docks.data);
  c_item_t* item = spawn_job_trailer(cargos[j.cargo], dock->slot_pos[slot], dock->slot_rot[slot],
                                     index, slot, job, target, 0);
  dock->slot_trailer[slot] = item;
  dock->slot_state[slot] = item ? slot_trailer : slot_failed;
}

void economy_t::rearm_dock_slots() {
  if (docks.count <= 0) return;
  if (dock_rr < 0 || dock_rr >= docks.count) dock_rr = 0;
  dock_point_t& dock = docks[dock_rr];
  if (dock.slot_state[0] != slot_inactive)
    for (int32_t i = 0; i < slot_limit(dock); ++i)
      // A slot that held the special job after it was given up (no cargo) stays free, and so
      // does one whose special job is on the player's hook.
      if (dock.slot_state[i] == slot_free && dock.slot_job[i] != -1 &&
          job_has_cargo(dock.slot_job[i]) &&
          !(dock.slot_job[i] == jobs.count && special_job_taken()))
        dock.slot_state[i] = slot_waiting;
  dock_rr = (dock_rr + 1) % docks.count;
}

void economy_t::release_dock_slot(int32_t dock, int32_t slot) {
  if (!docks.valid(dock) || slot < 0 || slot >= dock_slots_max) return;
  dock_point_t& d = docks[dock];
  if (d.slot_state[slot] != slot_trailer) return;
  d.slot_trailer[slot] = nullptr;
  d.slot_state[slot] = jobs.data && d.slot_job[slot] == jobs.count ? slot_free : slot_waiting;
}

void economy_t::set_current_job(int32_t job, const vec_t* target) {
  const bool known = jobs.data && job >= 0 && job <= jobs.count;
  if (target) {
    current_job = job;
    target_pos = *target;
    if (known) jobs[job].flags |= job_taken;
    return;
  }
  if (job != current_job) return;
  current_job = -1;
  target_pos = vec_t{};
  if (!known) return;
  jobs[job].flags &= ~job_taken;
  if (job == jobs.count) jobs[job].cargo = -1;  // the special job is given up
}

int32_t economy_t::player_driver() const {
  const int32_t truck = companies[0].fleet[0];
  return trucks.valid(truck) ? trucks[truck].owner : -1;
}

int32_t economy_t::player_own_driver() const {
  const int32_t d = player_driver();
  return drivers.valid(d) && drivers[d].owner == 0 ? d : -1;
}

void economy_t::take_player_truck() {
  company_t& player = companies[0];
  if (player.fleet[0] != -1) return;
  for (int32_t t = 0; t < trucks.count && player.fleet[0] == -1; ++t)
    if (!(trucks[t].state & truck_in_fleet)) assign_fleet_slot(0, 0, t);
  if (player.fleet[0] == -1 && trucks.count > 0)
    logger.error("every truck is in a fleet; the player has none");
}

void economy_t::deliver_player_job(int32_t job, float damage) {
  const int32_t truck = companies[0].fleet[0];
  const int32_t own = player_own_driver();
  if (own >= 0) {
    drivers[own].jobs[0] = job;
    complete_delivery(&drivers[own], damage, false);
  } else {
    // The player's truck has no driver of his (the record of its driver stays free, or there is
    // none): the delivery is the player's all the same, booked to his company with his truck.
    // The free driver's own jobs are left alone.
    logger.message(
        "the player's truck %d has no driver of his; the delivery is booked to "
        "his company",
        truck);
    driver_t player{};
    player.owner = 0;
    player.truck = truck;
    player.jobs[0] = job;
    complete_delivery(&player, damage, false);
  }
  const bool known = jobs.data && job >= 0 && job <= jobs.count;
  if (!known) return;
  const int32_t city = get_job_destination_city(job);
  if (job == jobs.count) jobs[job].cargo = -1;
  jobs[job].flags &= ~job_taken;
  if (win_kind == 3) {
    if (city == win_value) {
      game_over_reason = 6;
      game_over_won(false);
    } else {
      game_over_lost(5, false);
    }
  }
}
