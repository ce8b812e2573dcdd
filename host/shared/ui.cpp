#include "engine/ui.h"

ui_view_t::ui_view_t() = default;
ui_view_t::~ui_view_t() = default;

ui_group_t::ui_group_t() { view_flags |= ui_view_group; }
ui_group_t::~ui_group_t() = default;
bool ui_group_t::public_component(c_item_t*) { return true; }
