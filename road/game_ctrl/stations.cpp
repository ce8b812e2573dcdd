#include "road/game_ctrl/stations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/qsm.h"
#include "engine/snd.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/map_records.h"

namespace {

float distance2(const vec_t& p, const vec_t& q) {
  const float dx = p.x - q.x, dz = p.z - q.z;
  return dx * dx + dz * dz;
}

}  // namespace

void station_huds_t::update(const map_misc_item_t* const* items, size_t count) {
  if (!truck || !output) return;
  const vec_t p = truck->get_position();
  const bool stopped = truck->get_speed_mph() < station_stopped_mph;

  // Leaving the scales area: an unweighed truck with a job may be fined.
  if (state_.scales_zone) {
    const vec_t scales{state_.scales_point[0], 0.0f, state_.scales_point[1]};
    if (distance2(p, scales) > station_scales_zone2) {
      if (!state_.weighed) {
        const int32_t job = truck->get_trailer_job();
        if (job != -1 && output->random_unit() < 0.8f && economy) {
          const int32_t fine = economy->is_job_overweight(job) ? scales_fine(job, 2) : 1000;
          economy->report_offence(station_offence_scales, fine);
        }
      }
      state_.scales_zone = 0;
      state_.weighed = 0;
    }
  }

  const map_misc_item_t* found = nullptr;
  for (size_t i = 0; i < count && !found; ++i) {
    const map_misc_item_t* item = items[i];
    if (!item) continue;
    const float d2 = distance2(p, item->point[0]);
    if (item->type == map_misc_station) {
      if (d2 < station_dealer_range2) found = item;
    } else if (item->type == map_misc_scales) {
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
      state_.damage = truck->get_damage();
      if (!state_.service_shown && stopped) open_service();
      break;
    case map_misc_scales:
      if (!state_.scales_shown && stopped) weigh();
      break;
    default:
      if (found->type == map_misc_station && run_.dealer_ready) {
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
    state_.scales_shown = 0;
    output->hide_window(station_hud_scales);
  }
  run_.dealer_ready = 1;
}

void station_huds_t::open_fuel(const map_misc_item_t& item) {
  output->show_window(station_hud_fuel);
  state_.fuel_shown = 1;
  output->play_sound("/sounds/ui/gas_station_bell.ogg");
  state_.fuel_price = static_cast<float>(item.value[0]) * 0.01f;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f $", static_cast<double>(state_.fuel_price));
  output->set_text(station_hud_fuel, 100, text);
  output->set_text(station_hud_fuel, 110, "0");
  output->set_text(station_hud_fuel, 120, "0");
  if (const char* key = output->fuel_key_name()) output->set_text(station_hud_fuel, 130, key);
}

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
  state_.repair_cost =
      static_cast<int32_t>(std::lround(static_cast<double>(value) * state_.damage * 0.01));
  run_.repair_step_cost = station_repair_step_cost(state_.repair_cost, state_.damage);
  show_repair();
}

void station_huds_t::show_repair() {
  char text[128];
  format_money(state_.repair_cost, text, sizeof text, 0xFFFFFFFF);
  output->set_text(station_hud_service, 100, text);
  std::snprintf(text, sizeof text, "%d %%", static_cast<int>(std::lround(state_.damage * 100.0)));
  output->set_text(station_hud_service, 110, text);
}

int32_t station_huds_t::scales_fine(int32_t job, int32_t times) {
  const int64_t payment = economy ? int64_t{times} * economy->compute_job_payment(job) : 0;
  const long divisor = std::lround(8.0 + 4.0 * output->random_unit());
  return static_cast<int32_t>(payment / divisor);
}

void station_huds_t::weigh() {
  const int32_t job = truck->get_trailer_job();
  if (job == -1) {
    state_.weighed = 1;
    return;
  }
  output->show_window(station_hud_scales);
  state_.scales_shown = 1;
  int32_t fine = 0;
  char fine_text[128] = "@@ui_ok@@";
  if (economy && economy->is_job_overweight(job)) {
    fine = scales_fine(job, 1);
    format_money(fine, fine_text, sizeof fine_text, 0xFFFFFFFF);
    output->set_text(station_hud_scales, 100,
                     "<align hstyle=center>@@ui_weight@@<br>@@ui_check@@<br>@@ui_failed@@</align>");
  } else {
    output->set_text(station_hud_scales, 100,
                     "<align hstyle=center>@@ui_weight@@<br>@@ui_check@@<br>@@ui_passed@@</align>");
  }
  output->set_text(station_hud_scales, 110, fine_text);
  if (fine != 0 && !state_.weighed && economy) economy->add_money(-fine, true);
  state_.weighed = 1;
}

void station_huds_t::fuel_key(bool held, float dt) {
  if (!output) return;
  if (held) {
    if (state_.refuel_steps == 0) {
      output->play_sound("/sounds/ui/gas_start.ogg");
      output->set_gas_flow(true);
    }
    refuel_step(dt);
  } else if (state_.refuel_steps != 0) {
    if (output->gas_flow_playing()) output->set_gas_flow(false);
    output->play_sound("/sounds/ui/gas_start.ogg");
    state_.refuel_steps = 0;
    state_.refuel_timer = 0.0f;
  }
}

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
  state_.refuel_timer += station_step_time;
  ++state_.refuel_steps;

  const int32_t money = economy ? economy->get_money() : 0;
  float capacity = 0.0f, fuel = 0.0f;
  truck->get_fuel(capacity, fuel);
  // A zero price or tank would make the share endless: nothing can be sold then.
  if (fuel >= 99.0f || !economy || state_.fuel_price <= 0.0f || capacity <= 0.0f) {
    end_refuel();
    return;
  }
  int32_t amount = 1, needed = 1;
  if (state_.refuel_steps >= 10)
    amount = 100, needed = 10;
  else if (state_.refuel_steps >= 5)
    amount = 10, needed = 10;
  if (money <= needed) {
    end_refuel();
    return;
  }
  float share = static_cast<float>(amount) / state_.fuel_price * 100.0f / capacity;
  if (fuel + share > 100.0f) {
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
  if (!economy || state_.repair_cost <= 0 || state_.repair_cost >= economy->get_money()) return;
  // The step cost is not saved: a game loaded with the window open has none yet.
  if (run_.repair_step_cost <= 0)
    run_.repair_step_cost = station_repair_step_cost(state_.repair_cost, state_.damage);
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

// ---- the game controller's side ----------------------------------------------------------------

namespace {

struct station_window_def_t {
  const char* group;
  const char* name;
  const char* script;
};
constexpr station_window_def_t station_window_defs[station_hud_count] = {
    {"ico1", "gas", "/ui/ggasico.esc"},
    {"ico2", "service", "/ui/gserviceico.esc"},
    {"ico3", "scales", "/ui/gscalesico.esc"},
};
constexpr int station_window_layer = 4;
constexpr int station_sound_flags = 32;

class ctrl_station_output_t final : public station_output_t {
 public:
  explicit ctrl_station_output_t(game_ctrl_e& ctrl) : ctrl_(ctrl) {}

  bool show_window(station_hud_t hud) override {
    c_item_t*& window = ctrl_.station_windows[hud];
    if (!window) {
      const station_window_def_t& def = station_window_defs[hud];
      if (game_bridge_t* b = ctrl_.bridge())
        window = b->insert_window(def.group, def.name, station_window_layer, def.script);
      if (!window) return false;
    }
    ui_wshow(window, 0);
    return true;
  }
  void hide_window(station_hud_t hud) override {
    if (c_item_t* window = ctrl_.station_windows[hud]) ui_whide(window);
  }
  void set_text(station_hud_t hud, int view, const char* text) override {
    c_item_t* window = ctrl_.station_windows[hud];
    if (!window) return;
    auto* group = static_cast<ui_group_t*>(citem_acquire(window));
    if (!group) return;
    if (c_item_t* component = find_component(group, view, true)) {
      if (auto* entity = static_cast<entity_t*>(citem_acquire(component))) {
        me_dstring_set(entity, "value", text);
        citem_release(component);
      }
    }
    citem_release(window);
  }
  // One-shot sounds live in a small ring: the oldest is deleted when its place is needed again.
  void play_sound(const char* path) override {
    snd_t*& slot = ctrl_.station_sounds[ctrl_.next_station_sound];
    ctrl_.next_station_sound = (ctrl_.next_station_sound + 1) % game_ctrl_station_sounds;
    if (slot) eng::snd_delete(slot);
    slot = eng::snd_new(path, station_sound_flags, snd_tag_game);
    if (slot) eng::snd_play(slot);
  }
  void set_gas_flow(bool on) override {
    snd_t* flow = ctrl_.music.gas_flow;
    if (!flow) return;
    if (on)
      eng::snd_play(flow);
    else
      eng::snd_stop(flow);
  }
  bool gas_flow_playing() override {
    return ctrl_.music.gas_flow && eng::snd_playing(ctrl_.music.gas_flow);
  }
  // WAITING(host): the name of the key bound to the fuel impulse once the host's alias lookup of
  // a trigger has its arguments; until then the key view stays empty.
  const char* fuel_key_name() override { return nullptr; }
  // WAITING(screens): the notebook turns to its trucks page and takes the dealer.
  void open_dealer(int32_t) override {
    if (ctrl_.notebook) ui_wshow(ctrl_.notebook, game_ctrl_window_show);
  }
  float random_unit() override { return ctrl_.random_unit(); }

 private:
  game_ctrl_e& ctrl_;
};

}  // namespace

void game_ctrl_e::update_stations() {
  if (!station_truck) return;
  std::vector<const map_misc_item_t*> active;
  for (vptrlist_t::node_t* n = lists[ctrl_list_stations].head; n; n = n->next) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (index >= 0 && index < map.misc_items.count) active.push_back(&map.misc_items[index]);
  }
  ctrl_station_output_t output(*this);
  station_huds_t huds(stations, station_run);
  huds.truck = station_truck;
  huds.economy = station_economy;
  huds.output = &output;
  huds.update(active.data(), active.size());
}

void game_ctrl_e::station_keys(bool fuel_held, bool service_held, float dt) {
  if (!station_truck) return;
  ctrl_station_output_t output(*this);
  station_huds_t huds(stations, station_run);
  huds.truck = station_truck;
  huds.economy = station_economy;
  huds.output = &output;
  if (stations.fuel_shown) huds.fuel_key(fuel_held, dt);
  if (stations.service_shown) huds.service_key(service_held, dt);
}

void game_ctrl_e::free_station_sounds() {
  for (snd_t*& sound : station_sounds) {
    if (!sound) continue;
    if (eng::snd_playing(sound)) eng::snd_stop(sound);
    eng::snd_delete(sound);
    sound = nullptr;
  }
}

// ---- target models ------------------------------------------------------------------------------

namespace {

enum : int { target_general, target_gas, target_service, target_weigh };

struct target_def_t {
  const char* model;
  const char* shader;
  const char* animation;
};
constexpr target_def_t target_defs[4] = {
    {"/models/free_items/target/target2.qsm", "/models/free_items/target/target.shd",
     "/models/free_items/target/target2.qsa"},
    {"/models/free_items/target/target_gas.qsm", "/models/free_items/target/target_gas.shd",
     "/models/free_items/target/target_gas.qsa"},
    {"/models/free_items/target/target_service.qsm", "/models/free_items/target/target_service.shd",
     "/models/free_items/target/target_service.qsa"},
    {"/models/free_items/target/target_weigh.qsm", "/models/free_items/target/target_weigh.shd",
     "/models/free_items/target/target_weigh.qsa"},
};

}  // namespace

void game_ctrl_e::create_targets() {
  free_targets();
  for (int i = 0; i < 4; ++i) {
    const target_def_t& def = target_defs[i];
    qsm_t* model = eng::qsm_alloc(def.model, 0, 0, 16);
    if (!model) {
      eng::error("<game.ctrl> cannot load target model %s", def.model);
      continue;
    }
    eng::qsm_set_shader(model, 0, def.shader);
    eng::qsm_set_shader(model, 1, def.shader);
    if (qsm_info_t* info = eng::qsm_get_info(model))
      eng::qsm_anim_add_file(info, def.animation, nullptr);
    // WAITING(road): the world process's light callback once the controller's lighting exists.
    if (i == target_weigh) {
      const int desc = eng::qsm_adesc_create(model, 0, 0, 0, -1);
      eng::qsm_adesc_set_wspeeds(model, desc, 2.0f, -2.0f);
      eng::qsm_adesc_loop_forever(model, desc);
    }
    targets[i] = model;
  }
}

void game_ctrl_e::free_targets() {
  for (qsm_t*& model : targets) {
    if (model) eng::qsm_free(model);
    model = nullptr;
  }
}

void game_ctrl_e::draw_targets(float dt) {
  for (qsm_t* model : targets)
    if (model) eng::qsm_add_time(model, dt);
  for (vptrlist_t::node_t* n = lists[ctrl_list_stations].head; n; n = n->next) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (index < 0 || index >= map.misc_items.count) continue;
    const map_misc_item_t& item = map.misc_items[index];
    int which = target_general;
    if (item.type == map_misc_gas_station)
      which = target_gas;
    else if (item.type == map_misc_service)
      which = target_service;
    else if (item.type == map_misc_scales)
      which = target_weigh;
    qsm_t* model = targets[which];
    if (!model) continue;
    eng::gfx_push();
    eng::gfx_translate(item.point[0].x, item.point[0].y, item.point[0].z);
    eng::qsm_draw(model, 0, 0xFFFFFFFFu);
    eng::gfx_pop();
  }
}
