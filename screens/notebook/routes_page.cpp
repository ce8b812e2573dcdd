// The routes page: the city map, the flags, the cargo list and the job listings.
#include "screens/notebook/routes_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/shell.h"
#include "screens/comps/bars.h"
#include "screens/notebook/competition_page.h"
#include "ui/ui.h"

namespace {
// Shows the routes page: a map with a button per city, job listings drawn as arrows between
// cities, owner flags, and the route and preferences of the selected fleet slot's driver. The
// components are built on a show while build_pending is set and then reused. Clicks arrive in
// handle, which turns component ids back into city or slot numbers and calls the select functions;
// these read the session's economy and refill the arrows. Arrow positions come from the city
// buttons, so the buttons must exist before a listing or route is drawn. An arrow also stores its
// job number, from which map_tooltip finds the cargo and cities again.
constexpr eng::log_t logger{"routes"};

constexpr int tooltip_view = 100;
// Keeps the collected tooltip lines well inside the 2600 bytes pointer_tooltip wraps them in, so
// that the closing tags are not cut off.
constexpr size_t tooltip_limit = 2046;
// View rectangles count y upwards, while the flags' offsets count down from the top; this height
// converts one into the other.
constexpr float screen_height = 768.0f;
constexpr int32_t row_width = 4;

// True only when the view exists and is of class T; fn does not run otherwise. A wrong class is
// thus treated like a missing view.
template <typename T, typename F>
bool with_view_as(c_item_t* window, int id, F&& fn) {
  bool done = false;
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* typed = dynamic_cast<T*>(&view)) {
      fn(*typed);
      done = true;
    }
  });
  return done;
}

// Pairs acquire_view with release_view, so fn must not keep the view reference. A null item
// answers false, which lets callers pass empty array entries without a test.
template <typename F>
bool with_item_view(c_item_t* item, F&& fn) {
  ui_view_t* view = item ? acquire_view(item) : nullptr;
  if (!view) return false;
  fn(*view);
  release_view(item);
  return true;
}

ui_window_t* window_of(c_item_t* window) {
  return window ? dynamic_cast<ui_window_t*>(static_cast<entity_t*>(window->object)) : nullptr;
}

// A new component of the class, set up inside the window before the anchor; null when it cannot
// be made (logged).
c_item_t* spawn_before_anchor(c_item_t* window, const char* class_name,
                              void (*prepare)(ui_view_t&, void*), void* user) {
  ui_window_t* win = window_of(window);
  c_item_t* anchor = window_component(window, routes_anchor);
  c_item_t* item = ui_spawn_ci(class_name);
  if (!win || !item) {
    logger.warning("a %s could not be made", class_name);
    // Here the item was made but there is no window to put it in, so the reference from the spawn
    // is dropped.
    if (item) eng::ci_dec_refs(item);
    return nullptr;
  }
  // Runs before ui_init_ci, so the id, look and rectangle set by prepare are in place when the
  // component initialises.
  with_item_view(item, [&](ui_view_t& view) { prepare(view, user); });
  if (!ui_init_ci(item) || !win->insert_view(item, nullptr, anchor)) {
    logger.warning("a %s could not be placed", class_name);
    eng::ci_dec_refs(item);
    return nullptr;
  }
  // From here on the returned pointer is borrowed from the window: the page stores it but never
  // releases it.
  eng::ci_dec_refs(item);  // the window holds it now
  with_item_view(item, [](ui_view_t& view) { view.ui_setup(); });
  return item;
}

// Special cargos share the number range with ordinary ones, starting at special_cargo_base:
// special_cargo_base + 2 means specials[2]. A number in neither table gives null, which callers
// must test.
const char* def_name_of_cargo(const economy_t& economy, int32_t cargo) {
  if (cargo >= special_cargo_base && economy.specials.valid(cargo - special_cargo_base))
    return economy.specials[cargo - special_cargo_base].def_name;
  return economy.cargos.valid(cargo) ? economy.cargos[cargo].def_name : nullptr;
}

}  // namespace

// Scales grid units to the picture's rectangle. City rows count downwards from the map's top while
// screen y grows upwards, hence the subtraction: a posy of half routes_grid_height lands halfway
// down the picture.
routes_point_t routes_city_point(const ui_rect_t& map, int32_t posx, int32_t posy) {
  const float sx = (map.right - map.left) / routes_grid_width;
  const float sy = (map.top - map.bottom) / routes_grid_height;
  return {map.left + static_cast<float>(posx) * sx, map.top - static_cast<float>(posy) * sy};
}

// The best distance maps to 20 pixels, rounded to the nearest: 50 of 200 gives 5, and 1 of 3 gives
// 7. The zero test avoids dividing by zero in a week without deliveries.
int32_t routes_bar_width(int32_t delivered, int32_t best) {
  if (best == 0) return 0;
  return static_cast<int32_t>(std::lround(static_cast<double>(delivered) / best * 20.0));
}

