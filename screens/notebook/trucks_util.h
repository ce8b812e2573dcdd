// Small helpers of the trucks page and its dialogs: texts, money and stars into components, a
// component's activation, clicks and pressed state from code, and the truck views.
#pragma once
#include <cstdint>

#include "economy/records.h"
#include "engine/host_types.h"

void trucks_set_value(c_item_t* window, int id, const char* text);
// format_money(amount, 512 characters, white).
void trucks_set_money(c_item_t* window, int id, int32_t amount);
// "%f" of prestige x 0.01 x 5 (0 to 5 stars).
void trucks_set_stars(c_item_t* window, int id, float prestige);
void trucks_activate(c_item_t* window, int id, bool active);
// ui_button_t::click on the window's button; false when it is missing or no button.
bool trucks_click(c_item_t* window, int id);
void trucks_set_pressed(c_item_t* window, int id, bool pressed);
// The record cleared to zero with no driver.
void trucks_clear_record(truck_record_t& record);
// The preview (component 80) and a truck button: make, accessories (null: emptied) and colour.
void trucks_preview_truck(c_item_t* window, const char* make, const char (*accessories)[32],
                          int32_t colour);
void trucks_button_truck(c_item_t* window, int id, const char* make, const char (*accessories)[32],
                         int32_t colour);
// Only the colour of the preview or of a truck button.
void trucks_view_color(c_item_t* window, int id, int32_t colour);
