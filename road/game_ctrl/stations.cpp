/*
 * Turns the truck's distance to nearby stations into small windows, paid fuel and repair steps,
 * and scales fines. Each frame the component gathers the active stations and hands them to a
 * short-lived worker, which opens at most one window or closes them all. Key handling runs
 * separately and acts only on windows that update has marked as shown. Both work on the same saved
 * state and run data, so prices, totals and timers carry over between calls. The worker reaches
 * windows and sounds through the output interface, which the component itself implements.
 */
#include "road/game_ctrl/stations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/inp.h"
#include "engine/snd.h"
#include "engine/ui_win.h"
#include "frame/frame.h"
#include "road/game_ctrl/hotkeys.h"
#include "road/map_file.h"
#include "road/map_records.h"
#include "road/window_views.h"

// Handles leaving a scales first, then looks for a station in range, then acts on its type. That
// order lets a scales in reach start a new zone in the same call that ended the old one.
void station_huds_t::update(const map_misc_item_t* const* items, size_t count) {
  if (!truck || !output) return;
  const vec_t p = truck->get_position();
  const bool stopped = truck->get_speed_mph() < station_stopped_mph;

  // Leaving the scales area: an unweighed truck with a job may be fined.
  if (state_.scales_zone) {
    // The saved point has only x and z; the height can be 0 because the distance is measured along
    // the ground.
    const vec_t scales{state_.scales_point[0], 0.0f, state_.scales_point[1]};
    if (vec_ground_dist_sq(p, scales) > station_scales_zone2) {
      if (!state_.weighed) {
        const int32_t job = truck->get_trailer_job();
        // An unweighed trailer is reported in about four of five cases. An overweight job costs
        // twice the base fine of the scales, any other job a flat 1000. The fine goes out with the
        // offence report; no money is taken here.
        if (job != -1 && output->random_unit() < 0.8f && economy) {
          const int32_t fine = economy->is_job_overweight(job) ? scales_fine(job, 2) : 1000;
          economy->report_offence(station_offence_scales, fine);
        }
      }
      state_.scales_zone = 0;
      state_.weighed = 0;
    }
  }

  // The first match in list order wins, not the nearest. The limits are squared centimetres:
  // 1000000 is 10 m for a dealer, 90000 is 3 m for a scales and 810000 is 9 m for the rest.
  const map_misc_item_t* found = nullptr;
  for (size_t i = 0; i < count && !found; ++i) {
    const map_misc_item_t* item = items[i];
    if (!item) continue;
    const float d2 = vec_ground_dist_sq(p, item->point[0]);
    if (item->type == map_misc_station) {
      if (d2 < station_dealer_range2) found = item;
    } else if (item->type == map_misc_scales) {
      // The zone reaches 90 m, far beyond the 3 m at which the scales can weigh, so driving past
      // is noticed too. While a zone is active a second scales does not replace its point.
      if (d2 < station_scales_zone2 && !state_.scales_zone) {
        state_.scales_zone = 1;
        state_.scales_point[0] = item->point[0].x;
        state_.scales_point[1] = item->point[0].z;
      }
      if (d2 < station_scales_range2) found = item;
    } else if (d2 < station_range2) {
      found = item;
    }
  }
  // Windows close only on a frame with no station in range; driving off slowly or fast makes no
  // difference.
  if (!found) {
    close_all();
    return;
  }

  switch (found->type) {
    case map_misc_gas_station:
      if (!state_.fuel_shown && stopped) open_fuel(*found);
      break;
    case map_misc_service:
    case map_misc_truck_stop:
      // Read on each frame in range, so open_service finds a current value when it works out the
      // cost. The cost itself is set once, when the window opens.
      state_.damage = truck->get_damage();
      if (!state_.service_shown && stopped) open_service();
      break;
    case map_misc_scales:
      if (!state_.scales_shown && stopped) weigh();
      break;
    default:
      // A dealer does not need the truck to be stopped. Clearing dealer_ready makes the notebook
      // open once per visit; close_all sets it again when the truck is out of range.
      if (found->type == map_misc_station && run_.dealer_ready && output->notebook_may_open()) {
        if (economy) economy->mark_dealer_known(found->value[0]);
        run_.dealer_ready = 0;
        output->open_dealer(found->value[0]);
      }
      break;
  }
}