// Sizes a backdrop to the text and puts both in the pointer's tooltip view. wrap_format must hold
// exactly one %s, which receives the text; null or empty text clears the tooltip.
void pointer_tooltip(const char* text, const char* wrap_format) {
  c_item_t* pointer = ui_pget(0);
  if (!pointer) return;
  if (!text || !text[0]) {
    set_view_property(pointer, tooltip_view, "text", "");
    return;
  }
  ui_rect_t rect{};
  if (!with_window_view(pointer, tooltip_view, [&](ui_view_t& view) { rect = view.rect; })) return;
  char wrapped[2600];
  std::snprintf(wrapped, sizeof wrapped, wrap_format, text);
  // The text is rendered once just to measure it, within the tooltip view's own rectangle so that
  // lines break as they will when shown. zml_reset follows before the real markup is written.
  zml_set_bounds(rect, 1);
  zml_render(wrapped);
  ui_rect_t bounds{};
  zml_get_bounds(bounds);
  zml_reset();
  char box[2800];
  // The backdrop is slightly larger than the text: text measured as 120 by 30 gets an image of 122
  // by 34. fabs makes the size independent of the direction of the axes.
  std::snprintf(box, sizeof box, "<img src=/shaders/ui/desktop.shd width=%.1f height=%.1f><ret>%s",
                static_cast<double>(std::fabs(bounds.left - bounds.right) + 2.0f),
                static_cast<double>(std::fabs(bounds.bottom - bounds.top) + 4.0f), wrapped);
  set_view_property(pointer, tooltip_view, "text", box);
}

ui_screen_routes_t::ui_screen_routes_t() = default;

ui_screen_routes_t::~ui_screen_routes_t() {
  // on_wdestroy may have freed the buffer already; it leaves null behind, and deleting null does
  // nothing.
  delete flags_buffer;
  flags_buffer = nullptr;
}

const char* ui_screen_routes_t::get_class_name() { return "ui.handler.screen.routes"; }

void ui_screen_routes_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  selected_truck = selected_cargo = selected_city = tab = -1;
  row_capacity = 0;
  rows_shown = 0;
  rows.clear();
  for (c_item_t*& arrow : driver_arrows) arrow = nullptr;
  for (c_item_t*& marker : markers) marker = nullptr;
  // Frees a buffer left from an earlier creation before the new one replaces it.
  delete flags_buffer;
  flags_buffer = new zml_buffer_t(routes_flags_bytes);
  flag_positions.clear();
  flags_overflow_logged = false;
}

void ui_screen_routes_t::on_wdestroy() {
  menu_handler_t::on_wdestroy();
  delete flags_buffer;
  flags_buffer = nullptr;
  // The window owns the components, so the page only forgets its pointers. Clearing city_buttons
  // makes city_centre answer false from now on.
  flag_positions.clear();
  rows.clear();
  city_buttons.clear();
  for (c_item_t*& arrow : driver_arrows) arrow = nullptr;
  for (c_item_t*& marker : markers) marker = nullptr;
  row_capacity = 0;
}

void ui_screen_routes_t::post_wdraw() {
  ui_handler_t::post_wdraw();
  // draw_flags fills the buffer on show; here it is only sent out again at each draw, after the
  // base's own work.
  if (flags_buffer) zml_buffer_flush(flags_buffer, 0.0f, 0.0f);
}

void ui_screen_routes_t::on_wshow() {
  menu_handler_t::on_wshow();
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  fill_fleet_buttons(routes_first_truck);
  // Must come before the fleet slot is clicked below: that click ends in refresh_driver_route,
  // which needs the arrows, the markers, the city buttons and the cargo list.
  if (build_pending) {
    build_driver_arrows();
    build_city_buttons(*economy);
    build_cargo_list(*economy);
    build_pending = false;
  }
  // -1 means no direction was chosen yet, so the first show starts with departures (0). Later
  // shows keep the player's choice.
  if (tab == -1) {
    tab = 0;
    mute_click = true;
    with_view_as<ui_button_t>(window, routes_tab_from, [](ui_button_t& b) { b.set_pressed(1); });
    mute_click = false;
  }
  const int32_t slot = notebook_get_selected();
  mute_click = true;
  // Clicking the slot's button, rather than calling select_fleet_slot, also lights the button.
  // With nothing selected yet, slot 0 is taken.
  with_view_as<ui_button_t>(window, routes_first_truck + (slot == -1 ? 0 : slot),
                            [](ui_button_t& b) { b.click(); });
  mute_click = false;
  // Redrawn on every show, since city owners and distances can change while the page is hidden.
  draw_flags(*economy);
  const company_t& player = economy->companies[0];
  char text[128];
  format_money(player.money, text, sizeof text, 0xFFFFFFFFu);
  set_view_property(window, routes_money, "value", text);
  // Prestige 0 to 100 becomes 0 to 5 stars: 80 x 0.01 x 5 gives 4.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(player.prestige * 0.01f * 5.0f));
  set_view_property(window, routes_prestige, "value", text);
}

