// The colour dialog of the trucks page and the page's repaint operations.
#include <strings.h>

#include <cstring>

#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "screens/comps/color_pick.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/notebook/trucks_util.h"

namespace {
// Lets the player choose a truck's paint and see it on the truck before it is stored. While the
// dialog is open, handler passes each new pick to preview_color, which changes only the views;
// apply_color writes the record, and restore_preview draws the views again from it. The page is
// looked up anew for each step, and the colour is converted each time it passes between picker and
// page. In buy mode the work is on shop_truck, otherwise on the truck in the notebook's selected
// slot.
constexpr eng::log_t logger{"trucks page"};

constexpr uint16_t scan_escape = 1;
constexpr uint16_t scan_enter = 28;
constexpr int picker_id = 10;
constexpr int ok_id = 20;
constexpr int cancel_id = 21;

// fn does not run when the view is missing or is not a colour picker, so callers set their results
// to defaults beforehand.
template <typename F>
void with_picker(c_item_t* window, F&& fn) {
  with_window_view(window, picker_id, [&](ui_view_t& view) {
    if (auto* picker = dynamic_cast<ui_color_pick_t*>(&view)) fn(*picker);
  });
}

}  // namespace

// Alpha and green stay in place while the lowest and the third byte change places: 0x11223344
// becomes 0x11443322. Applying it twice gives the first value back, so one function serves both
// directions.
uint32_t trucks_paint_of_picker(uint32_t colour) {
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

ui_screen_trucks_t* trucks_page_handler() {
  c_item_t* window = find_session_window("notebook", "trucks");
  return window ? dynamic_cast<ui_screen_trucks_t*>(ui_whandler(window)) : nullptr;
}

// --- the dialog ----------------------------------------------------------------------------------

const char* ui_dialog_color_t::get_class_name() { return "ui.handler.dialog.color"; }

void ui_dialog_color_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  target = 1;
}

// Runs on each show, so the picker starts from the page's stored colour and not from the last
// pick.
void ui_dialog_color_t::on_wshow() {
  menu_handler_t::on_wshow();
  ui_screen_trucks_t* page = target == 1 ? trucks_page_handler() : nullptr;
  if (!page) return;
  const uint32_t colour = trucks_paint_of_picker(static_cast<uint32_t>(page->get_color()));
  with_picker(window, [&](ui_color_pick_t& picker) { picker.set_color(colour); });
}

void ui_dialog_color_t::handler() {
  menu_handler_t::handler();
  bool picked = false;
  uint32_t colour = 0;
  with_picker(window, [&](ui_color_pick_t& picker) {
    picked = picker.picked;
    // Clearing the flag as it is read makes each pick reach the page once; left set, the same
    // colour would be previewed again on each later call.
    picker.picked = false;
    colour = picker.get_color();
  });
  if (!picked || target != 1) return;
  if (ui_screen_trucks_t* page = trucks_page_handler())
    page->preview_color(static_cast<int32_t>(trucks_paint_of_picker(colour)));
}

void ui_dialog_color_t::apply() {
  ui_screen_trucks_t* page = target == 1 ? trucks_page_handler() : nullptr;
  if (!page) return;
  uint32_t colour = 0;
  // Zero is also a possible colour, so found tells a picker that gave 0 from a missing one;
  // without it a missing picker would store 0.
  bool found = false;
  with_picker(window, [&](ui_color_pick_t& picker) {
    colour = picker.get_color();
    found = true;
  });
  if (found) page->apply_color(static_cast<int32_t>(trucks_paint_of_picker(colour)));
}

void ui_dialog_color_t::cancel() {
  if (ui_screen_trucks_t* page = target == 1 ? trucks_page_handler() : nullptr)
    page->restore_preview();
}