void station_huds_t::close_all() {
  if (state_.fuel_shown) {
    state_.refuel_steps = 0;
    state_.refuel_timer = 0.0f;
    // Cleared here and not when the key is released, so the amount paid adds up over several
    // presses during one visit.
    state_.fuel_paid = 0;
    state_.fuel_shown = 0;
    output->hide_window(station_hud_fuel);
  }
  if (state_.service_shown) {
    state_.repair_cost = 0;
    state_.damage = 0.0f;
    state_.repair_timer = 0.0f;
    state_.service_shown = 0;
    output->hide_window(station_hud_service);
  }
  if (state_.scales_shown) {
    // The weighed flag stays set: it belongs to the zone, and clearing it here would let a second
    // stop at the same scales charge again.
    state_.scales_shown = 0;
    output->hide_window(station_hud_scales);
  }
  run_.dealer_ready = 1;
}

void station_huds_t::open_fuel(const map_misc_item_t& item) {
  output->show_window(station_hud_fuel);
  state_.fuel_shown = 1;
  output->play_sound("/sounds/ui/gas_station_bell.ogg");
  // The map gives the price in hundredths: 158 becomes 1.58.
  state_.fuel_price = static_cast<float>(item.value[0]) * 0.01f;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f $", static_cast<double>(state_.fuel_price));
  output->set_text(station_hud_fuel, 100, text);
  output->set_text(station_hud_fuel, 110, "0");
  output->set_text(station_hud_fuel, 120, "0");
  show_key(station_hud_fuel, 130, game_impulse_gas_pump);
  // The window is hidden and reused, so a notice from an earlier visit has to be blanked.
  output->set_text(station_hud_fuel, 140, " ");
}

// The key bound to the impulse, as the keyboard shows it ("F5"); nothing when none is bound.
void station_huds_t::show_key(station_hud_t hud, int view, int32_t impulse) {
  const char* key = output->impulse_key_name(impulse);
  if (!key) return;
  char text[64];
  format_key_name(key, text, sizeof text);
  output->set_text(hud, view, text);
}

// With 250 to pay at damage 0.25 there are 2.5 tenths left, so a step costs 100. A cost of 3 at
// damage 1.0 rounds to 0 and is raised to 1. The threshold keeps a damage near zero out of the
// division.
int32_t station_repair_step_cost(int32_t cost, float damage) {
  if (cost <= 0) return 0;
  const long step = damage > 0.0001f ? std::lround(cost / (damage * 10.0)) : cost;
  return static_cast<int32_t>(std::max(step, 1L));
}

void station_huds_t::open_service() {
  output->show_window(station_hud_service);
  state_.service_shown = 1;
  output->play_sound("/sounds/ui/gas_station_bell.ogg");
  const int32_t value = economy ? economy->get_player_truck_value() : 0;
  // A truck worth 100000 with damage 0.25 costs 250 to repair. Without the economy the value is 0,
  // so there is nothing to pay.
  state_.repair_cost =
      static_cast<int32_t>(std::lround(static_cast<double>(value) * state_.damage * 0.01));
  run_.repair_step_cost = station_repair_step_cost(state_.repair_cost, state_.damage);
  show_repair();
  show_key(station_hud_service, 120, game_impulse_service);
}

void station_huds_t::show_repair() {
  char text[128];
  format_money(state_.repair_cost, text, sizeof text, 0xFFFFFFFF);
  output->set_text(station_hud_service, 100, text);
  std::snprintf(text, sizeof text, "%d %%", static_cast<int>(std::lround(state_.damage * 100.0)));
  output->set_text(station_hud_service, 110, text);
}

// A payment of 24000 with a random value of 0.5 gives divisor 10 and a fine of 2400, or 4800 when
// times is 2. The product is taken in 64 bits so that doubling a large payment cannot overflow.
// Each call draws a new divisor, so a caller must keep the result it shows and charges.
int32_t station_huds_t::scales_fine(int32_t job, int32_t times) {
  const int64_t payment = economy ? int64_t{times} * economy->compute_job_payment(job) : 0;
  const long divisor = std::lround(8.0 + 4.0 * output->random_unit());
  return static_cast<int32_t>(payment / divisor);
}

