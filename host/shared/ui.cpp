#include "engine/ui.h"

const evalue_def_t ui_view_t::evd_layer = evd<&ui_view_t::layer>("layer", &entity_t::evalue_table);
const evalue_def_t ui_view_t::evd_id = evd<&ui_view_t::id>("id", &ui_view_t::evd_layer);

ui_view_t::ui_view_t() = default;
ui_view_t::~ui_view_t() = default;
const evalue_def_t* ui_view_t::get_evalue_root() { return &evd_id; }

ui_group_t::ui_group_t() {
  view_flags |= ui_view_group;
  flags |= entity_mark_group;
}
ui_group_t::~ui_group_t() = default;
bool ui_group_t::public_component(c_item_t*) { return true; }
