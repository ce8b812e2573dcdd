// Helpers of the trucks page.
#include "screens/notebook/trucks_util.h"

#include <cstdio>
#include <cstring>

#include "frame/shell.h"
#include "screens/comps/truck_views.h"
#include "screens/menu_handler.h"
#include "screens/notebook/trucks_page.h"
#include "ui/ui.h"

// Thin setters that find a component of a window by its id and act on its view. Texts, money and
// stars pass through the "value" property, while activation, clicks, pressed state and truck looks
// go to the view itself. The truck setters accept two kinds of view, a preview and a truck button,
// and leave other kinds alone.
void trucks_set_value(c_item_t* window, int id, const char* text) {
  set_view_property(window, id, "value", text);
}

void trucks_set_money(c_item_t* window, int id, int32_t amount) {
  char text[512];
  format_money(amount, text, sizeof text, 0xFFFFFFFFu);
  trucks_set_value(window, id, text);
}

// A prestige of 70 gives 70 x 0.01 x 5 = 3.5 and is written as "3.500000". The value is not
// clamped here.
void trucks_set_stars(c_item_t* window, int id, float prestige) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(prestige * 0.01f * 5.0f));
  trucks_set_value(window, id, text);
}

void trucks_activate(c_item_t* window, int id, bool active) {
  with_window_view(window, id, [&](ui_view_t& view) { view.activate(active); });
}

bool trucks_click(c_item_t* window, int id) {
  // Stays false unless the callback meets a real button, which is how a missing component and a
  // wrong kind of view give the same answer.
  bool clicked = false;
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* button = dynamic_cast<ui_button_t*>(&view)) {
      button->click();
      clicked = true;
    }
  });
  return clicked;
}

void trucks_set_pressed(c_item_t* window, int id, bool pressed) {
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* button = dynamic_cast<ui_button_t*>(&view)) button->set_pressed(pressed ? 1 : 0);
  });
}

void trucks_clear_record(truck_record_t& record) {
  std::memset(&record, 0, sizeof record);
  // Set after the memset, which would otherwise wipe it: zero is not the mark for no driver, -1
  // is.
  record.owner = -1;
}

void trucks_preview_truck(c_item_t* window, const char* make, const char (*accessories)[32],
                          int32_t colour) {
  trucks_button_truck(window, trucks_preview, make, accessories, colour);
}

void trucks_button_truck(c_item_t* window, int id, const char* make, const char (*accessories)[32],
                         int32_t colour) {
  with_window_view(window, id, [&](ui_view_t& view) {
    // The id may name either kind of view, so the type is tested at run time. The preview is tried
    // first, then the truck button.
    if (auto* preview = dynamic_cast<ui_make_t*>(&view)) {
      preview->set_truck(make, accessories);
      preview->set_color(static_cast<uint32_t>(colour));
    } else if (auto* button = dynamic_cast<ui_truckbutton_t*>(&view)) {
      button->set_truck(make, accessories);
      button->set_color(static_cast<uint32_t>(colour));
    }
  });
}

// For a change of paint alone: the make and accessories already set on the view are left as they
// are.
void trucks_view_color(c_item_t* window, int id, int32_t colour) {
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* preview = dynamic_cast<ui_make_t*>(&view))
      preview->set_color(static_cast<uint32_t>(colour));
    else if (auto* button = dynamic_cast<ui_truckbutton_t*>(&view))
      button->set_color(static_cast<uint32_t>(colour));
  });
}