void ui_screen_routes_t::build_city_buttons(economy_t& economy) {
  ui_rect_t map{};
  if (!with_window_view(window, routes_map_picture, [&](ui_view_t& v) { map = v.rect; })) {
    logger.warning("the page has no map picture");
    return;
  }
  // Both arrays run parallel to economy.cities, so the city number indexes all three. Cities whose
  // button fails keep a null button and an unset flag position.
  flag_positions.assign(static_cast<size_t>(std::max(economy.cities.count, 0)), {});
  city_buttons.assign(flag_positions.size(), nullptr);
  for (int32_t i = 0; i < economy.cities.count; ++i) {
    const char* def = economy.cities[i].def_name;
    int32_t posx = 0, posy = 0, hoffset = 0;
    char halign[17] = {}, valign[17] = {}, name[65] = {};
    economy.get_city_int(def, "posx", &posx);
    economy.get_city_int(def, "posy", &posy);
    economy.get_city_int(def, "hoffset", &hoffset);
    economy.get_city_string(def, "halign", halign, sizeof halign);
    economy.get_city_string(def, "valign", valign, sizeof valign);
    economy.get_city_string(def, "name", name, sizeof name);
    // prepare is a plain function pointer and cannot capture, so the values travel through the
    // user pointer. The structure only has to live until spawn_before_anchor returns.
    struct city_setup_t {
      float x, y;
      int32_t id;
      std::string value;
    } setup{routes_city_point(map, posx, posy).x, routes_city_point(map, posx, posy).y,
            routes_first_city + i, std::string()};
    char value[160];
    // The button takes its alignment, offset and caption packed in one value, separated by bars; a
    // vertical alignment of t with an offset of 8 gives "...|t|8|name".
    std::snprintf(value, sizeof value, "%s|%s|%d|%s", halign, valign, hoffset, name);
    setup.value = value;
    c_item_t* button = spawn_before_anchor(
        window, "ui.comp.common.button",
        [](ui_view_t& view, void* user) {
          const auto& s = *static_cast<const city_setup_t*>(user);
          view.rect = {s.x - 100.0f, s.x + 100.0f, s.y + 16.0f, s.y - 16.0f};
          // The id carries the city number: city 3 gets routes_first_city + 3, and handle
          // subtracts the base again.
          char number[16];
          std::snprintf(number, sizeof number, "%d", s.id);
          evalue_set(&view, "id", number);
          evalue_set(&view, "look", "3");
          evalue_set(&view, "layer", "3");
          evalue_set(&view, "value", s.value.c_str());
        },
        &setup);
    city_buttons[static_cast<size_t>(i)] = button;
    if (!button) continue;  // no flag position either: its flag is not drawn
    flag_position_t& flag = flag_positions[static_cast<size_t>(i)];
    flag.x = setup.x - 16.0f;
    // Turns the upward y into a downward one and places the flag by the caption's alignment: for a
    // button at y 300 the flag sits at 468 with t, otherwise 40 higher on screen, at 428.
    flag.y = valign[0] == 't' ? screen_height - setup.y : screen_height - (setup.y + 40.0f);
    flag.set = true;
  }
}

void ui_screen_routes_t::build_cargo_list(economy_t& economy) {
  with_view_as<ui_list_t>(window, routes_cargo_list, [&](ui_list_t& list) {
    list.clear();
    for (int32_t c = 0; c < economy.cargos.count; ++c) {
      // Cargos without the flag are skipped and the list is sorted at the end, so a row number
      // says nothing about the cargo. The cargo number is kept in item.data, and the other
      // functions read it from there.
      if (!(economy.cargos[c].flags & cargo_accepted)) continue;
      char images[129] = {};
      economy.get_cargo_string(economy.cargos[c].def_name, "imgs", images, sizeof images);
      char zml[160];
      std::snprintf(zml, sizeof zml, "%s|000000000", images);
      ui_list_item_t item;
      item.zml.set(zml);
      item.data = static_cast<uint32_t>(c);
      item.present = ui_item_zml | ui_item_data;
      list.insert_item(item, list.count());
    }
    list.sort(nullptr);
  });
}

