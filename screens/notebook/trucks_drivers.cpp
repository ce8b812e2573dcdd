// The driver dialog of the trucks page and the page's hiring and swapping.
#include <strings.h>

#include <cstdio>

#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/shell.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/notebook/trucks_util.h"
#include "ui/ui.h"

namespace {
// Lists the drivers that may be taken, then hires one or exchanges two in the player's fleet.
// open_driver_dialog passes the mode and the driver to leave out through set_mode before the
// window is shown, because on_wshow builds the list from them. confirm reads the driver's index
// back from the selected row and calls assign_driver or swap_drivers on the page. These change the
// economy's records: a truck's owner is the index of its driver, and a driver's owner is the index
// of his company, with -1 for none.
constexpr eng::log_t logger{"trucks page"};

constexpr uint16_t scan_escape = 1;
constexpr uint16_t scan_enter = 28;
constexpr int list_id = 10;
constexpr int confirm_id = 20;
constexpr int cancel_id = 21;

ui_list_t* driver_list(c_item_t* window) {
  c_item_t* component = window_component(window, list_id);
  if (!component || !component->object) return nullptr;
  return dynamic_cast<ui_list_t*>(static_cast<entity_t*>(component->object));
}

}  // namespace

// --- the dialog ----------------------------------------------------------------------------------

const char* ui_dialog_driver_t::get_class_name() { return "ui.handler.dialog.driver"; }

void ui_dialog_driver_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  mode = 0;
  current_driver = -1;
}

void ui_dialog_driver_t::set_mode(int32_t new_mode, int32_t driver) {
  mode = new_mode;
  current_driver = driver;
  set_view_property(window, confirm_id, "value", mode == 0 ? "@@ui_hire@@" : "@@ui_swap@@");
}

void ui_dialog_driver_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_driver_list();
}

int ui_dialog_driver_t::compare_driver_names(ui_list_t* list, uint32_t a, uint32_t b) {
  ui_list_item_t first, second;
  first.present = second.present = ui_item_text;
  if (!list || !list->get_item(a, first) || !list->get_item(b, second)) return 0;
  return strcasecmp(first.text.text(), second.text.text());
}

void ui_dialog_driver_t::fill_driver_list() {
  economy_ctrl_e* economy = session_economy();
  ui_list_t* list = driver_list(window);
  if (!list) return;
  // Cleared before the economy check, so that without an economy no rows from an earlier show
  // remain.
  list->clear();
  if (!economy) return;
  const company_t& player = economy->companies[0];
  const int32_t rounded = econ_round(player.prestige);
  const int32_t own =
      economy->trucks.valid(player.fleet[0]) ? economy->trucks[player.fleet[0]].owner : -1;
  for (int32_t i = 0; i < economy->drivers.count; ++i) {
    const driver_t& driver = economy->drivers[i];
    // Hiring offers drivers of no company who lack the driver_own flag; swapping offers those of
    // company 0, the player's, except the driver of the truck in fleet slot 0.
    const bool wanted = mode == 0 ? driver.owner == -1 && !(driver.flags & driver_own)
                                  : driver.owner == 0 && i != own;
    if (!wanted || (driver.flags & driver_unknown) || i == current_driver) continue;
    char images[512] = {}, name[128] = {}, salary[128];
    int32_t prestige = 0;
    economy->get_driver_string(driver.name, "imgs", images, sizeof images);
    economy->get_driver_string(driver.name, "name", name, sizeof name);
    economy->get_driver_int(driver.name, "prestige", &prestige);
    format_money(driver.salary, salary, sizeof salary, 0xFFFFFFFFu);
    char row[1024];
    // The prestige is scaled by 0.01 * 5 for the last column, so 80 shows as 4 and 50 as 2.5.
    std::snprintf(row, sizeof row, "%s|%s|%s|%f", images, name, salary,
                  static_cast<double>(static_cast<float>(prestige) * 0.01f * 5.0f));
    ui_list_item_t item;
    item.zml.set(row);
    item.text.set(name);
    // The company's rounded prestige must reach the driver's: at 50 a driver of 50 can be taken,
    // while one of 51 is listed but inactive.
    item.active = rounded >= prestige;
    // The sort below moves the rows, so each row carries its driver's index; its position would
    // not lead confirm to him.
    item.data = static_cast<uint32_t>(i);
    item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
    list->insert_item(item, list->count());
  }
  list->sort(compare_driver_names);
}

