// Property tables of the waiting UI classes (see frame/waiting_classes.h).
#include "frame/waiting_classes.h"

namespace {
const evalue_def_t text_value = evd<&waiting_text_t::value>("value", &ui_view_t::evd_id);
const evalue_def_t progress_value = evd<&ui_progress_t::value>("value", &ui_view_t::evd_id);
}  // namespace

const evalue_def_t* waiting_text_t::get_evalue_root() { return &text_value; }
const evalue_def_t* ui_progress_t::get_evalue_root() { return &progress_value; }
