// The emergency call dialog.
#include "screens/ingame/call911.h"

#include <cstdio>

#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/shell.h"

namespace {
// Offers the player an emergency call at a price and passes it on to the truck. Showing the dialog
// pauses the world and prints the price; a click or a key then reaches handle, which places the
// call if asked and hides the window, and hiding undoes what showing set up.
constexpr eng::log_t logger{"ui_call911_t"};

constexpr int view_message = 100;
constexpr int view_call = 20;
constexpr int view_cancel = 21;
constexpr int32_t price_without_economy = 20000;

economy_ctrl_e* session_economy() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->economy : nullptr;
  // The dynamic_cast gives null for an object of another type, so callers need to handle only one
  // case of "no economy".
  return item && item->object ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(item->object))
                              : nullptr;
}

}  // namespace

void ui_call911_t::on_wshow() {
  take_game_menu_key();
  menu_sound_mode();
  ui_pshow(0);
  menu_handler_t::on_wshow();
  pause.pause();
  economy_ctrl_e* economy = session_economy();
  const int32_t price = economy ? economy->get_call911_price() : price_without_economy;
  char money[64];
  format_money(price, money, sizeof money, 0xFFFFFFFFu);
  char text[128];
  // The part between the @@ marks is a text key; only the formatted price is filled in here.
  std::snprintf(text, sizeof text, "@@ui_cal911_message1@@ %s", money);
  set_view_property(window, view_message, "value", text);
}

void ui_call911_t::on_whide() {
  ui_handler_t::on_whide();
  game_sound_mode();
  ui_pshow(-1);
  pause.resume();
  give_game_menu_key();
}

void ui_call911_t::place_call() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* avatar = bridge ? bridge->avatar : nullptr;
  entity_t* truck = avatar && avatar->object ? static_cast<entity_t*>(avatar->object) : nullptr;
  if (!truck) {
    logger.warning("no truck to call for");
    return;
  }
  // The truck is asked for the call interface rather than cast to a fixed class; one that lacks it
  // only causes a warning.
  if (auto* call = neighbour_as<emergency_call_services_t>(truck))
    call->call_911();
  else
    logger.warning("the avatar takes no emergency call");
}

bool ui_call911_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click) {
    const int id = view_id(view);
    if (id == view_call) place_call();
    if ((id == view_call || id == view_cancel) && window) ui_whide(window);
    // Clicks answer false even when they closed the dialog, while Enter and Escape answer true
    // below.
    return false;
  }
  if (type != ui_action_key_up) return false;
  const uint16_t scan = key_scan(param);
  if (scan == scan_enter) place_call();
  // Enter has placed its call by now and goes on to the hiding it shares with Escape; other keys
  // leave the dialog open.
  if (scan != scan_enter && scan != scan_escape) return false;
  if (window) ui_whide(window);
  return true;
}
