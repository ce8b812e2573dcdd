// The common text, slider and frame: their looks.
#include "ui/common/common_text.h"

#include <cmath>
#include <string>

#include "engine/misc.h"
#include "frame/frame.h"
#include "ui/list.h"

// Applies looks to the text, slider and frame widgets. The shared base in the header watches
// `value` and `look` and calls the class's apply_look at init level 0 and in the next handler
// after an edit; that function writes the look's keys, or the fallbacks here, into hidden copies
// of the base properties. Text and frame also take their size from the look through changed(). The
// slider works the other way round: its rectangle decides which keys are read, so a changed
// rectangle applies the look again.
const char* const ui_common_text_fallback =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30ffffff><ret><align "
    "hstyle=center vstyle=center>\\y%s</align>";
// The slider's fallbacks hold no %s: without a look the knob shows a fixed X and `value` does not
// appear.
const char* const ui_common_slider_fallback_n =
    "<img src=/shaders/2d/uidefault.shd color=30ffffff><ret><offset hshift=4 vshift=4>X";
const char* const ui_common_slider_fallback_s =
    "<img src=/shaders/2d/uidefault.shd color=3000ffff><ret><offset hshift=4 vshift=4>X";
const char* const ui_common_slider_fallback_p =
    "<img src=/shaders/2d/uidefault.shd color=3000ff00><ret><offset hshift=4 vshift=4>X";
const char* const ui_common_slider_fallback_d =
    "<img src=/shaders/2d/uidefault.shd color=30404040><ret><offset hshift=4 vshift=4>X";
const char* const ui_common_slider_fallback_background =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30ff0000>";
// A bare image path rather than a markup, since the frame's image properties take names.
const char* const ui_common_frame_fallback_image = "/shaders/2d/uidefault.shd";

namespace {

// Each class has its own file and source, so the same look number can stand for unrelated looks in
// a text, a slider and a frame.
ui_look_source_t txt_source{"/defs/ui/txt.def", {}, 0};
ui_look_source_t sld_source{"/defs/ui/sld.def", {}, 0};
ui_look_source_t frm_source{"/defs/ui/frm.def", {}, 0};

// The base properties the looks write, declared again as hidden.
constexpr evalue_def_t hidden_text = evd<&ui_text_t::text>("text", &ui_text_t::evd_text)
                                         .changes<&ui_text_t::text_changes>()
                                         .hidden();

// The two backgrounds share one change byte, while the four knob markups and the margin have one
// each, so the slider can tell which part was written.
constexpr evalue_def_t hidden_n_background =
    evd<&ui_slider_t::n_background>("n_background", &ui_slider_t::evd_n_background)
        .changes<&ui_slider_t::background_changes>()
        .hidden();
constexpr evalue_def_t hidden_d_background =
    evd<&ui_slider_t::d_background>("d_background", &hidden_n_background)
        .changes<&ui_slider_t::background_changes>()
        .hidden();
constexpr evalue_def_t hidden_s_zml = evd<&ui_slider_t::s_zml>("s_zml", &hidden_d_background)
                                          .changes<&ui_slider_t::s_changes>()
                                          .hidden();
constexpr evalue_def_t hidden_n_zml =
    evd<&ui_slider_t::n_zml>("n_zml", &hidden_s_zml).changes<&ui_slider_t::n_changes>().hidden();
constexpr evalue_def_t hidden_p_zml =
    evd<&ui_slider_t::p_zml>("p_zml", &hidden_n_zml).changes<&ui_slider_t::p_changes>().hidden();
constexpr evalue_def_t hidden_d_zml =
    evd<&ui_slider_t::d_zml>("d_zml", &hidden_p_zml).changes<&ui_slider_t::d_changes>().hidden();
constexpr evalue_def_t hidden_margin = evd<&ui_slider_t::margin>("margin", &hidden_d_zml)
                                           .changes<&ui_slider_t::margin_changes>()
                                           .hidden();

// The listed frame properties all mark the same byte, frame_changes, so the helper fixes it in one
// place. The `template` keyword is needed because the type of evd<Member> depends on the template
// parameter.
template <auto Member>
constexpr evalue_def_t frame_hidden(const char* name, const evalue_def_t* next) {
  return evd<Member>(name, next).template changes<&ui_frame_t::frame_changes>().hidden();
}
// The first link of the hidden chain, joined to the base table at "tab". Later entries each point
// back to the one before, and `value` links to the last of them, "text".
constexpr evalue_def_t hidden_color =
    frame_hidden<&ui_frame_t::color>("color", &ui_frame_t::evd_tab).hex();
constexpr evalue_def_t hidden_corner = frame_hidden<&ui_frame_t::corner>("corner", &hidden_color);
constexpr evalue_def_t hidden_inside = frame_hidden<&ui_frame_t::inside>("inside", &hidden_corner);
constexpr evalue_def_t hidden_inside_tile =
    frame_hidden<&ui_frame_t::inside_tile>("inside_tile", &hidden_inside);
constexpr evalue_def_t hidden_inside_inset =
    frame_hidden<&ui_frame_t::inside_inset>("inside_inset", &hidden_inside_tile);
constexpr evalue_def_t hidden_vline =
    frame_hidden<&ui_frame_t::vline>("vline", &hidden_inside_inset);
constexpr evalue_def_t hidden_hline = frame_hidden<&ui_frame_t::hline>("hline", &hidden_vline);
constexpr evalue_def_t hidden_tile = frame_hidden<&ui_frame_t::tile>("tile", &hidden_hline);
constexpr evalue_def_t hidden_frame_text = frame_hidden<&ui_frame_t::text>("text", &hidden_tile);

}  // namespace