// Renders each owned city's flag and company bars by itself and appends the result to
// flags_buffer, which post_wdraw draws. Cities without an owner or without a button are passed
// over.
void ui_screen_routes_t::draw_flags(const economy_t& economy) {
  if (!flags_buffer) return;
  zml_set_bounds(ui_rect_t{0.0f, 1024.0f, 768.0f, 0.0f}, 0);
  flags_buffer->reset();
  zml_buffer_t kept;  // the whole flags so far, for taking back a flag that did not fit
  for (int32_t i = 0; i < economy.cities.count; ++i) {
    const city_t& city = economy.cities[i];
    if (city.master == -1 || static_cast<size_t>(i) >= flag_positions.size()) continue;
    const flag_position_t& at = flag_positions[static_cast<size_t>(i)];
    if (!at.set) continue;
    std::string text;
    char part[256];
    // An owner outside the company table would index past the array, so company 0's colour stands
    // in.
    const int32_t master = city.master >= 0 && city.master < economy_companies ? city.master : 0;
    std::snprintf(part, sizeof part,
                  "<offset hshift=%g vshift=%g><img src=/shaders/ui/flag.shd width=20 height=24 "
                  "color=%x><ret>",
                  static_cast<double>(at.x), static_cast<double>(at.y),
                  company_color(economy.companies[master].color));
    text += part;
    for (int k = 0; k < economy_companies; ++k) {
      // The owner's bar is full length whatever the distances say; the others are scaled against
      // best_distance. Bars are stacked 6 apart, so company 2 is drawn 12 below the flag's top.
      const int32_t width =
          k == master ? 20 : routes_bar_width(city.week_distance[k], city.best_distance);
      std::snprintf(part, sizeof part,
                    "<offset hshift=%g vshift=%g><img src=/shaders/ui/white.shd width=%d "
                    "height=6 color=%x><ret>",
                    static_cast<double>(at.x + 24.0f), static_cast<double>(at.y + 6.0f * k), width,
                    company_color(economy.companies[k].color));
      text += part;
    }
    zml_render(text.c_str());
    zml_buffer_t rendered;
    zml_buffer_get(&rendered, false);
    if (!flags_buffer->append_from(rendered)) {
      // A failed append may have left part of a flag behind, so the buffer is rebuilt from the
      // flags that fitted. The warning is logged once per window creation, not on every show.
      flags_buffer->reset();
      flags_buffer->append_from(kept);
      if (!flags_overflow_logged)
        logger.warning("the flags' buffer is full; further flags are left out");
      flags_overflow_logged = true;
      break;
    }
    // Added only after flags_buffer took the flag, so a flag that did not fit never enters the
    // copy used for restoring.
    kept.append_from(rendered);
  }
  zml_reset();
}

// Takes the middle of the city's button: left 200 and right 400 give x 300. False, with x and y
// untouched, for a number outside the table (such as -1) or a city without a button.
bool ui_screen_routes_t::city_centre(int32_t city, int32_t& x, int32_t& y) const {
  if (city < 0 || static_cast<size_t>(city) >= city_buttons.size()) return false;
  return with_item_view(city_buttons[static_cast<size_t>(city)], [&](ui_view_t& v) {
    x = static_cast<int32_t>((v.rect.left + v.rect.right) * 0.5f);
    y = static_cast<int32_t>((v.rect.top + v.rect.bottom) * 0.5f);
  });
}

// Puts job `job` on arrow n from city a to city b. False when a city has no button or the arrow
// could not be made; callers then leave n as it is, so the shown rows stay without gaps.
bool ui_screen_routes_t::fill_row(int32_t n, int32_t a, int32_t b, int32_t job) {
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  if (!city_centre(a, ax, ay) || !city_centre(b, bx, by)) return false;
  // Arrows are made in blocks of routes_row_step when a listing first needs them and are kept for
  // later ones. New arrows start hidden, since the listing may not use the whole block.
  while (n >= row_capacity) {
    for (int k = 0; k < routes_row_step; ++k) {
      c_item_t* arrow = spawn_before_anchor(
          window, "ui.comp.arrow", [](ui_view_t&, void*) {}, nullptr);
      if (arrow) with_item_view(arrow, [](ui_view_t& v) { v.show(false); });
      // A failed arrow is stored as null as well, which keeps rows.size() in step with
      // row_capacity.
      rows.push_back(arrow);
    }
    row_capacity += routes_row_step;
  }
  return with_item_view(rows[static_cast<size_t>(n)], [&](ui_view_t& view) {
    if (auto* arrow = dynamic_cast<ui_arrow_t*>(&view)) {
      arrow->set_type(1);
      // The job number is stored in the arrow as its value; map_tooltip reads it back to describe
      // the arrow.
      arrow->set_geometry(ax, ay, bx, by, row_width, job, 0.0f);
      arrow->show(true);
    }
  });
}

// Hides what a longer earlier listing left behind: after 12 rows, a listing of 5 hides rows 5 and
// up. With 0 it hides the whole listing.
void ui_screen_routes_t::hide_rows_from(int32_t n) {
  for (size_t r = static_cast<size_t>(std::max(n, 0)); r < rows.size(); ++r)
    with_item_view(rows[r], [](ui_view_t& v) { v.show(false); });
  rows_shown = n;
}

// Lists the jobs that end in the city when tab is 1, and those that start there otherwise. City
// and cargo selections exclude each other, so the cargo list loses its selection first.
void ui_screen_routes_t::select_city(int32_t city) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  with_view_as<ui_list_t>(window, routes_cargo_list,
                          [](ui_list_t& l) { l.select_item(-1, false); });
  selected_city = city;
  selected_cargo = -1;
  int32_t n = 0;
  for (int32_t j = 0; j < economy->jobs.count; ++j) {
    const int32_t source = economy->get_job_source_city(j);
    const int32_t destination = economy->get_job_destination_city(j);
    if (source < 0 || destination < 0) continue;  // a trader without a city makes no row
    if (tab == 1 && destination == city && fill_row(n, source, city, j)) ++n;
    if (tab != 1 && source == city && fill_row(n, city, destination, j)) ++n;
  }
  hide_rows_from(n);
}

