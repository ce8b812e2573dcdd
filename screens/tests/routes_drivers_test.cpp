// The routes page's drivers: the selected fleet slot's driver panel, the hired driver's route as
// arrows (the job under way with its marker, the next four), the markers of his preferred cities,
// the highlights of his preferred cargos, and the right-click toggles that plan his route again.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "screens/comps/bars.h"
#include "screens/notebook/routes_page.h"
#include "screens/tests/notebook_fixture.h"
#include "ui/ui.h"

namespace notebook_test {
namespace {

TEST(routes_preferences, toggles_take_out_put_first_and_refuse_what_a_byte_cannot_hold) {
  const struct {
    std::array<int8_t, 3> before;
    int32_t value;
    bool changed;
    std::array<int8_t, 3> after;
  } cases[] = {
      {{1, 2, 3}, 2, true, {1, 3, -1}},        // the second of three: the third moves up
      {{1, 2, 3}, 1, true, {2, 3, -1}},        // the first
      {{1, 2, 3}, 3, true, {1, 2, -1}},        // the last
      {{1, 2, 3}, 9, true, {9, 1, 2}},         // a fourth goes first and drops the third
      {{-1, -1, -1}, 0, true, {0, -1, -1}},    // into an empty list
      {{5, -1, -1}, 127, true, {127, 5, -1}},  // the largest a signed byte holds
      {{1, 2, 3}, 130, false, {1, 2, 3}},      // beyond a signed byte
      {{1, 2, 3}, -1, false, {1, 2, 3}},       // no index at all
  };
  for (const auto& c : cases) {
    int8_t entries[3] = {c.before[0], c.before[1], c.before[2]};
    EXPECT_EQ(routes_toggle_preference(entries, c.value), c.changed) << c.value;
    EXPECT_EQ((std::array<int8_t, 3>{entries[0], entries[1], entries[2]}), c.after) << c.value;
  }
}

// Fleet slot 2 holds truck 1, driven by driver 0 with a job under way and one planned job; slot 0
// holds truck 0, whose record names driver 1 (the player's own).
class routes_drivers : public notebook_session {
 protected:
  void SetUp() override {
    notebook_session::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GE(economy->trucks.count, 2);
    ASSERT_GE(economy->drivers.count, 2);
    ASSERT_GE(economy->jobs.count, 2);
    company_t& player = economy->companies[0];
    for (int32_t& slot : player.fleet) slot = -1;
    player.fleet[0] = 0;
    player.fleet[2] = 1;
    economy->trucks[0].owner = 1;
    economy->trucks[1].owner = 0;
    driver_t& d = economy->drivers[0];
    d.owner = 0;
    d.truck = 1;
    d.progress = 0.5f;
    d.jobs[0] = job_a();
    d.jobs[1] = job_b();
    d.jobs[2] = -1;
    d.jobs[3] = economy->jobs.count + 7;  // outside the table
    d.jobs[4] = -1;
    for (int n = 0; n < 3; ++n) d.pref_cities[n] = d.pref_cargos[n] = -1;
    open();
    page_window = page(notebook_page_routes);
    handler = page_handler<ui_screen_routes_t>(notebook_page_routes);
    ASSERT_NE(handler, nullptr);
  }
  // Two jobs whose cities both have buttons.
  int32_t job_a() const { return 0; }
  int32_t job_b() const { return economy->jobs.count - 1; }
  driver_t& hired() { return economy->drivers[0]; }
  // A click on truck button 40 + slot.
  void select(int slot) {
    ASSERT_TRUE(with_window_view(page_window, routes_first_truck + slot,
                                 [&](ui_view_t& v) { handler->handle(&v, 2, nullptr); }));
  }
  ui_arrow_t* arrow(int i) {
    ui_view_t* v = handler->driver_arrows[i] ? acquire_view(handler->driver_arrows[i]) : nullptr;
    if (v) release_view(handler->driver_arrows[i]);
    return dynamic_cast<ui_arrow_t*>(v);
  }
  ui_view_t* marker(int n) {
    ui_view_t* v = handler->markers[n] ? acquire_view(handler->markers[n]) : nullptr;
    if (v) release_view(handler->markers[n]);
    return v;
  }
  int shown_arrows() {
    int n = 0;
    for (int i = 0; i < routes_driver_arrows; ++i) n += arrow(i) && arrow(i)->visible ? 1 : 0;
    return n;
  }
  // A right click (button mask 4) on a view of the page; `row` goes in the parameter's fifth word.
  void right_click(int id, uint32_t row = 0) {
    ui_pointer_param_t p{};
    p.buttons = routes_pointer_toggle;
    p.user = row;
    with_window_view(page_window, id, [&](ui_view_t& v) { handler->handle(&v, 12, &p); });
  }
  std::string colour_of_cargo(int32_t cargo) {
    std::string zml = "<none>";
    with_window_view(page_window, routes_cargo_list, [&](ui_view_t& v) {
      auto& list = dynamic_cast<ui_list_t&>(v);
      for (uint32_t i = 0; i < list.count(); ++i) {
        ui_list_item_t item;
        item.present = ui_item_zml | ui_item_data;
        if (list.get_item(i, item) && item.data == static_cast<uint32_t>(cargo))
          zml = item.zml.text();
      }
    });
    const size_t bar = zml.find('|');
    return bar == std::string::npos ? zml : zml.substr(bar + 1);
  }
  int32_t cargo_row(int32_t cargo) {
    int32_t row = -1;
    with_window_view(page_window, routes_cargo_list, [&](ui_view_t& v) {
      auto& list = dynamic_cast<ui_list_t&>(v);
      for (uint32_t i = 0; i < list.count(); ++i) {
        ui_list_item_t item;
        item.present = ui_item_data;
        if (list.get_item(i, item) && item.data == static_cast<uint32_t>(cargo))
          row = static_cast<int32_t>(i);
      }
    });
    return row;
  }