void station_huds_t::weigh() {
  const int32_t job = truck->get_trailer_job();
  // Without a trailer job the stop still counts as weighed, and no window opens.
  if (job == -1) {
    state_.weighed = 1;
    return;
  }
  output->show_window(station_hud_scales);
  state_.scales_shown = 1;
  // What the scales found, in words a driver reads at a glance: the verdict, whether the load is
  // within the limit, the load weighed and the fine (none, or what was taken in red).
  char text[128];
  // Held between 0 and 1e9 so that the rounded load fits the 32-bit cast.
  const float load = std::max(truck->get_trailer_load(), 0.0f);
  format_grouped_number(static_cast<int32_t>(std::lround(std::min(load, 1.0e9f))), text,
                        sizeof text, 0xFFFFFFFF);
  std::strncat(text, " kg", sizeof text - std::strlen(text) - 1);
  output->set_text(station_hud_scales, 120, text);
  int32_t fine = 0;
  if (economy && economy->is_job_overweight(job)) {
    fine = scales_fine(job, 1);
    format_money(-fine, text, sizeof text, 0xFFFFFFFF);
    output->set_text(station_hud_scales, 100, station_scales_failed);
    output->set_text(station_hud_scales, 130, station_scales_over);
    output->set_text(station_hud_scales, 110, text);
  } else {
    output->set_text(station_hud_scales, 100, station_scales_passed);
    output->set_text(station_hud_scales, 130, station_scales_within);
    output->set_text(station_hud_scales, 110, station_scales_no_fine);
  }
  // Money is taken only at the first weighing in a zone; weighed stays set until update sees the
  // truck leave it.
  if (fine != 0 && !state_.weighed && economy) economy->add_money(-fine, true);
  state_.weighed = 1;
}

void station_huds_t::fuel_key(bool held, float dt) {
  if (!output) return;
  if (held) {
    // A step count of 0 marks a fresh press. The refuel_step call below raises it at once, since
    // the timer starts at 0, so the start sound is not repeated while the key is held.
    if (state_.refuel_steps == 0) {
      output->play_sound("/sounds/ui/gas_start.ogg");
      output->set_gas_flow(true);
    }
    refuel_step(dt);
  } else if (state_.refuel_steps != 0) {
    // The loop may already be silent, because end_refuel stops it when a held key can buy no more.
    if (output->gas_flow_playing()) output->set_gas_flow(false);
    output->play_sound("/sounds/ui/gas_start.ogg");
    state_.refuel_steps = 0;
    state_.refuel_timer = 0.0f;
  }
}

// The check makes the stop sound play once, although a held key comes back here at every further
// step. The step count is left alone, so the flow does not restart until the key is released.
void station_huds_t::end_refuel() {
  if (output->gas_flow_playing()) {
    output->set_gas_flow(false);
    output->play_sound("/sounds/ui/gas_stop.ogg");
  }
}

