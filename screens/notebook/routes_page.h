// The routes page "ui.handler.screen.routes" (page 0 of the notebook, "/ui/notebook/routes.esc"):
// the country map (picture 20) with a button per city (10000 + city, made on the first show before
// the anchor 21 at the city's "posx"/"posy" on a 511 x 255 grid), the flags of the dominated cities
// with a bar per company, the cargo list (10) of the cargos with jobs, the job listings by city
// (jobs from or to it, tabs 210 and 200) or by cargo drawn as arrows from source to destination
// (grown 16 at a time, hidden again by 220), the tooltips at the pointer, the fleet's truck buttons
// (40 to 47), the money (300), prestige (310) and the quick help (500).
//
// The selected fleet slot's driver: portrait, name, salary and stars (60 to 63); for a hired
// driver his route on the map, the job under way as an arrow with a marker at his progress (its
// cargo and cities in 100, 110, 120) and the next four jobs the economy chained for him; his three
// preferred cities as markers on their buttons and his preferred cargos highlighted in the cargo
// list. A right click (button mask 4) on a city button or a cargo row toggles the preference and
// the economy plans his route again. The player's own truck (slot 0) has no route and keeps its
// preferences.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/zml.h"
#include "screens/notebook/notebook.h"

constexpr int routes_cargo_list = 10;
constexpr int routes_map_picture = 20;
constexpr int routes_anchor = 21;
constexpr int routes_first_truck = 40;
constexpr int routes_driver_portrait = 60;
constexpr int routes_driver_name = 61;
constexpr int routes_driver_salary = 62;
constexpr int routes_driver_stars = 63;
constexpr int routes_job_cargo = 100;
constexpr int routes_job_source = 110;
constexpr int routes_job_destination = 120;
constexpr int routes_tab_to = 200;
constexpr int routes_tab_from = 210;
constexpr int routes_hide_button = 220;
constexpr int routes_money = 300;
constexpr int routes_prestige = 310;
constexpr int routes_quick_help = 500;
constexpr int routes_first_city = 10000;
constexpr int routes_last_city = 11000;
constexpr int routes_row_step = 16;
constexpr size_t routes_flags_bytes = 4096;
// Driver arrows: slot k's job under way is arrow k, its next jobs 8 + 4 k + n (n = 0..3).
constexpr int routes_driver_arrows = fleet_slots * driver_job_slots;
constexpr int routes_markers = 3;
constexpr int32_t routes_pointer_toggle = 4;  // the button mask of a preference toggle
// The grid the cities' positions are given on.
constexpr float routes_grid_width = 511.0f;
constexpr float routes_grid_height = 255.0f;

struct flag_position_t {
  float x = 0.0f;
  float y = 0.0f;  // from the top of a 1024 x 768 screen
  bool set = false;
};

class ui_screen_routes_t : public notebook_screen_t {
 public:
  ui_screen_routes_t();
  ~ui_screen_routes_t() override;

  void on_wcreate() override;
  void on_wdestroy() override;
  void on_wshow() override;
  // The base's, then the flags over the window.
  void post_wdraw() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  virtual const char* get_class_name();

  // The generated components: city buttons, cargo list.
  void build_city_buttons(economy_t& economy);
  void build_cargo_list(economy_t& economy);
  // Renders the flags of the dominated cities into flags_buffer.
  void draw_flags(const economy_t& economy);
  // The listings; each fills rows from 0 and hides the rest.
  void select_city(int32_t city);
  void select_cargo(int32_t cargo);
  void hide_listing();
  // Fills row n with the arrow of job j from city a to city b (growing the rows when needed).
  bool fill_row(int32_t n, int32_t a, int32_t b, int32_t job);
  void hide_rows_from(int32_t n);
  // The fleet slot selection: the shared slot, the selected truck, its driver's panel and route.
  void select_fleet_slot(int32_t slot);
  // The 40 driver arrows and three markers, hidden; once, before the city buttons.
  void build_driver_arrows();
  // The selected driver's arrows, job fields, markers and cargo highlights.
  void refresh_driver_route();
  // The driver of the selected truck, or null (no truck, no driver, no economy).
  driver_t* selected_driver(economy_t& economy) const;
  // Toggle a city or cargo in the selected hired driver's preferences, then plan his route.
  void toggle_preferred_city(int32_t city);
  void toggle_preferred_cargo(int32_t cargo);
  void toggle_preference(int8_t (driver_t::*list)[3], int32_t value);
  // The centre of city i's button; false when it has none.
  bool city_centre(int32_t city, int32_t& x, int32_t& y) const;
  // The map tooltip at a point (UI units).
  void map_tooltip(int32_t x, int32_t y);
  void quick_help(int id);

  bool build_pending = true;
  int32_t selected_truck = -1;
  int32_t selected_cargo = -1;
  int32_t selected_city = -1;
  int32_t tab = -1;
  int32_t row_capacity = 0;
  int32_t rows_shown = 0;
  std::vector<c_item_t*> rows;                         // held by the window
  c_item_t* driver_arrows[routes_driver_arrows] = {};  // held by the window
  c_item_t* markers[routes_markers] = {};
  std::vector<c_item_t*> city_buttons;  // per city, null when it could not be made
  zml_buffer_t* flags_buffer = nullptr;
  std::vector<flag_position_t> flag_positions;
  bool flags_overflow_logged = false;
};

// A city's point on the map picture's rectangle from its grid position.
struct routes_point_t {
  float x;
  float y;
};
routes_point_t routes_city_point(const ui_rect_t& map, int32_t posx, int32_t posy);
// A bar's width of a company's deliveries against the best (20 units for the best; 0 when the
// best is 0).
int32_t routes_bar_width(int32_t delivered, int32_t best);
// Toggles v among three preferences: a present entry is taken out (the later ones move up, the
// last becomes -1); an absent one goes first (the third is dropped). False, with a log line, for
// a value that a signed byte cannot hold.
bool routes_toggle_preference(int8_t (&entries)[3], int32_t v);
// Writes text T as the pointer's tooltip box (W the wrapped form of T); an empty T is written as it
// is. Nothing without the pointer window or its component 100.
void pointer_tooltip(const char* text, const char* wrap_format);