  c_item_t* page_window = nullptr;
  ui_screen_routes_t* handler = nullptr;
};

TEST_F(routes_drivers, a_hired_drivers_route_panel_and_marker_halfway_along_the_job) {
  select(2);
  EXPECT_EQ(notebook_get_selected(), 2);
  EXPECT_EQ(handler->selected_truck, 1);
  ui_arrow_t* current = arrow(2);
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->visible);
  int32_t style = 0, value = -1;
  current->get_type_value(style, value);
  EXPECT_EQ(style, 3);
  EXPECT_EQ(value, job_a());
  // The marker lies halfway between the source and destination buttons' centres.
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  ASSERT_TRUE(handler->city_centre(economy->get_job_source_city(job_a()), ax, ay));
  ASSERT_TRUE(handler->city_centre(economy->get_job_destination_city(job_a()), bx, by));
  vec_t centre{};
  for (const vec_t& p : current->marker.positions) centre = centre + p * 0.25f;
  EXPECT_NEAR(centre.x, (ax + bx) * 0.5f, 0.01f);
  EXPECT_NEAR(centre.y, (ay + by) * 0.5f, 0.01f);

  // The next jobs: slot 2's first next-job arrow; an empty slot and one outside the table draw
  // nothing.
  ui_arrow_t* next = arrow(fleet_slots + 4 * 2);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->visible);
  next->get_type_value(style, value);
  EXPECT_EQ(style, 2);
  EXPECT_EQ(value, job_b());
  EXPECT_EQ(shown_arrows(), 2);

  EXPECT_NE(property(page_window, routes_job_cargo), " ");
  EXPECT_NE(property(page_window, routes_job_source), " ");
  char name[129] = {};
  economy->get_driver_string(hired().name, "name", name, sizeof name);
  EXPECT_EQ(property(page_window, routes_driver_name), name);
  EXPECT_NE(property(page_window, routes_driver_salary), "@@ui_na@@");
  EXPECT_EQ(property(page_window, routes_driver_portrait, "text")
                .rfind("<img src=/shaders/ui/icons/driver/", 0),
            0u);
}

TEST_F(routes_drivers, the_map_tooltip_lists_the_hired_drivers_next_jobs_under_the_pointer) {
  handler->hide_listing();
  select(2);
  const int32_t a = economy->get_job_source_city(job_b());
  const int32_t b = economy->get_job_destination_city(job_b());
  ASSERT_NE(a, b);
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  ASSERT_TRUE(handler->city_centre(a, ax, ay));
  ASSERT_TRUE(handler->city_centre(b, bx, by));
  const std::string cities = std::string(" : ") + economy->cities[a].name + " -> " +
                             economy->cities[b].name + "</font><br>";
  c_item_t* pointer = ui_pget(0);
  ASSERT_NE(pointer, nullptr);
  handler->map_tooltip((ax + bx) / 2, (ay + by) / 2);
  const std::string text = property(pointer, 100, "text");
  const size_t green = text.find("<font @@__fnt_sml@@>\\g");
  ASSERT_NE(green, std::string::npos) << text;
  const std::string line = text.substr(green, text.find("<br>", green) + 4 - green);
  ASSERT_GE(line.size(), cities.size());
  EXPECT_EQ(line.substr(line.size() - cities.size()), cities) << "the job's cities, in order";
  // The player's own slot has no planned jobs to list.
  select(0);
  handler->map_tooltip((ax + bx) / 2, (ay + by) / 2);
  EXPECT_EQ(property(pointer, 100, "text").find("\\g"), std::string::npos);
}