void station_huds_t::refuel_step(float dt) {
  if (!truck || !output) return;
  state_.refuel_timer -= dt;
  if (state_.refuel_timer > 0.0f) return;
  // Adding the interval keeps the overshoot: a timer at 0.01 with a frame of 0.05 s goes to -0.04
  // and then 0.26. At most one step is bought per call.
  state_.refuel_timer += station_step_time;
  ++state_.refuel_steps;

  const int32_t money = economy ? economy->get_money() : 0;
  float capacity = 0.0f, fuel = 0.0f;
  truck->get_fuel(capacity, fuel);
  // A full tank takes nothing: the window says so (and that nothing was charged when this hold
  // bought nothing), so that the key pressed gets an answer.
  if (fuel >= 99.0f) {
    output->set_text(station_hud_fuel, 140,
                     state_.fuel_paid == 0 ? station_fuel_full_unpaid : station_fuel_full);
    end_refuel();
    return;
  }
  // A zero price or tank would make the share endless: nothing can be sold then.
  if (!economy || state_.fuel_price <= 0.0f || capacity <= 0.0f) {
    end_refuel();
    return;
  }
  // The rate grows with the hold: steps 1 to 4 buy for 1, steps 5 to 9 for 10, and from step 10,
  // about 2.7 s in, for 100.
  int32_t amount = 1, needed = 1;
  if (state_.refuel_steps >= 10)
    amount = 100, needed = 10;
  else if (state_.refuel_steps >= 5)
    amount = 10, needed = 10;
  // The money must exceed the amount needed, so exactly 1 is refused at the first rate. At the
  // highest rate more than 10 is enough, because the step is cut to the money left further down.
  if (money <= needed) {
    output->set_text(station_hud_fuel, 140, station_fuel_no_money);
    end_refuel();
    return;
  }
  // Money to per cent of the tank: 100 at a price of 2.00 buys 50 units, which is 10 per cent of a
  // 500 unit tank.
  float share = static_cast<float>(amount) / state_.fuel_price * 100.0f / capacity;
  if (fuel + share > 100.0f) {
    // The last step is cut to the room left and priced backwards: from 95 per cent, that tank
    // takes 5 per cent for 50.
    share = 100.0f - fuel;
    amount =
        static_cast<int32_t>(std::lround((100.0f - fuel) * state_.fuel_price * capacity * 0.01f));
  }
  // A step never costs more than the player has: it buys what the money left pays for.
  if (amount > money) {
    amount = money;
    share = static_cast<float>(amount) / state_.fuel_price * 100.0f / capacity;
  }
  state_.fuel_paid += amount;
  economy->add_money(-amount, true);
  truck->set_fuel(fuel + share);
  char text[64];
  std::snprintf(text, sizeof text, "%d", state_.fuel_paid);
  output->set_text(station_hud_fuel, 120, text);
  // The volume comes from the total paid, so both views agree. The price is above zero here, as
  // checked before the purchase.
  std::snprintf(text, sizeof text, "%.2f",
                static_cast<double>(state_.fuel_paid / state_.fuel_price));
  output->set_text(station_hud_fuel, 110, text);
}

void station_huds_t::service_key(bool held, float dt) {
  if (held)
    repair_step(dt);
  else
    state_.repair_timer = 0.0f;
}

void station_huds_t::repair_step(float dt) {
  if (!truck || !output) return;
  state_.repair_timer -= dt;
  if (state_.repair_timer > 0.0f) return;
  state_.repair_timer += station_step_time;
  // The whole remaining cost must be below the player's money, not just one step: with 200 a
  // repair of 250 does not begin.
  if (!economy || state_.repair_cost <= 0 || state_.repair_cost >= economy->get_money()) return;
  // The step cost is not saved: a game loaded with the window open has none yet.
  if (run_.repair_step_cost <= 0)
    run_.repair_step_cost = station_repair_step_cost(state_.repair_cost, state_.damage);
  // The last partial step pays the rest and repairs fully. A cost of 250 in steps of 100 goes to
  // 150, then 50, and the third step takes that 50.
  if (state_.repair_cost < run_.repair_step_cost) {
    economy->add_money(-state_.repair_cost, true);
    state_.repair_cost = 0;
    state_.damage = 0.0f;
    truck->repair(1.0f);
  } else {
    economy->add_money(-run_.repair_step_cost, true);
    state_.damage = std::max(state_.damage - 0.1f, 0.0f);
    state_.repair_cost -= run_.repair_step_cost;
    truck->repair(0.1f);
  }
  show_repair();
}

// ---- the controller's component ---------------------------------------------------------------

namespace {

struct station_window_def_t {
  const char* group;
  const char* name;
  const char* script;
};
// Indexed by station_hud_t, so the rows must keep the order of that enum.
constexpr station_window_def_t station_window_defs[station_hud_count] = {
    {"ico1", "gas", "/ui/ggasico.esc"},
    {"ico2", "service", "/ui/gserviceico.esc"},
    {"ico3", "scales", "/ui/gscalesico.esc"},
};
constexpr int station_window_layer = 4;
constexpr int station_sound_flags = 32;

}  // namespace

void listed_misc_items(const road_map_t& map, const vptrlist_t& list,
                       std::vector<const map_misc_item_t*>& out) {
  out.clear();
  for (const vptrlist_t::node_t* n = list.head; n; n = n->next) {
    // The list stores the index itself in the data pointer; it is not an address and must not be
    // dereferenced.
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (index >= 0 && index < map.misc_items.count) out.push_back(&map.misc_items[index]);
  }
}

