// The template-styled button.
#include "ui/common/common_button.h"

#include <strings.h>

#include <cstdio>

#include "frame/frame.h"

// Turns a look number and two texts into the markups, size, active area and type of a button.
// Edits of `value`, `value2` or `look` only mark change bytes; the next handler takes them and
// runs apply_look, which writes the finished markups into the base button's properties before the
// base handler runs. Size and area go through changed(), which works them out from the look
// whenever the rectangle changes. The built-in markups here serve as printf formats, so each needs
// exactly one %s.
const char* const ui_common_button_fallback_n =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30ffffff><ret><align "
    "hstyle=center vstyle=center>%s</align>";
const char* const ui_common_button_fallback_s =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=3000ffff><ret><align "
    "hstyle=center vstyle=center>%s</align>";
const char* const ui_common_button_fallback_d =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30404040><ret><align "
    "hstyle=center vstyle=center>%s</align>";
const char* const ui_common_button_fallback_p =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=3000ff00><ret><align "
    "hstyle=center vstyle=center>%s</align>";

namespace {

ui_look_source_t btn_source{"/defs/ui/btn.def", {}, 0};

// The button's markups declared again, hidden: the look writes them.
constexpr evalue_def_t hidden_n = evd<&ui_button_t::n_zml>("n_zml", &ui_button_t::evd_n_zml)
                                      .changes<&ui_button_t::n_changes>()
                                      .hidden();
// Each hidden entry links to the one before it, so a walk from "look" meets p, d, s2, s and n here
// before it reaches the base button's own visible entries of the same names.
constexpr evalue_def_t hidden_s =
    evd<&ui_button_t::s_zml>("s_zml", &hidden_n).changes<&ui_button_t::s_changes>().hidden();
constexpr evalue_def_t hidden_s2 =
    evd<&ui_button_t::s2_zml>("s2_zml", &hidden_s).changes<&ui_button_t::s2_changes>().hidden();
constexpr evalue_def_t hidden_d =
    evd<&ui_button_t::d_zml>("d_zml", &hidden_s2).changes<&ui_button_t::d_changes>().hidden();
constexpr evalue_def_t hidden_p =
    evd<&ui_button_t::p_zml>("p_zml", &hidden_d).changes<&ui_button_t::p_changes>().hidden();

}  // namespace

const evalue_def_t ui_common_button_t::evd_value =
    evd<&ui_common_button_t::value>("value", &hidden_p)
        .changes<&ui_common_button_t::value_changes>();
// Shares its change byte with `value`, so editing both texts before a handler leads to a single
// rebuild.
const evalue_def_t ui_common_button_t::evd_value2 =
    evd<&ui_common_button_t::value2>("value2", &evd_value)
        .changes<&ui_common_button_t::value_changes>();
const evalue_def_t ui_common_button_t::evd_look =
    evd<&ui_common_button_t::look>("look", &evd_value2)
        .changes<&ui_common_button_t::look_changes>()
        .enumerated(&ui_common_button_t::looks);

ui_look_source_t& ui_btn_source() { return btn_source; }

ui_common_button_t::ui_common_button_t() = default;
ui_common_button_t::~ui_common_button_t() = default;

const evalue_def_t* ui_common_button_t::get_evalue_root() { return &evd_look; }

void ui_common_button_t::write_markup(const evalue_def_t& def, const char* key, const char* text,
                                      const char* fallback) {
  // A null result means the look gives no such key, and the built-in format is filled in instead,
  // cut to ui_expansion_size - 1 characters if the text is long. The buffer is declared outside
  // the branch because `markup` still points into it when the property is written.
  const char* markup = templates().expand(look, key, text);
  char formatted[ui_expansion_size];
  if (!markup) {
    std::snprintf(formatted, sizeof formatted, fallback, text);
    markup = formatted;
  }
  evalue_set_def(this, def, markup);
}

void ui_common_button_t::apply_look(const char* text, const char* text2) {
  if (const def_obj_t* t = current_look()) {
    // Both reasons for a change are gathered into one changed() call. An "areaoff" key counts even
    // if the size stays, because the active area has to be worked out again.
    uint32_t resized = ui_look_set_size_flags(this, t) ? ui_changed_rect : 0;
    if (t->get_dvalue("areaoff")) resized |= ui_changed_rect2;
    if (resized) changed(resized);
    if (const char* type = t->get_dvalue("type")) {
      // The table ends at a null name. A type that matches no entry, or a look without the key,
      // leaves button_type as it was.
      for (const evalue_enum_t* e = ui_button_t::type_names(); e->name; ++e)
        if (strcasecmp(e->name, type) == 0) button_type = static_cast<const uint8_t*>(e->value)[0];
    }
  }
  write_markup(ui_button_t::evd_n_zml, "n_zml", text, ui_common_button_fallback_n);
  write_markup(ui_button_t::evd_s_zml, "s_zml", text, ui_common_button_fallback_s);
  write_markup(ui_button_t::evd_d_zml, "d_zml", text, ui_common_button_fallback_d);
  const char* pressed_text = text;
  // Must come after the type is read from the look, since the type decides which text goes where.
  // With value "Off" and value2 "On", a check button shows "Off" in n, s and d and "On" in s2 and
  // p; other types show "Off" in p too and leave s2_zml untouched.
  if (button_type == ui_button_check) {
    write_markup(ui_button_t::evd_s2_zml, "s2_zml", text2, ui_common_button_fallback_s);
    pressed_text = text2;
  }
  write_markup(ui_button_t::evd_p_zml, "p_zml", pressed_text, ui_common_button_fallback_p);
}

void ui_common_button_t::changed(uint32_t flags) {
  const def_obj_t* t = current_look();
  if ((flags & ui_changed_rect) && t) ui_look_resize(this, t);
  float area[4];
  // The area is inset from the view rectangle, so it must follow the resize above. For left 100,
  // right 300, top 200, bottom 150 and areaoff "10 20 5 5" it becomes left 110, right 280, top
  // 195, bottom 155.
  if ((flags & (ui_changed_rect | ui_changed_rect2)) && t && t->get_rect("areaoff", area))
    rect2 = {rect.left + area[0], rect.right - area[1], rect.top - area[2], rect.bottom + area[3]};
  ui_button_t::changed(flags);
}

void ui_common_button_t::handler() {
  if (ui_take_changes({&value_changes, &look_changes})) apply_look(value.text(), value2.text());
  ui_button_t::handler();
}

// The look is applied after the base init and only at level 0, so the button has its markups
// before its first handler.
int ui_common_button_t::init(int level) {
  const int result = ui_look_widget_t::init(level);
  if (level == 0) apply_look(value.text(), value2.text());
  return result;
}