// --- common text ---------------------------------------------------------------------------------

const evalue_def_t ui_common_text_t::evd_value =
    evd<&ui_common_text_t::value>("value", &hidden_text)
        .changes<&ui_common_text_t::value_changes>();
const evalue_def_t ui_common_text_t::evd_look = evd<&ui_common_text_t::look>("look", &evd_value)
                                                    .changes<&ui_common_text_t::look_changes>()
                                                    .enumerated(&ui_common_text_t::looks);

ui_look_source_t& ui_txt_source() { return txt_source; }

ui_common_text_t::ui_common_text_t() = default;
ui_common_text_t::~ui_common_text_t() = default;

const evalue_def_t* ui_common_text_t::get_evalue_root() { return &evd_look; }

void ui_common_text_t::apply_look(const char* text_value) {
  // Settles the size before the markup is written; changed() then fetches the look's measures
  // itself.
  if (ui_look_set_size_flags(this, current_look())) changed(ui_changed_rect);
  // The value is put into the fallback beforehand because write_key is handed finished text; the
  // input line relies on that when it passes a literal "%s". The string is a named local so that
  // the pointer from c_str() stays valid during the call.
  const std::string fallback = ui_format_text(ui_common_text_fallback, text_value);
  write_key(hidden_text, "text", text_value, fallback.c_str());
}

void ui_common_text_t::changed(uint32_t flags) {
  // The rectangle is brought to the look's size before the base text reacts to it.
  if (flags & ui_changed_rect) ui_look_resize(this, current_look());
  ui_text_t::changed(flags);
}

// --- common slider -------------------------------------------------------------------------------

const evalue_def_t ui_common_slider_t::evd_value =
    evd<&ui_common_slider_t::value>("value", &hidden_margin)
        .changes<&ui_common_slider_t::value_changes>();
const evalue_def_t ui_common_slider_t::evd_look = evd<&ui_common_slider_t::look>("look", &evd_value)
                                                      .changes<&ui_common_slider_t::look_changes>()
                                                      .enumerated(&ui_common_slider_t::looks);

ui_look_source_t& ui_sld_source() { return sld_source; }

ui_common_slider_t::ui_common_slider_t() = default;
ui_common_slider_t::~ui_common_slider_t() = default;

const evalue_def_t* ui_common_slider_t::get_evalue_root() { return &evd_look; }