// The result refers to this object's own state and uses it as the output, so it must not outlive
// the call that made it.
station_huds_t station_ctrl_t::huds() {
  station_huds_t huds(state_, run_);
  huds.truck = truck_;
  huds.economy = economy_;
  huds.output = this;
  return huds;
}

void station_ctrl_t::update() {
  if (!truck_) return;
  std::vector<const map_misc_item_t*> active;
  listed_misc_items(services_->road_map(), services_->active_stations(), active);
  // Runs with an empty list too: that is how the windows close and a scales zone ends once no
  // station is active.
  huds().update(active.data(), active.size());
}

void station_ctrl_t::keys(bool fuel_held, bool service_held, float dt) {
  if (!truck_) return;
  station_huds_t h = huds();
  if (state_.fuel_shown) h.fuel_key(fuel_held, dt);
  if (state_.service_shown) h.service_key(service_held, dt);
}

void station_ctrl_t::free_sounds() {
  // Iterating by reference empties the slots themselves, so a second call finds nothing to delete.
  for (snd_t*& sound : sounds_) {
    if (!sound) continue;
    if (eng::snd_playing(sound)) eng::snd_stop(sound);
    eng::snd_delete(sound);
    sound = nullptr;
  }
}

// Without this the slots would keep pointing at windows the list has dropped, and show_window
// would use them again instead of making new ones.
void station_ctrl_t::forget_windows() {
  for (c_item_t*& window : windows_) window = nullptr;
}

void station_ctrl_t::restored() {
  // Needed even though repair_step fills in a missing step cost: a positive one left from before
  // the load would otherwise be kept.
  run_.repair_step_cost = station_repair_step_cost(state_.repair_cost, state_.damage);
}

bool station_ctrl_t::show_window(station_hud_t hud) {
  // Made on first use and then kept hidden between visits. If making it fails the slot stays null,
  // and the next opening tries again.
  c_item_t*& window = windows_[hud];
  if (!window) {
    const station_window_def_t& def = station_window_defs[hud];
    window = services_->insert_window(def.group, def.name, station_window_layer, def.script);
    if (!window) return false;
  }
  ui_wshow(window, 0);
  return true;
}

void station_ctrl_t::hide_window(station_hud_t hud) {
  if (c_item_t* window = windows_[hud]) ui_whide(window);
}

void station_ctrl_t::set_text(station_hud_t hud, int view, const char* text) {
  set_window_view_text(windows_[hud], view, text);
}

// One-shot sounds live in a small ring: the oldest is deleted when its place is needed again.
void station_ctrl_t::play_sound(const char* path) {
  // With four slots the fifth sound takes the place of the first, whether or not that one has
  // finished.
  snd_t*& slot = sounds_[next_sound_];
  next_sound_ = (next_sound_ + 1) % station_sound_count;
  if (slot) eng::snd_delete(slot);
  slot = eng::snd_new(path, station_sound_flags, snd_tag_game);
  if (slot) eng::snd_play(slot);
}

void station_ctrl_t::set_gas_flow(bool on) {
  snd_t* flow = services_->gas_flow_sound();
  if (!flow) return;
  if (on)
    eng::snd_play(flow);
  else
    eng::snd_stop(flow);
}

bool station_ctrl_t::gas_flow_playing() {
  snd_t* flow = services_->gas_flow_sound();
  // A missing loop counts as not playing, so end_refuel then plays no stop sound either.
  return flow && eng::snd_playing(flow);
}

// The first key bound to the impulse's alias; none leaves the key view empty.
const char* station_ctrl_t::impulse_key_name(int32_t impulse) {
  const inp_impulse_t* record = eng::inp_impulse_get(impulse);
  if (!record) return nullptr;
  const inp_trigger_t* trigger = eng::inp_trigger_impulsealias(record->alias, nullptr, 0);
  return trigger ? eng::inp_trigger_name(trigger) : nullptr;
}

void station_ctrl_t::open_dealer(int32_t dealer) { services_->show_notebook_at_dealer(dealer); }

bool station_ctrl_t::notebook_may_open() { return !splash_is_open(); }