// The counterpart of select_city: it releases the pressed city button and lists the jobs with this
// cargo, whatever the tab says.
void ui_screen_routes_t::select_cargo(int32_t cargo) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  if (selected_city != -1) {
    mute_click = true;
    with_view_as<ui_button_t>(window, routes_first_city + selected_city,
                              [](ui_button_t& b) { b.set_pressed(0); });
    mute_click = false;
  }
  selected_city = -1;
  selected_cargo = cargo;
  int32_t n = 0;
  for (int32_t j = 0; j < economy->jobs.count; ++j) {
    if (economy->jobs[j].cargo != cargo) continue;
    const int32_t source = economy->get_job_source_city(j);
    const int32_t destination = economy->get_job_destination_city(j);
    if (source < 0 || destination < 0) continue;
    if (fill_row(n, source, destination, j)) ++n;
  }
  hide_rows_from(n);
}

void ui_screen_routes_t::hide_listing() {
  hide_rows_from(0);
  mute_click = true;
  with_view_as<ui_button_t>(window, routes_hide_button, [](ui_button_t& b) { b.set_pressed(0); });
  // Must run before selected_city is reset, as the pressed button is found through it.
  if (selected_city != -1)
    with_view_as<ui_button_t>(window, routes_first_city + selected_city,
                              [](ui_button_t& b) { b.set_pressed(0); });
  mute_click = false;
  selected_city = -1;
  with_view_as<ui_list_t>(window, routes_cargo_list,
                          [](ui_list_t& l) { l.select_item(-1, false); });
  selected_cargo = -1;
}

// Makes the arrows and markers once and hidden; refresh_driver_route later only moves and shows
// them. An entry that fails stays null and is skipped by with_item_view.
void ui_screen_routes_t::build_driver_arrows() {
  for (c_item_t*& arrow : driver_arrows) {
    arrow = spawn_before_anchor(
        window, "ui.comp.arrow", [](ui_view_t&, void*) {}, nullptr);
    if (arrow) with_item_view(arrow, [](ui_view_t& v) { v.show(false); });
  }
  for (c_item_t*& marker : markers) {
    marker = spawn_before_anchor(
        window, "ui.comp.text",
        [](ui_view_t& view, void*) {
          evalue_set(&view, "layer", "2");
          evalue_set(&view, "text", "<img src=/shaders/ui/check_glow.shd>");
        },
        nullptr);
    if (marker) with_item_view(marker, [](ui_view_t& v) { v.show(false); });
  }
}

// Goes from the selected truck to its owner's number and then to the driver record. Null when
// either number is outside its table, as with an empty slot (-1). The pointer leads into the
// economy's own table.
driver_t* ui_screen_routes_t::selected_driver(economy_t& economy) const {
  if (!economy.trucks.valid(selected_truck)) return nullptr;
  const int32_t driver = economy.trucks[selected_truck].owner;
  return economy.drivers.valid(driver) ? &economy.drivers[driver] : nullptr;
}

void ui_screen_routes_t::select_fleet_slot(int32_t slot) {
  economy_ctrl_e* economy = session_economy();
  // Stored before refresh_driver_route runs, because that function asks the notebook for the slot.
  notebook_set_selected(slot);
  selected_truck =
      economy && slot >= 0 && slot < fleet_slots ? economy->companies[0].fleet[slot] : -1;
  refresh_driver_route();
  driver_t* driver = economy ? selected_driver(*economy) : nullptr;
  if (!driver) {
    set_view_property(window, routes_driver_portrait, "text", "");
    set_view_property(window, routes_driver_name, "value", "@@ui_na@@");
    set_view_property(window, routes_driver_salary, "value", "@@ui_na@@");
    set_view_property(window, routes_driver_stars, "value", "0");
    return;
  }
  const company_t& player = economy->companies[0];
  char images[65] = {};
  economy->get_driver_string(driver->name, "imgs", images, sizeof images);
  char text[160];
  std::snprintf(text, sizeof text, "<img src=/shaders/ui/icons/driver/%s>", images);
  set_view_property(window, routes_driver_portrait, "text", text);
  // Slot 0 is the player: the company's name and prestige are used and no salary is shown. For
  // other slots the prestige is replaced by the one in the driver's definition, or 0 if that has
  // none.
  int32_t prestige = static_cast<int32_t>(player.prestige);
  if (slot != 0) {
    char name[129] = {};
    economy->get_driver_string(driver->name, "name", name, sizeof name);
    set_view_property(window, routes_driver_name, "value", name);
    format_money(driver->salary, text, sizeof text, 0xFFFFFFFFu);
    set_view_property(window, routes_driver_salary, "value", text);
    prestige = 0;
    economy->get_driver_int(driver->name, "prestige", &prestige);
  } else {
    // The company name may fill its array without a closing zero; the extra zeroed byte ends the
    // copy.
    char name[sizeof player.name + 1] = {};
    std::memcpy(name, player.name, sizeof player.name);
    set_view_property(window, routes_driver_name, "value", name);
    set_view_property(window, routes_driver_salary, "value", "@@ui_na@@");
  }
  std::snprintf(text, sizeof text, "%f", static_cast<double>(prestige) * 0.01 * 5.0);
  set_view_property(window, routes_driver_stars, "value", text);
}

