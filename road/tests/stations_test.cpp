// Station HUDs: opening at a stopped truck, paying for fuel and repair in steps, weighing and the
// fine for a scales passed by, dealer points, and closing when no station is in range.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "road/game_ctrl/hotkeys.h"
#include "road/game_ctrl/stations.h"
#include "road/map_records.h"

namespace {

struct test_truck_t : station_truck_t {
  vec_t position{};
  float speed = 0.0f, capacity = 400.0f, fuel = 50.0f, damage = 0.0f, repaired = 0.0f;
  int32_t job = -1;
  float load = 0.0f;
  float get_speed_mph() override { return speed; }
  float get_speed() override { return speed / 0.0223694f; }
  vec_t get_position() override { return position; }
  void get_fuel(float& c, float& f) override { c = capacity, f = fuel; }
  void set_fuel(float f) override { fuel = f; }
  float get_damage() override { return damage; }
  void repair(float amount) override { repaired += amount; }
  int32_t get_trailer_job() override { return job; }
  float get_trailer_load() override { return load; }
};

struct test_economy_t : station_economy_t {
  int32_t money = 100000, truck_value = 50000, payment = 12000;
  bool overweight = false;
  std::vector<std::pair<int, int>> offences;
  std::vector<int32_t> dealers;
  int32_t get_money() override { return money; }
  void add_money(int32_t amount, bool) override { money += amount; }
  int32_t get_player_truck_value() override { return truck_value; }
  int32_t compute_job_payment(int32_t) override { return payment; }
  bool is_job_overweight(int32_t) override { return overweight; }
  void mark_dealer_known(int32_t d) override { dealers.push_back(d); }
  void report_offence(int32_t o, int32_t f) override { offences.emplace_back(o, f); }
};

struct test_output_t : station_output_t {
  bool shown[station_hud_count] = {};
  std::map<std::pair<int, int>, std::string> texts;
  std::vector<std::string> sounds;
  bool flow = false;
  float rand = 0.5f;
  std::vector<int32_t> notebook;
  bool show_window(station_hud_t h) override { return shown[h] = true; }
  void hide_window(station_hud_t h) override { shown[h] = false; }
  void set_text(station_hud_t h, int v, const char* t) override { texts[{h, v}] = t; }
  void play_sound(const char* p) override { sounds.emplace_back(p); }
  void set_gas_flow(bool on) override { flow = on; }
  bool gas_flow_playing() override { return flow; }
  const char* impulse_key_name(int32_t impulse) override {
    return impulse == game_impulse_gas_pump  ? "f5"
           : impulse == game_impulse_service ? "f6"
                                             : nullptr;
  }
  void open_dealer(int32_t d) override { notebook.push_back(d); }
  bool loading = false;
  bool notebook_may_open() override { return !loading; }
  float random_unit() override { return rand; }
};

class stations : public ::testing::Test {
 protected:
  void SetUp() override {
    huds.truck = &truck;
    huds.economy = &economy;
    huds.output = &output;
    state.fuel_price = 1.58f;
  }
  map_misc_item_t* add(int32_t type, float x, float z, int32_t value) {
    auto& item = items.emplace_back(new map_misc_item_t);
    item->type = type;
    item->point[0] = {x, 0.0f, z};
    item->value[0] = value;
    return item.get();
  }
  void update() {
    std::vector<const map_misc_item_t*> list;
    for (auto& i : items) list.push_back(i.get());
    huds.update(list.data(), list.size());
  }
  std::string text(station_hud_t h, int v) { return output.texts[{h, v}]; }

