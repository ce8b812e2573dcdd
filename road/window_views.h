// Texts of the views of UI windows that the road network fills: sign boards and station HUDs.
#pragma once
#include "engine/host_types.h"

// Writes `text` into the "value" property of the view with numeric id `view` (the window's own
// view first, then its children, public views only). False when the window or the view is
// missing.
bool set_window_view_text(c_item_t* window, int view, const char* text);
