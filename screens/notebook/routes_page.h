// The routes page "ui.handler.screen.routes" (page 0 of the notebook, "/ui/notebook/routes.esc"):
// the country map (picture 20) with a button per city (10000 + city, made on the first show before
// the anchor 21 at the city's "posx"/"posy" on a 511 x 255 grid), the flags of the dominated cities
// with a bar per company, the cargo list (10) of the cargos with jobs, the job listings by city
// (jobs from or to it, tabs 210 and 200) or by cargo drawn as arrows from source to destination
// (grown 16 at a time, hidden again by 220), the tooltips at the pointer, the fleet's truck buttons
// (40 to 47), the money (300), prestige (310) and the quick help (500).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/zml.h"
#include "screens/notebook/notebook.h"

constexpr int routes_cargo_list = 10;
constexpr int routes_map_picture = 20;
constexpr int routes_anchor = 21;
constexpr int routes_first_truck = 40;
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
  // The fleet slot selection.
  void select_slot(int32_t slot);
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
  std::vector<c_item_t*> rows;          // held by the window
  std::vector<c_item_t*> city_buttons;  // per city, null when it could not be made
  zml_buffer_t* flags_buffer = nullptr;
  std::vector<flag_position_t> flag_positions;
  bool flags_overflow_logged = false;
};

// A bar's width of a company's deliveries against the best (20 units for the best; 0 when the
// best is 0).
int32_t routes_bar_width(int32_t delivered, int32_t best);
// Writes text T as the pointer's tooltip box (W the wrapped form of T); an empty T is written as it
// is. Nothing without the pointer window or its component 100.
void pointer_tooltip(const char* text, const char* wrap_format);