bool ui_dialog_color_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click && view) {
    if (view->id == ok_id) {
      apply();
      if (window) ui_whide(window);
    } else if (view->id == cancel_id) {
      cancel();
      if (window) ui_whide(window);
    }
    return false;
  }
  if (type != ui_action_key_up || !param) return false;
  const uint16_t scan = static_cast<const ui_key_param_t*>(param)->scan;
  if (scan != scan_enter && scan != scan_escape) return false;
  if (scan == scan_enter)
    apply();
  else
    cancel();
  if (window) ui_whide(window);
  return true;
}

// --- the page's operations -----------------------------------------------------------------------

truck_record_t* ui_screen_trucks_t::colour_record() {
  // A shop truck with an empty make counts as none, so callers get null and leave the views as
  // they are.
  if (buy_mode) return shop_truck.make[0] ? &shop_truck : nullptr;
  return slot_truck(notebook_get_selected());
}

void ui_screen_trucks_t::open_color_dialog() {
  c_item_t* dialog = session_window("dialog", "color", 1, "/ui/dialog/color.esc");
  if (!dialog) {
    logger.warning("the colour dialog could not be made");
    return;
  }
  // Must be set before the show, since on_wshow fills the picker only for target 1.
  if (auto* handler = dynamic_cast<ui_dialog_color_t*>(ui_whandler(dialog))) handler->target = 1;
  economy_ctrl_e* economy = session_economy();
  const int32_t slot = notebook_get_selected();
  if (truck_record_t* truck = colour_record(); truck && economy) {
    // Without its paint part: a fitted paint would cover the colour being chosen.
    char copy[truck_accessory_slots][32];
    // The paint is blanked in a copy handed to the views; the record keeps its accessories, which
    // is how restore_preview can bring the paint back.
    std::memcpy(copy, truck->accessories, sizeof copy);
    for (auto& name : copy) {
      if (!name[0]) continue;
      char type[64] = {};
      economy->get_accessory_string(truck->make, name, "type", type, sizeof type);
      if (strcasecmp(type, "paint") == 0) {
        // An all-zero name is an empty slot, which the test above skips; the search ends at the
        // first paint part.
        std::memset(name, 0, sizeof name);
        break;
      }
    }
    trucks_preview_truck(window, truck->make, copy, truck->color);
    if (!buy_mode)
      trucks_button_truck(window, trucks_slot_first + slot, truck->make, copy, truck->color);
  }
  // With the focus, as the page's other dialogs: shown without it, Enter and Escape went to the
  // notebook, which kept the focus.
  ui_wshow(dialog, ui_show_focus);
}

void ui_screen_trucks_t::preview_color(int32_t colour) {
  trucks_view_color(window, trucks_preview, colour);
  if (!buy_mode) trucks_view_color(window, trucks_slot_first + notebook_get_selected(), colour);
}

void ui_screen_trucks_t::restore_preview() {
  truck_record_t* truck = colour_record();
  if (!truck) return;
  trucks_preview_truck(window, truck->make, truck->accessories, truck->color);
  if (!buy_mode)
    trucks_button_truck(window, trucks_slot_first + notebook_get_selected(), truck->make,
                        truck->accessories, truck->color);
}

void ui_screen_trucks_t::apply_color(int32_t colour) {
  if (buy_mode) {
    shop_truck.color = colour;
    trucks_view_color(window, trucks_preview, colour);
    return;
  }
  const int32_t slot = notebook_get_selected();
  truck_record_t* truck = slot_truck(slot);
  if (!truck) return;
  truck->color = colour;
  trucks_view_color(window, trucks_preview, colour);
  trucks_view_color(window, trucks_slot_first + slot, colour);
  // Slot 0 is the player's own truck, so its paint must also go to the live truck object; for the
  // other slots the record and the views are enough.
  if (slot != 0) return;
  game_bridge_t* bridge = current_bridge();
  if (bridge && bridge->avatar && bridge->avatar->object)
    if (auto* player =
            neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object)))
      player->set_color(static_cast<uint32_t>(colour));
}

int32_t ui_screen_trucks_t::get_color() {
  if (buy_mode) return shop_truck.color;
  truck_record_t* truck = slot_truck(notebook_get_selected());
  return truck ? truck->color : 0;
}