// Rebuilds all that depends on the selected driver: the job arrows and texts, the city markers and
// the highlighted cargos. It starts by hiding and blanking everything, so a slot without a driver
// or job shows nothing from the one before.
void ui_screen_routes_t::refresh_driver_route() {
  for (c_item_t* arrow : driver_arrows) with_item_view(arrow, [](ui_view_t& v) { v.show(false); });
  for (const int id : {routes_job_cargo, routes_job_source, routes_job_destination})
    set_view_property(window, id, "value", " ");
  economy_ctrl_e* economy = session_economy();
  driver_t* driver = economy ? selected_driver(*economy) : nullptr;
  const int32_t slot = notebook_get_selected();
  // The arrow of job `job` between its cities' buttons; false when it has no arrow to show.
  auto draw_job = [&](c_item_t* arrow, int32_t job, int32_t style, float fraction) {
    if (!economy->jobs.valid(job)) return false;  // outside the table: no arrow
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    // With a city that has no button there is nowhere to draw to, so the arrow stays hidden and
    // the caller learns it from the result.
    if (!city_centre(economy->get_job_source_city(job), ax, ay) ||
        !city_centre(economy->get_job_destination_city(job), bx, by))
      return false;
    return with_item_view(arrow, [&](ui_view_t& view) {
      if (auto* a = dynamic_cast<ui_arrow_t*>(&view)) {
        a->set_type(style);
        a->set_geometry(ax, ay, bx, by, row_width, job, fraction);
        a->show(true);
      }
    });
  };
  // Slot 0 is left out: the player's own truck gets no job arrows here.
  if (driver && slot >= 1 && slot < fleet_slots) {
    const int32_t job = driver->jobs[0];
    // The arrow takes the progress as a fraction of its length, so values outside 0 to 1 are cut:
    // 1.2 is drawn as 1.
    const float progress = std::clamp(driver->progress, 0.0f, 1.0f);
    if (draw_job(driver_arrows[slot], job, 3, progress)) {
      char text[129] = {};
      if (const char* def = def_name_of_cargo(*economy, economy->jobs[job].cargo))
        economy->get_cargo_string(def, "name", text, sizeof text);
      set_view_property(window, routes_job_cargo, "value", text);
      // draw_job succeeded, so both cities have buttons and their numbers can index the city table
      // without another check.
      const int32_t cities[2] = {economy->get_job_source_city(job),
                                 economy->get_job_destination_city(job)};
      const int ids[2] = {routes_job_source, routes_job_destination};
      for (int k = 0; k < 2; ++k) {
        char name[129] = {};
        economy->get_city_string(economy->cities[cities[k]].def_name, "name", name, sizeof name);
        set_view_property(window, ids[k], "value", name);
      }
    }
    // driver_arrows holds one current-job arrow per slot first, then a block of driver_job_slots -
    // 1 arrows per slot for the jobs that follow. Slot 2's block starts at fleet_slots + 2 x
    // (driver_job_slots - 1); map_tooltip uses the same formula.
    for (int n = 0; n < driver_job_slots - 1; ++n)
      draw_job(driver_arrows[fleet_slots + (driver_job_slots - 1) * slot + n], driver->jobs[1 + n],
               2, 0.0f);
  }

  // Markers on the preferred cities; the preferred cargos highlighted.
  for (int n = 0; n < routes_markers; ++n) {
    const int32_t city = driver ? driver->pref_cities[n] : -1;
    int32_t cx = 0, cy = 0;
    const bool shown = city != -1 && city_centre(city, cx, cy);  // no button: no marker
    with_item_view(markers[n], [&](ui_view_t& view) {
      if (shown) {
        // A 32 by 32 square around the centre of the city's button.
        view.rect = {static_cast<float>(cx - 16), static_cast<float>(cx + 16),
                     static_cast<float>(cy + 16), static_cast<float>(cy - 16)};
        view.changed(1);
      }
      view.show(shown);
    });
  }
  with_view_as<ui_list_t>(window, routes_cargo_list, [&](ui_list_t& list) {
    for (uint32_t i = 0; i < list.count(); ++i) {
      ui_list_item_t item;
      // present tells get_item which fields are wanted; the markup and the cargo number are both
      // needed to write the row back.
      item.present = ui_item_zml | ui_item_data;
      if (!list.get_item(i, item)) continue;
      bool preferred = false;
      for (int n = 0; driver && n < 3; ++n)
        preferred = preferred || (driver->pref_cargos[n] != -1 &&
                                  static_cast<uint32_t>(driver->pref_cargos[n]) == item.data);
      std::string zml(item.zml.text(), std::min<size_t>(127, std::strlen(item.zml.text())));
      const size_t bar = zml.find('|');
      // The colour after the bar is replaced and the images before it are kept: "img|00000000"
      // becomes "img|FFC8F0C8" for a preferred cargo. Rows of the previous driver's cargos are
      // reset in the same way.
      zml = (bar == std::string::npos ? zml + "|" : zml.substr(0, bar + 1)) +
            (preferred ? "FFC8F0C8" : "00000000");
      ui_list_item_t written;
      written.zml.set(zml.c_str());
      written.data = item.data;
      written.present = ui_item_zml | ui_item_data;
      list.set_item(i, written);
    }
  });
}