  game_station_state_t state;
  station_run_t run;
  station_huds_t huds{state, run};
  test_truck_t truck;
  test_economy_t economy;
  test_output_t output;
  std::vector<std::unique_ptr<map_misc_item_t>> items;
};

TEST_F(stations, fuel_hud_opens_only_when_stopped_and_shows_price) {
  add(map_misc_gas_station, 100.0f, 100.0f, 200);
  truck.speed = 10.0f;
  update();
  EXPECT_FALSE(output.shown[station_hud_fuel]);
  truck.speed = 4.0f;
  update();
  ASSERT_TRUE(output.shown[station_hud_fuel]);
  EXPECT_EQ(text(station_hud_fuel, 100), "2.00 $");
  EXPECT_EQ(text(station_hud_fuel, 110), "0");
  EXPECT_EQ(text(station_hud_fuel, 120), "0");
  // The fuel key as the keyboard shows it.
  EXPECT_EQ(text(station_hud_fuel, 130), "F5");
  EXPECT_EQ(output.sounds.back(), "/sounds/ui/gas_station_bell.ogg");

  // Driving away closes it and forgets the payment.
  state.fuel_paid = 7;
  truck.position = {5000.0f, 0.0f, 0.0f};
  update();
  EXPECT_FALSE(output.shown[station_hud_fuel]);
  EXPECT_EQ(state.fuel_paid, 0);
}

TEST_F(stations, refuelling_pays_in_growing_steps_and_tops_up_the_tank) {
  add(map_misc_gas_station, 0.0f, 0.0f, 200);
  update();
  truck.fuel = 98.5f;
  // Steps 1-9 buy 1 and 10 units worth; step 10 would buy 100 but the tank takes only the rest.
  for (int i = 0; i < 9; ++i) huds.fuel_key(true, 0.3f);
  EXPECT_TRUE(truck.fuel >= 99.0f);
  EXPECT_FALSE(output.flow);  // full: refuelling ended
  EXPECT_EQ(output.sounds.back(), "/sounds/ui/gas_stop.ogg");

  // The share is clipped at a full tank: 1.5 % of 400 at 2.00 costs 12.
  truck.fuel = 98.5f;
  state.refuel_steps = 9;
  state.fuel_paid = 0;
  state.refuel_timer = 0.0f;
  const int32_t before = economy.money;
  huds.refuel_step(0.3f);
  EXPECT_FLOAT_EQ(truck.fuel, 100.0f);
  EXPECT_EQ(before - economy.money, 12);
  EXPECT_EQ(text(station_hud_fuel, 120), "12");
  EXPECT_EQ(text(station_hud_fuel, 110), "6.00");
}

// The fuel key on a tank that takes nothing more gets an answer in the window: the tank is full,
// and, when this visit bought nothing, that nothing was charged. The notice goes with the window.
TEST_F(stations, a_full_tank_says_so_and_charges_nothing) {
  add(map_misc_gas_station, 0.0f, 0.0f, 200);
  update();
  EXPECT_EQ(text(station_hud_fuel, 140), " ");
  truck.fuel = 99.6f;
  const int32_t before = economy.money;
  for (int i = 0; i < 12; ++i) huds.fuel_key(true, 0.3f);
  EXPECT_EQ(economy.money, before);
  EXPECT_FLOAT_EQ(truck.fuel, 99.6f);
  EXPECT_EQ(text(station_hud_fuel, 110), "0");
  EXPECT_EQ(text(station_hud_fuel, 120), "0");
  EXPECT_EQ(text(station_hud_fuel, 140), station_fuel_full_unpaid);
  EXPECT_FALSE(output.flow);
  EXPECT_EQ(output.sounds.back(), "/sounds/ui/gas_stop.ogg");

  // Topped up on this visit (four steps of 1 at 2.00 a unit, 0.125 % of 400 each): full, with
  // what was paid still shown beside it.
  huds.fuel_key(false, 0.3f);
  truck.fuel = 98.5f;
  for (int i = 0; i < 12; ++i) huds.fuel_key(true, 0.3f);
  EXPECT_FLOAT_EQ(truck.fuel, 99.0f);
  EXPECT_EQ(before - economy.money, 4);
  EXPECT_EQ(text(station_hud_fuel, 120), "4");
  EXPECT_EQ(text(station_hud_fuel, 140), station_fuel_full);

  // Driven away and back: the window opens without the old notice.
  truck.position = {5000.0f, 0.0f, 0.0f};
  update();
  truck.position = {};
  update();
  ASSERT_TRUE(output.shown[station_hud_fuel]);
  EXPECT_EQ(text(station_hud_fuel, 140), " ");
}

// Steps of 1 need more than 1 money, steps of 10 and 100 more than 10; a step never costs more
// than the money left. Without the money needed the refuelling ends with the stop sound.
TEST_F(stations, refuelling_ends_without_money_and_never_costs_more_than_is_left) {
  struct money_case {
    int32_t money;
    int presses;
    int32_t left;
    float fuel;
    const char* paid;
  };
  add(map_misc_gas_station, 0.0f, 0.0f, 200);
  for (const money_case& c : {
           // Four steps of 1 leave 1; the fifth (amount 10) ends.
           money_case{5, 5, 1, 10.5f, "4"},
           // 4 x 1 and 5 x 10 leave 50; the tenth (100 worth) buys for those 50 (104 at 2.00 is
           // 52 units, 13 % of 400); the eleventh ends.
           money_case{104, 11, 0, 23.0f, "104"},
       }) {
    SCOPED_TRACE(c.money);
    state = {};
    output.flow = false;
    update();
    truck.fuel = 10.0f;
    economy.money = c.money;
    for (int i = 0; i < c.presses; ++i) huds.fuel_key(true, 0.3f);
    EXPECT_EQ(economy.money, c.left);
    EXPECT_FLOAT_EQ(truck.fuel, c.fuel);
    EXPECT_EQ(text(station_hud_fuel, 120), c.paid);
    EXPECT_EQ(state.refuel_steps, c.presses);
    EXPECT_FALSE(output.flow);
    EXPECT_EQ(output.sounds.back(), "/sounds/ui/gas_stop.ogg");
    EXPECT_EQ(text(station_hud_fuel, 140), station_fuel_no_money);
    huds.fuel_key(false, 0.3f);
    EXPECT_EQ(state.refuel_steps, 0);
  }
}

TEST_F(stations, a_station_without_a_price_sells_nothing) {
  add(map_misc_gas_station, 0.0f, 0.0f, 0);
  update();
  huds.fuel_key(true, 0.3f);
  EXPECT_EQ(economy.money, 100000);
  EXPECT_FLOAT_EQ(truck.fuel, 50.0f);
  EXPECT_EQ(text(station_hud_fuel, 110), "0");
}

TEST_F(stations, service_repairs_in_tenths) {
  add(map_misc_service, 0.0f, 0.0f, 0);
  truck.damage = 0.3f;
  update();
  ASSERT_TRUE(output.shown[station_hud_service]);
  EXPECT_EQ(state.repair_cost, 150);  // 50000 x 0.3 x 0.01
  EXPECT_EQ(run.repair_step_cost, 50);
  EXPECT_EQ(text(station_hud_service, 110), "30 %");
  EXPECT_EQ(text(station_hud_service, 120), "F6");  // the service key as the keyboard shows it
  for (int i = 0; i < 3; ++i) huds.service_key(true, 0.3f);
  EXPECT_EQ(economy.money, 100000 - 150);
  EXPECT_EQ(state.repair_cost, 0);
  EXPECT_NEAR(truck.repaired, 0.3f, 1e-5f);
  // Nothing left to pay: further presses change nothing.
  huds.service_key(true, 0.3f);
  EXPECT_EQ(economy.money, 100000 - 150);
}

// The step cost is not saved: a game loaded with the service window open has cost and damage but
// no step cost; the repair then costs the same as before the save.
TEST_F(stations, repair_after_a_load_pays_in_steps_and_damage_stays_at_zero_or_above) {
  struct repair_case {
    const char* what;
    int32_t cost;
    float damage;
    int32_t step_cost;
    int32_t paid;
    float damage_left;
  };
  for (const repair_case& c : {repair_case{"as saved", 150, 0.3f, 50, 150, 0.0f},
                               repair_case{"damage behind the cost", 150, 0.05f, 300, 150, 0.0f},
                               repair_case{"cost without damage", 40, 0.0f, 40, 40, 0.0f}}) {
    SCOPED_TRACE(c.what);
    state = {};
    run = {};
    economy.money = 100000;
    truck.repaired = 0.0f;
    state.service_shown = 1;
    state.repair_cost = c.cost;
    state.damage = c.damage;
    for (int i = 0; i < 6; ++i) {
      huds.service_key(true, 0.3f);
      EXPECT_GE(state.damage, 0.0f) << i;
      if (i == 0) {
        EXPECT_EQ(run.repair_step_cost, c.step_cost);
      }
    }
    EXPECT_EQ(100000 - economy.money, c.paid);
    EXPECT_EQ(state.repair_cost, 0);
    EXPECT_NEAR(state.damage, c.damage_left, 1e-5f);
    EXPECT_GT(truck.repaired, 0.0f);
  }
  // Steps of a window opened with less damage than the cost was made for end at 0 %.
  state = {};
  run = {};
  items.clear();
  add(map_misc_service, 0.0f, 0.0f, 0);
  truck.damage = 0.3f;
  update();
  truck.damage = 0.15f;  // repaired elsewhere meanwhile
  update();
  for (int i = 0; i < 3; ++i) huds.service_key(true, 0.3f);
  EXPECT_EQ(state.damage, 0.0f);
  EXPECT_EQ(text(station_hud_service, 110), "0 %");
}

TEST_F(stations, undamaged_truck_pays_nothing) {
  add(map_misc_truck_stop, 0.0f, 0.0f, 150);
  update();
  EXPECT_EQ(state.repair_cost, 0);
  EXPECT_EQ(run.repair_step_cost, 0);
  huds.service_key(true, 1.0f);
  EXPECT_EQ(economy.money, 100000);
  EXPECT_EQ(truck.repaired, 0.0f);
}

// The scales window says what was found: the verdict, within or over the limit, the load weighed
// and the fine (none, or the money taken shown as a debt); a stop is charged once per entry.
TEST_F(stations, scales_weigh_say_what_they_found_and_fine_once_per_entry) {
  struct weigh_case {
    bool overweight;
    const char* verdict;
    const char* meaning;
    const char* fine;
    int32_t money;
  };
  for (const weigh_case& c : {
           weigh_case{false, station_scales_passed, station_scales_within, station_scales_no_fine,
                      100000},
           // The fine: the payment 12,000 over round(8 + 4 x 0.5) = 10.
           weigh_case{true, station_scales_failed, station_scales_over,
                      "<color value=ffff5a4a>-$1,200<color value=FFFFFFFF>", 100000 - 1200},
       }) {
    SCOPED_TRACE(c.overweight);
    items.clear();
    state = {};
    output.texts.clear();
    economy.money = 100000;
    economy.offences.clear();
    add(map_misc_scales, 0.0f, 0.0f, 0);
    truck.position = {};
    truck.job = 3;
    truck.load = 7500.0f;  // chemicals: 2.5 empty trucks of 3,000 kg
    economy.overweight = c.overweight;
    output.rand = 0.5f;
    update();
    ASSERT_TRUE(output.shown[station_hud_scales]);
    EXPECT_EQ(text(station_hud_scales, 100), c.verdict);
    EXPECT_EQ(text(station_hud_scales, 130), c.meaning);
    EXPECT_EQ(text(station_hud_scales, 120),
              "<color value=ffffffff>7 500<color value=FFFFFFFF> kg");
    EXPECT_EQ(text(station_hud_scales, 110), c.fine);
    EXPECT_EQ(economy.money, c.money);
    // Standing on: no second charge.
    update();
    EXPECT_EQ(economy.money, c.money);
    // Leaving the area after being weighed reports nothing.
    truck.position = {10000.0f, 0.0f, 0.0f};
    update();
    EXPECT_FALSE(output.shown[station_hud_scales]);
    EXPECT_TRUE(economy.offences.empty());
    EXPECT_EQ(state.scales_zone, 0);
  }
}

TEST_F(stations, scales_passed_by_is_fined_with_a_trailer_only) {
  struct row_t {
    int32_t job;
    bool overweight;
    float rand;
    int fine;  // -1: none
  } rows[] = {
      {3, false, 0.5f, 1000}, {3, true, 0.5f, 2400}, {3, true, 0.9f, -1}, {-1, true, 0.1f, -1}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.fine);
    state = {};
    economy.offences.clear();
    items.clear();
    add(map_misc_scales, 0.0f, 0.0f, 0);
    truck.job = r.job;
    economy.overweight = r.overweight;
    output.rand = r.rand;
    truck.speed = 50.0f;
    truck.position = {1000.0f, 0.0f, 0.0f};
    update();
    EXPECT_EQ(state.scales_zone, 1);
    truck.position = {9500.0f, 0.0f, 0.0f};
    update();
    EXPECT_EQ(state.scales_zone, 0);
    if (r.fine < 0) {
      EXPECT_TRUE(economy.offences.empty());
    } else {
      ASSERT_EQ(economy.offences.size(), 1u);
      EXPECT_EQ(economy.offences[0], std::make_pair(180, r.fine));
    }
  }
}