void ui_dialog_driver_t::confirm() {
  ui_screen_trucks_t* page = trucks_page_handler();
  ui_list_t* list = driver_list(window);
  if (!page || !list || list->selected < 0 ||
      static_cast<uint32_t>(list->selected) >= list->count())
    return;
  ui_list_item_t item;
  item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
  if (!list->get_item(static_cast<uint32_t>(list->selected), item)) return;
  // A driver above the company's prestige is shown greyed out and cannot be taken.
  if (!item.active) return;
  const auto d = static_cast<int32_t>(item.data);
  if (mode != 0)
    page->swap_drivers(d, current_driver);
  else
    page->assign_driver(d);
}

// The dialog is hidden after confirm whether or not a driver was taken, so confirming on a greyed
// row also closes it.
bool ui_dialog_driver_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click && view) {
    if (view->id == confirm_id) {
      confirm();
      if (window) ui_whide(window);
    } else if (view->id == cancel_id) {
      if (window) ui_whide(window);
    }
    return false;
  }
  if (type != ui_action_key_up || !param) return false;
  const uint16_t scan = static_cast<const ui_key_param_t*>(param)->scan;
  if (scan == scan_escape) {
    if (window) ui_whide(window);
    return true;
  }
  if (scan == scan_enter) {
    confirm();
    if (window) ui_whide(window);
    return true;
  }
  return false;
}

// --- the page's operations -----------------------------------------------------------------------

ui_dialog_driver_t* ui_screen_trucks_t::open_driver_dialog(int32_t mode, int32_t driver) {
  c_item_t* dialog = session_window("dialog", "driver", 1, "/ui/dialog/driver.esc");
  auto* handler = dialog ? dynamic_cast<ui_dialog_driver_t*>(ui_whandler(dialog)) : nullptr;
  if (!handler) {
    logger.warning("the driver dialog could not be made");
    return nullptr;
  }
  handler->set_mode(mode, driver);
  ui_wshow(dialog, 0x20000000);
  return handler;
}

void ui_screen_trucks_t::open_hire_dialog() { open_driver_dialog(0, -1); }

void ui_screen_trucks_t::open_swap_dialog() {
  truck_record_t* truck = slot_truck(notebook_get_selected());
  // The present driver is passed so that the list leaves him out and confirm can hand him to the
  // other truck; it is -1 when the slot has no truck.
  open_driver_dialog(1, truck ? truck->owner : -1);
}

void ui_screen_trucks_t::assign_driver(int32_t d) {
  if (buy_mode) {
    shop_truck.owner = d;
    return;
  }
  economy_ctrl_e* economy = session_economy();
  const int32_t slot = notebook_get_selected();
  truck_record_t* truck = slot_truck(slot);
  if (!economy || !truck) return;
  const int32_t old = truck->owner;
  const bool had_driver = economy->drivers.valid(old);
  // The old driver is released even when d is not a valid driver; d is still stored in the truck
  // below, so -1 leaves it without one.
  if (had_driver) economy->drivers[old].owner = -1;
  if (economy->drivers.valid(d)) {
    driver_t& hired = economy->drivers[d];
    hired.owner = 0;
    if (had_driver) {
      // The route settings stay with the truck.
      driver_t& left = economy->drivers[old];
      // Each entry is copied before the old driver's is set to -1, so the settings move and are
      // not doubled. Without a former driver the hired one keeps his own.
      for (int k = 0; k < 3; ++k) {
        hired.pref_cities[k] = left.pref_cities[k];
        hired.pref_cargos[k] = left.pref_cargos[k];
        left.pref_cities[k] = -1;
        left.pref_cargos[k] = -1;
      }
    }
  }
  truck->owner = d;
  economy->compute_truck_rating(truck);
  select_slot(slot);
}

// n is the driver chosen in the list and c the selected truck's present one. If slot 2 is selected
// with driver 5 and slot 4 has driver 7, n = 7 and c = 5 leave slot 2 with 7 and slot 4 with 5.
// When n drives no truck, the loop changes nothing and c ends up without one. The drivers' owner
// fields stay as they are, since a swap stays within the company.
void ui_screen_trucks_t::swap_drivers(int32_t n, int32_t c) {
  economy_ctrl_e* economy = session_economy();
  const int32_t slot = notebook_get_selected();
  truck_record_t* selected = slot_truck(slot);
  if (!economy || !selected || n == -1) return;
  // Only the player's fleet: the truck driven by n takes c, the selected truck takes n.
  company_t& player = economy->companies[0];
  for (int k = 0; k < fleet_slots; ++k) {
    if (k == slot || !economy->trucks.valid(player.fleet[k])) continue;
    truck_record_t& other = economy->trucks[player.fleet[k]];
    if (other.owner != n) continue;
    other.owner = c;
    economy->compute_truck_rating(&other);
  }
  selected->owner = n;
  economy->compute_truck_rating(selected);
  select_slot(slot);
}