TEST_F(routes_drivers, toggles_change_the_preferences_plan_the_route_and_move_the_markers) {
  select(2);
  const int32_t cities = economy->cities.count;
  ASSERT_GE(cities, 4);
  hired().pref_cities[0] = 0;
  hired().pref_cities[1] = 1;
  hired().pref_cities[2] = 2;
  for (int k = 1; k < driver_job_slots; ++k) hired().jobs[k] = -1;
  right_click(routes_first_city + 1);
  EXPECT_EQ(hired().pref_cities[0], 0);
  EXPECT_EQ(hired().pref_cities[1], 2);
  EXPECT_EQ(hired().pref_cities[2], -1);
  // The route was planned again from the job under way, as the economy plans it.
  driver_t planned = hired();
  for (int k = 1; k < driver_job_slots; ++k) planned.jobs[k] = -1;
  economy->plan_driver_route(&planned);
  for (int k = 1; k < driver_job_slots; ++k) EXPECT_EQ(hired().jobs[k], planned.jobs[k]) << k;
  EXPECT_NE(hired().jobs[1], -1);

  // The markers sit on the preferred cities' buttons; the third is hidden.
  for (int n = 0; n < 2; ++n) {
    ui_view_t* m = marker(n);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->visible) << n;
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(handler->city_centre(hired().pref_cities[n], cx, cy));
    EXPECT_EQ(m->rect.left, static_cast<float>(cx - 16)) << n;
    EXPECT_EQ(m->rect.top, static_cast<float>(cy + 16)) << n;
  }
  ASSERT_NE(marker(2), nullptr);
  EXPECT_FALSE(marker(2)->visible);

  // A cargo row: its cargo goes first and is highlighted.
  int32_t cargo = -1;
  for (int32_t c = 0; c < economy->cargos.count && cargo == -1; ++c)
    if (cargo_row(c) >= 0) cargo = c;
  ASSERT_NE(cargo, -1);
  EXPECT_EQ(colour_of_cargo(cargo), "00000000");
  right_click(routes_cargo_list, static_cast<uint32_t>(cargo_row(cargo)));
  EXPECT_EQ(hired().pref_cargos[0], cargo);
  EXPECT_EQ(colour_of_cargo(cargo), "FFC8F0C8");
  right_click(routes_cargo_list, static_cast<uint32_t>(cargo_row(cargo)));
  EXPECT_EQ(hired().pref_cargos[0], -1);
  EXPECT_EQ(colour_of_cargo(cargo), "00000000");

  // Another button than the right one toggles nothing.
  ui_pointer_param_t left{};
  left.buttons = 1;
  with_window_view(page_window, routes_first_city + 3,
                   [&](ui_view_t& v) { handler->handle(&v, 12, &left); });
  EXPECT_EQ(hired().pref_cities[0], 0);
}

TEST_F(routes_drivers, the_players_own_truck_shows_the_company_and_keeps_its_preferences) {
  driver_t& own = economy->drivers[1];
  own.pref_cities[0] = 2;
  own.pref_cities[1] = own.pref_cities[2] = -1;
  own.pref_cargos[0] = own.pref_cargos[1] = own.pref_cargos[2] = -1;
  own.jobs[0] = job_a();
  select(2);
  select(0);
  EXPECT_EQ(notebook_get_selected(), 0);
  EXPECT_EQ(shown_arrows(), 0) << "no route for the player's own truck";
  EXPECT_EQ(property(page_window, routes_job_cargo), " ");
  char company[sizeof economy->companies[0].name + 1] = {};
  std::memcpy(company, economy->companies[0].name, sizeof economy->companies[0].name);
  EXPECT_EQ(property(page_window, routes_driver_name), company);
  EXPECT_EQ(property(page_window, routes_driver_salary), "@@ui_na@@");
  ASSERT_NE(marker(0), nullptr);
  EXPECT_TRUE(marker(0)->visible) << "the player's own preferred city";
  right_click(routes_first_city + 1);
  EXPECT_EQ(own.pref_cities[0], 2) << "toggles on slot 0 do nothing";
  EXPECT_EQ(own.pref_cities[1], -1);

  // An empty slot: the empty panel, no markers.
  select(5);
  EXPECT_EQ(handler->selected_truck, -1);
  EXPECT_EQ(property(page_window, routes_driver_name), "@@ui_na@@");
  EXPECT_EQ(property(page_window, routes_driver_stars), "0");
  EXPECT_FALSE(marker(0)->visible);
}

}  // namespace
}  // namespace notebook_test
