// The common input line: its look.
#include "ui/common/common_inputline.h"

#include "frame/frame.h"

namespace {

// Styles an input line from a look: the size, the markup around the typed text and the caret are
// written each time the look is applied, the limit and the keep-input flag only at init level 0. A
// look edit marks look_changes, and the next handler applies it before the base line's handler
// runs.
ui_look_source_t inp_source{"/defs/ui/inp.def", {}, 0};

// Style and caret share one change byte, so the base line sees a change of either as a change of
// style.
constexpr evalue_def_t hidden_style =
    evd<&ui_inputline_t::style>("style", &ui_inputline_t::evd_style)
        .changes<&ui_inputline_t::style_changes>()
        .hidden();
constexpr evalue_def_t hidden_cursor = evd<&ui_inputline_t::cursor>("cursor", &hidden_style)
                                           .changes<&ui_inputline_t::style_changes>()
                                           .hidden();

}  // namespace

const evalue_def_t ui_common_inputline_t::evd_limit =
    evd<&ui_inputline_t::limit>("limit", &hidden_cursor).changes<&ui_inputline_t::limit_changes>();
// This property has no change byte, so writing it alone signals nothing; init has to bring flags2
// in line by hand.
const evalue_def_t ui_common_inputline_t::evd_keep_input =
    evd<&ui_inputline_t::keep_input>("keep_input", &evd_limit);
const evalue_def_t ui_common_inputline_t::evd_look =
    evd<&ui_common_inputline_t::look>("look", &evd_keep_input)
        .changes<&ui_common_inputline_t::look_changes>()
        .enumerated(&ui_common_inputline_t::looks);

ui_look_source_t& ui_inp_source() { return inp_source; }

ui_common_inputline_t::ui_common_inputline_t() = default;
ui_common_inputline_t::~ui_common_inputline_t() = default;

const evalue_def_t* ui_common_inputline_t::get_evalue_root() { return &evd_look; }

void ui_common_inputline_t::apply_look() {
  if (ui_look_set_size_flags(this, current_look())) changed(ui_changed_rect);
  // A look without these keys leaves the typed text bare and uses an underscore as caret. Both are
  // written every time, so nothing of a former look stays behind.
  write_key(hidden_style, "style", nullptr, "%s");
  write_key(hidden_cursor, "cursor", nullptr, "_");
}

void ui_common_inputline_t::changed(uint32_t flags) {
  // The look's size goes into the rectangle first, so the base line reacts to the final one.
  if (flags & ui_changed_rect) ui_look_resize(this, current_look());
  ui_inputline_t::changed(flags);
}

void ui_common_inputline_t::handler() {
  if (ui_take_changes({&look_changes})) apply_look();
  ui_inputline_t::handler();
}

int ui_common_inputline_t::init(int level) {
  const int result = ui_look_widget_t::init(level);
  if (level != 0) return result;
  apply_look();
  // The limit and the keep-input flag come from the look only now; a later look keeps them.
  if (const def_obj_t* t = current_look()) {
    if (const char* value = t->get_dvalue("limit")) evalue_set_def(this, evd_limit, value);
    if (const char* value = t->get_dvalue("keep_input"))
      evalue_set_def(this, evd_keep_input, value);
  }
  // The line's own init applied keep_input before the look wrote it.
  if (keep_input)
    flags2 |= ui_flag2_keeps_input;
  else
    flags2 &= ~ui_flag2_keeps_input;
  return result;
}