// Removes v when it is in the list, else puts it in front and drops the last entry. From {5, 9,
// -1}, toggling 5 gives {9, -1, -1} and toggling 7 gives {7, 5, 9}. The entries are int8_t, hence
// the limit of 127.
bool routes_toggle_preference(int8_t (&entries)[3], int32_t v) {
  if (v < 0 || v > 127) {
    logger.warning("preference %d does not fit the driver's record; nothing changes", v);
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (entries[i] != v) continue;
    // Closes the gap so that the used entries stay at the front, with -1 behind them.
    for (int k = i; k < 2; ++k) entries[k] = entries[k + 1];
    entries[2] = -1;
    return true;
  }
  // Shifted from the back, as the other order would overwrite entry 1 before it is copied.
  entries[2] = entries[1];
  entries[1] = entries[0];
  entries[0] = static_cast<int8_t>(v);
  return true;
}

// The member pointer lets cities and cargos share one path. The player's own slot 0 has no
// preferences to change. The route is planned anew before the refresh, so that the arrows show the
// new jobs.
void ui_screen_routes_t::toggle_preference(int8_t (driver_t::*list)[3], int32_t value) {
  economy_ctrl_e* economy = session_economy();
  driver_t* driver = economy ? selected_driver(*economy) : nullptr;
  if (!driver || notebook_get_selected() == 0) return;
  if (!routes_toggle_preference(driver->*list, value)) return;
  economy->plan_driver_route(driver);
  refresh_driver_route();
}

void ui_screen_routes_t::toggle_preferred_city(int32_t city) {
  toggle_preference(&driver_t::pref_cities, city);
}

void ui_screen_routes_t::toggle_preferred_cargo(int32_t cargo) {
  toggle_preference(&driver_t::pref_cargos, cargo);
}

void ui_screen_routes_t::map_tooltip(int32_t x, int32_t y) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  std::string text;
  // One line for a shown arrow under the point: its job's cargo and cities, in the colour letter.
  auto list_arrow = [&](c_item_t* item, char colour) {
    with_item_view(item, [&](ui_view_t& view) {
      auto* arrow = dynamic_cast<ui_arrow_t*>(&view);
      // Hidden arrows keep the geometry and job of an earlier listing, so visibility is tested
      // before the hit.
      if (!arrow || !arrow->visible || !arrow->hit(static_cast<float>(x), static_cast<float>(y)))
        return;
      int32_t style = 0, job = -1;
      arrow->get_type_value(style, job);
      // The jobs may have changed since the arrow was set, so the stored number is checked again.
      if (!economy->jobs.valid(job)) return;
      char cargo[128] = "", from[128] = "", to[128] = "";
      if (const char* def = def_name_of_cargo(*economy, economy->jobs[job].cargo))
        economy->get_cargo_string(def, "name", cargo, sizeof cargo);
      const int32_t a = economy->get_job_source_city(job);
      const int32_t b = economy->get_job_destination_city(job);
      if (economy->cities.valid(a)) std::snprintf(from, sizeof from, "%s", economy->cities[a].name);
      if (economy->cities.valid(b)) std::snprintf(to, sizeof to, "%s", economy->cities[b].name);
      char line[512];
      std::snprintf(line, sizeof line, "<font @@__fnt_sml@@>\\%c%s : %s -> %s</font><br>", colour,
                    cargo, from, to);
      // A line that would pass the limit is left out whole; cutting it would break its markup.
      // Shorter lines after it may still fit.
      if (text.size() + std::strlen(line) < tooltip_limit) text += line;
    });
  };
  // Listed jobs come first, in w; the selected driver's next jobs follow in g.
  for (int32_t r = 0; r < row_capacity && static_cast<size_t>(r) < rows.size(); ++r)
    list_arrow(rows[static_cast<size_t>(r)], 'w');
  // Then the next jobs of the selected hired driver (his arrows are shown only while he has them).
  const int32_t slot = notebook_get_selected();
  if (slot >= 1 && slot < fleet_slots)
    for (int n = 0; n < driver_job_slots - 1; ++n)
      list_arrow(driver_arrows[fleet_slots + (driver_job_slots - 1) * slot + n], 'g');
  // With no arrow under the point the text is empty, and this call clears the tooltip.
  pointer_tooltip(text.c_str(), "<align>%s</align>");
}

