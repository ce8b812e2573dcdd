// economy_t: construction, the random source, the rounding helpers and the tables' release.
#include "economy/economy_core.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"

int32_t econ_round(float value) {
  // The negated range test also sends a value that is not a number to INT32_MIN, since converting
  // it would be undefined.
  if (!(value > -2147483648.0f && value < 2147483648.0f))
    return value > 0.0f ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(value));
}

// The two end entries get half the share of the inner ones. For a count of 3, r up to 0.25 gives
// 0, r from 0.75 gives 2, and the half between gives 1.
int32_t econ_pick(float r, int32_t count) {
  if (count <= 1) return 0;
  const int32_t pick = econ_round(r * static_cast<float>(count - 1));
  return pick < 0 ? 0 : (pick >= count ? count - 1 : pick);
}

int32_t econ_trunc(double value) {
  // The lower bound is one below INT32_MIN because -2147483648.5 still truncates to a valid value.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return value > 0.0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(value);
}

economy_t::economy_t() {
  std::memset(companies, 0, sizeof companies);
  for (company_t& company : companies) {
    // Zero is a valid truck index, so the cleared slots must be set to -1 to count as empty.
    for (int32_t& slot : company.fleet) slot = -1;
    std::strcpy(company.name, "Unknown");
    company.hire_countdown = 30.0f;
  }
  std::memset(&route_table, 0, sizeof route_table);
  // The first attempt comes 180 to 420 seconds in: 300 plus or minus 120.
  offer_timer = 300.0f + (random() - 0.5f) * 240.0f;
}

economy_t::~economy_t() { release_tables(); }

float economy_t::random() { return random_fn_ ? random_fn_(random_user_) : eng::sys_rand(); }

void economy_t::add_money(int32_t amount, bool) { companies[0].money += amount; }

void economy_t::add_prestige(float amount, bool) {
  float& prestige = companies[0].prestige;
  prestige += amount;
  if (prestige < 0.0f) prestige = 0.0f;
  if (prestige > 100.0f) prestige = 100.0f;
}

// Takes over one reference to the item. If the list cannot grow, that reference is dropped at once
// and the old list stays usable.
void economy_t::hold_shader(c_item_t* item) {
  if (shader_hold_count_ == shader_hold_room_) {
    const int32_t room = shader_hold_room_ ? shader_hold_room_ * 2 : 16;
    auto* grown = static_cast<c_item_t**>(
        eng::mem_sys_realloc(shader_holds_, sizeof(c_item_t*) * static_cast<size_t>(room)));
    if (!grown) {
      eng::ci_dec_refs(item);
      return;
    }
    shader_holds_ = grown;
    shader_hold_room_ = room;
  }
  shader_holds_[shader_hold_count_++] = item;
}

void economy_t::release_tables() {
  drivers.release();
  cities.release();
  cargos.release();
  specials.release();
  traders.release();
  dealers.release();
  trucks.release();
  offers.release();
  jobs.release();
  docks.release();
  active_docks.release();
  release_route_table();
  // The references go before the array that lists them. Resetting the pointer and counts lets the
  // destructor run after an explicit release without dropping them twice.
  for (int32_t i = 0; i < shader_hold_count_; ++i) eng::ci_dec_refs(shader_holds_[i]);
  if (shader_holds_) eng::mem_sys_free(shader_holds_);
  shader_holds_ = nullptr;
  shader_hold_count_ = shader_hold_room_ = 0;
}