// Unlike the text and the frame, this neither sets size flags nor calls changed(). That matters
// because changed() calls it: raising ui_changed_rect from here would recurse.
void ui_common_slider_t::apply_look(const char* text_value) {
  // A square counts as wide.
  const bool tall = std::fabs(rect.right - rect.left) < std::fabs(rect.top - rect.bottom);
  // A slider 200 wide and 20 high gives "_horiz", so its knob is read from "n_zml_horiz"; one 20
  // wide and 200 high reads "n_zml_vert". Absolute differences make the order of the edges
  // irrelevant.
  const std::string suffix = tall ? "_vert" : "_horiz";
  struct key_t {
    const char* key;
    const evalue_def_t& property;
    const char* fallback;
  };
  // The keys are listed without their suffix, each with the property it fills and its fallback.
  // Both backgrounds fall back to the same markup, and a missing margin becomes 0.
  const key_t keys[] = {{"n_zml", hidden_n_zml, ui_common_slider_fallback_n},
                        {"s_zml", hidden_s_zml, ui_common_slider_fallback_s},
                        {"p_zml", hidden_p_zml, ui_common_slider_fallback_p},
                        {"d_zml", hidden_d_zml, ui_common_slider_fallback_d},
                        {"n_background", hidden_n_background, ui_common_slider_fallback_background},
                        {"d_background", hidden_d_background, ui_common_slider_fallback_background},
                        {"margin", hidden_margin, "0"}};
  // All seven are written on each pass, so a key that one orientation lacks goes to its fallback
  // instead of keeping the other orientation's markup. The joined key is a temporary that lives
  // until write_key returns.
  for (const key_t& k : keys)
    write_key(k.property, (k.key + suffix).c_str(), text_value, k.fallback);
}

void ui_common_slider_t::changed(uint32_t flags) {
  // A new rectangle may have turned from wide to tall or back, so the keys are chosen again before
  // the base slider handles the change.
  if (flags & ui_changed_rect) apply_look(value.text());
  ui_slider_t::changed(flags);
}

// --- common frame --------------------------------------------------------------------------------

const evalue_def_t ui_common_frame_t::evd_value =
    evd<&ui_common_frame_t::value>("value", &hidden_frame_text)
        .changes<&ui_common_frame_t::value_changes>();
const evalue_def_t ui_common_frame_t::evd_look = evd<&ui_common_frame_t::look>("look", &evd_value)
                                                     .changes<&ui_common_frame_t::look_changes>()
                                                     .enumerated(&ui_common_frame_t::looks);

ui_look_source_t& ui_frm_source() { return frm_source; }

ui_common_frame_t::ui_common_frame_t() = default;
ui_common_frame_t::~ui_common_frame_t() = default;

const evalue_def_t* ui_common_frame_t::get_evalue_root() { return &evd_look; }

// Size and colour are applied first, each announced through changed(), then the images, flags and
// text are written as properties. Without a look the colour step is skipped and the rest use
// fallbacks.
void ui_common_frame_t::apply_look(const char* text_value) {
  const def_obj_t* t = current_look();
  if (ui_look_set_size_flags(this, t)) changed(ui_changed_rect);
  if (const char* colour = t ? t->get_dvalue("color") : nullptr) {
    // Stored straight in the field instead of through hidden_color, so the content change has to
    // be announced by hand. A look without the key leaves the present colour, unlike the images
    // and flags below, which return to their fallbacks.
    color = static_cast<uint32_t>(v_atoi(colour));
    changed(ui_changed_content);
  }
  // Image names are kept to what their properties hold.
  auto image = [&](const evalue_def_t& property, const char* key, const char* fallback) {
    // No text is passed, since image names do not depend on `value`.
    const char* found = templates().expand(look, key, nullptr);
    std::string name = found ? found : fallback;
    // One place is kept for the terminator: a name of exactly image_name_size characters loses its
    // last one.
    if (name.size() > image_name_size - 1) name.resize(image_name_size - 1);
    evalue_set_def(this, property, name.c_str());
  };
  image(hidden_corner, "corner", ui_common_frame_fallback_image);
  // The inside is the one image that does not fall back to the default picture.
  image(hidden_inside, "inside", "");
  image(hidden_hline, "hline", ui_common_frame_fallback_image);
  image(hidden_vline, "vline", ui_common_frame_fallback_image);
  // Writing the fallback matters when looks are switched: going from a look with tile "true" to
  // one without the key turns tiling off again.
  write_key(hidden_tile, "tile", nullptr, "false");
  write_key(hidden_inside_tile, "inside_tile", nullptr, "false");
  write_key(hidden_inside_inset, "inside_inset", nullptr, "true");
  write_key(hidden_frame_text, "text", text_value, "");
}

void ui_common_frame_t::changed(uint32_t flags) {
  // Runs for moves and resizes from outside as well as for the call in apply_look, so the look's
  // size is put back each time before the base frame reacts.
  if (flags & ui_changed_rect) ui_look_resize(this, current_look());
  ui_frame_t::changed(flags);
}