void ui_screen_routes_t::quick_help(int id) {
  // The texts for cities and the cargo list differ when a slot other than 0 with a truck is
  // selected, the case in which clicks can set preferences.
  const bool driver = notebook_get_selected() > 0 && selected_truck != -1;
  const char* key = " ";
  if (id == routes_cargo_list)
    key = driver ? "@@qh_cargo_listx@@" : "@@qh_cargo_list0@@";
  else if (id == routes_first_truck)
    key = "@@qh_truck_slot1@@";
  else if (id > routes_first_truck && id < routes_first_truck + fleet_slots)
    key = "@@qh_truck_slotx@@";
  else if (id == routes_tab_to)
    key = "@@qh_to_the_city@@";
  else if (id == routes_tab_from)
    key = "@@qh_from_the_city@@";
  else if (id == routes_hide_button)
    key = "@@qh_hide_cargos@@";
  else if (id >= routes_first_city && id <= routes_last_city)
    key = driver ? "@@qh_city_buttonx@@" : "@@qh_city_button0@@";
  set_view_property(window, routes_quick_help, "value", key);
}

// Runs the base first, then sorts the action by type and component id. It answers false
// throughout, so an action is never taken away from whoever comes next.
bool ui_screen_routes_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (!view) return false;
  const int id = view->id;
  switch (type) {
    case ui_action_highlight:
      quick_help(id);
      break;
    case ui_action_unhighlight:
      quick_help(-1);
      // The map's tooltip goes with the pointer leaving the map (it stayed over the next page).
      if (id == routes_map_picture) pointer_tooltip("", "%s");
      break;
    case ui_action_click:
      if (id >= routes_first_city && id <= routes_last_city) {
        select_city(id - routes_first_city);
      } else if (id >= routes_first_truck && id < routes_first_truck + fleet_slots) {
        select_fleet_slot(id - routes_first_truck);
      } else if (id == routes_tab_to || id == routes_tab_from) {
        tab = id == routes_tab_to ? 1 : 0;
        // Runs the same city again, since switching the tab swaps arrivals and departures. A
        // listing by cargo does not depend on the tab and stays.
        if (selected_city != -1) select_city(selected_city);
      } else if (id == routes_hide_button) {
        hide_listing();
      }
      break;
    case ui_action_mouse_down:
      // Compared for equality, so the toggle needs exactly this button state; a further button
      // held down prevents it.
      if (param &&
          static_cast<const ui_pointer_param_t*>(param)->buttons == routes_pointer_toggle) {
        if (id >= routes_first_city && id <= routes_last_city) {
          toggle_preferred_city(id - routes_first_city);
        } else if (id == routes_cargo_list) {
          // For the list, user holds the row under the pointer. The list is sorted, so the cargo
          // number is read from that row's data, and nothing is toggled when the row does not
          // exist.
          const uint32_t row = static_cast<const ui_pointer_param_t*>(param)->user;
          ui_list_item_t item;
          item.present = ui_item_data;
          bool found = false;
          with_view_as<ui_list_t>(window, routes_cargo_list,
                                  [&](ui_list_t& list) { found = list.get_item(row, item); });
          if (found) toggle_preferred_cargo(static_cast<int32_t>(item.data));
        }
      }
      break;
    case ui_action_pointer_move:
      if (id == routes_map_picture && param) {
        const auto* p = static_cast<const ui_pointer_param_t*>(param);
        map_tooltip(static_cast<int32_t>(std::lround(p->x)),
                    static_cast<int32_t>(std::lround(p->y)));
      }
      break;
    case ui_action_row_highlight:
      if (id < routes_map_picture && param) {
        quick_help(routes_cargo_list);
        const auto* item = static_cast<const ui_list_action_t*>(param);
        economy_ctrl_e* economy = session_economy();
        const int32_t cargo = static_cast<int32_t>(item->data);
        // Stays as the text when the row has no cargo (-1) or the cargo has no definition.
        char name[128] = "@@ui_no_cargo@@";
        if (economy && cargo != -1)
          if (const char* def = def_name_of_cargo(*economy, cargo))
            economy->get_cargo_string(def, "name", name, sizeof name);
        pointer_tooltip(name, "<align><font @@__fnt_sml@@>%s</font></align>");
      }
      break;
    case ui_action_row_unhighlight:
      if (id < routes_map_picture) pointer_tooltip("", "%s");
      break;
    case ui_action_row_click:
      if (id == routes_cargo_list && param)
        select_cargo(static_cast<int32_t>(static_cast<const ui_list_action_t*>(param)->data));
      break;
    default:
      break;
  }
  return false;
}