TEST_F(stations, scales_without_trailer_only_marks_weighed) {
  add(map_misc_scales, 0.0f, 0.0f, 0);
  update();
  EXPECT_FALSE(output.shown[station_hud_scales]);
  EXPECT_EQ(state.weighed, 1);
}

TEST_F(stations, dealer_opens_notebook_once_per_visit_and_first_in_list_wins) {
  add(map_misc_station, 0.0f, 0.0f, 4);
  add(map_misc_gas_station, 10.0f, 0.0f, 200);
  truck.speed = 50.0f;
  update();
  update();
  EXPECT_EQ(economy.dealers, std::vector<int32_t>{4});
  EXPECT_EQ(output.notebook, std::vector<int32_t>{4});
  EXPECT_FALSE(output.shown[station_hud_fuel]);
  truck.position = {5000.0f, 0.0f, 0.0f};
  update();
  truck.position = {};
  update();
  EXPECT_EQ(output.notebook.size(), 2u);
}

// A game loaded in a dealer's lot: the notebook waits until the loading screen has gone, and the
// dealer is then visited once.
TEST_F(stations, dealer_waits_for_the_loading_screen) {
  add(map_misc_station, 0.0f, 0.0f, 4);
  output.loading = true;
  update();
  update();
  EXPECT_TRUE(output.notebook.empty());
  EXPECT_TRUE(economy.dealers.empty());
  output.loading = false;
  update();
  update();
  EXPECT_EQ(output.notebook, std::vector<int32_t>{4});
  EXPECT_EQ(economy.dealers, std::vector<int32_t>{4});
}

TEST_F(stations, nothing_happens_without_the_truck) {
  add(map_misc_gas_station, 0.0f, 0.0f, 200);
  huds.truck = nullptr;
  update();
  huds.fuel_key(true, 1.0f);
  EXPECT_FALSE(output.shown[station_hud_fuel]);
  EXPECT_EQ(economy.money, 100000);
}

}  // namespace
