// Software drawing of modal dialogs (dialog_picture.h).
#include "host/engine/dialog_picture.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "host/engine/raster.h"

namespace host {
namespace {

// One character is 4 x 8 dialog units, which dialog_unit_x and dialog_unit_y turn into 7 x 14
// pixels. cell_h is also the row pitch of list boxes, so it must stay equal to dialog_row_height
// in the header.
constexpr int cell_w = 7, cell_h = 14;  // the dialog font's character cell

// Colours are 0xAARRGGBB, all fully opaque.
constexpr uint32_t face = 0xFFD4D0C8u;
constexpr uint32_t light = 0xFFFFFFFFu;
constexpr uint32_t shadow = 0xFF808080u;
constexpr uint32_t dark = 0xFF404040u;
constexpr uint32_t ink = 0xFF000000u;
constexpr uint32_t greyed = 0xFF808080u;
constexpr uint32_t field = 0xFFFFFFFFu;
constexpr uint32_t title = 0xFF0A246Au;
constexpr uint32_t chosen = 0xFF0A246Au;

using rect = raster_rect;

// The dialog font's text and the desktop's bevels over the raster.
class canvas : public raster {
 public:
  using raster::raster;
  void bevel(const rect& r, bool raised) {
    raster::bevel(r, raised, light, raised ? dark : shadow);
  }
  void text(const rect& r, const std::string& s, uint32_t colour, int align = 0) {
    raster::text(r, s, colour, cell_w, cell_h, align);
  }
};

// Win32 class names ignore case: a template may say "BUTTON" or "Button".
bool is_class(const win32::control_state& c, const char* name) {
  return strcasecmp(c.class_name.c_str(), name) == 0;
}

// Where a control stands in the picture.
rect place(const win32::control_template& t) {
  // Template coordinates start inside the border and below the title bar. A control at 7, 7 of
  // size 50 x 14 units gives x 4 + 12 = 16 and y 22 + 4 + 12 = 38, and reaches to 103, 62. The
  // right and bottom edges are exclusive, and a size of zero still gives one pixel.
  const int x = dialog_border + dialog_unit_x(t.x);
  const int y = dialog_title_height + dialog_border + dialog_unit_y(t.y);
  return {x, y, x + std::max(1, dialog_unit_x(t.cx)), y + std::max(1, dialog_unit_y(t.cy))};
}

void draw_button(canvas& c, const rect& r, const win32::control_state& s, uint32_t text_colour) {
  const DWORD type = s.style & BS_TYPEMASK;
  if (type == BS_GROUPBOX) {
    // The frame starts half a cell down, so that its top line runs through the middle of the
    // caption.
    const rect box{r.x0, r.y0 + cell_h / 2, r.x1, r.y1};
    c.frame(box, shadow);
    // The light copy, one pixel down and right, makes the line look etched.
    c.frame({box.x0 + 1, box.y0 + 1, box.x1 + 1, box.y1 + 1}, light);
    const int width = static_cast<int>(s.text.size()) * cell_w + 4;
    // Wipes the frame's line behind the caption, so it must come after both frames and before the
    // text.
    c.fill({r.x0 + 6, r.y0, r.x0 + 6 + width, r.y0 + cell_h}, face);
    c.text({r.x0 + 6, r.y0, r.x0 + 6 + width, r.y0 + cell_h}, s.text, text_colour);
    // The inside is not filled: controls drawn earlier within the group would vanish under it.
    return;
  }
  if (s.is_check_box() || s.is_radio()) {
    const int side = 11, top = (r.y0 + r.y1 - side) / 2;
    const rect box{r.x0, top, r.x0 + side, top + side};
    c.fill(box, field);
    c.bevel(box, false);
    // Any nonzero check counts as marked. A radio button gets a 5 x 5 square, a check box two
    // crossing diagonals over pixels 2 to 8 of its 11.
    if (s.check) {
      if (s.is_radio())
        c.fill({box.x0 + 3, box.y0 + 3, box.x1 - 3, box.y1 - 3}, ink);
      else
        for (int k = 2; k < side - 2; ++k)
          c.fill({box.x0 + k, box.y0 + k, box.x0 + k + 1, box.y0 + k + 1}, ink),
              c.fill({box.x1 - 1 - k, box.y0 + k, box.x1 - k, box.y0 + k + 1}, ink);
    }
    c.text({r.x0 + side + 2, r.y0, r.x1, r.y1}, s.text, text_colour);
    return;
  }
  c.fill(r, face);
  c.bevel(r, true);
  if (type == BS_DEFPUSHBUTTON) c.frame(r, ink);
  c.text(r, s.text, text_colour, 1);
}

void draw_control(canvas& c, const win32::control_template& t, const win32::control_state& s) {
  const rect r = place(t);
  const uint32_t text_colour = s.enabled ? ink : greyed;
  if (is_class(s, "Button")) {
    draw_button(c, r, s, text_colour);
  } else if (is_class(s, "Static")) {
    const int align = (s.style & 0x3) == SS_CENTER ? 1 : (s.style & 0x3) == SS_RIGHT ? 2 : 0;
    c.text(r, s.text, text_colour, align);
  } else if (is_class(s, "Edit")) {
    // A read-only field turns grey like a disabled one, but its text keeps the enabled colour.
    c.fill(r, s.enabled && !(s.style & ES_READONLY) ? field : face);
    c.bevel(r, false);
    c.text(r, s.text, text_colour);
  } else if (is_class(s, "ComboBox")) {
    // The closed box: the chosen entry and the drop button; the list stays closed.
    const rect box{r.x0, r.y0, r.x1, std::min(r.y1, r.y0 + cell_h + 6)};
    c.fill(box, s.enabled ? field : face);
    c.bevel(box, false);
    // The button lies inside the sunken edge; the entry's text below ends where it begins.
    const rect drop{box.x1 - 16, box.y0 + 1, box.x1 - 1, box.y1 - 1};
    c.fill(drop, face);
    c.bevel(drop, true);
    c.text(drop, "v", text_colour, 1);
    c.text({box.x0, box.y0, drop.x0, box.y1}, s.text, text_colour);
  } else if (is_class(s, "ListBox")) {
    c.fill(r, s.enabled ? field : face);
    c.bevel(r, false);
    // From its top entry; a bar at the right tells where the rows shown lie among all of them.
    const int count = static_cast<int>(s.entries.size());
    const int rows = dialog_list_rows(t);
    const bool more = count > rows;
    // Leaves room for the 7 pixel bar only when there is something to scroll.
    const int right = more ? r.x1 - 10 : r.x1 - 2;
    for (int k = std::max(0, s.top); k < count; ++k) {
      const int top = r.y0 + 2 + (k - std::max(0, s.top)) * cell_h;
      // Rows are drawn whole or not at all.
      if (top + cell_h > r.y1 - 2) break;
      const rect row{r.x0 + 2, top, right, top + cell_h};
      const bool on = k == s.selection;
      if (on) c.fill(row, chosen);
      c.text(row, s.entries[static_cast<size_t>(k)].text, on ? light : text_colour);
    }
    if (more) {
      const rect bar{r.x1 - 9, r.y0 + 2, r.x1 - 2, r.y1 - 2};
      c.fill(bar, face);
      const int span = bar.y1 - bar.y0;
      // The division is sound because count exceeds rows, which is at least 1. With a span of 56,
      // 20 entries, top 5 and 4 rows, the thumb runs from 14 to 25; long lists keep a thumb of at
      // least 4 pixels.
      const int y0 = bar.y0 + span * std::max(0, s.top) / count;
      const int y1 = bar.y0 + span * std::min(count, std::max(0, s.top) + rows) / count;
      const rect thumb{bar.x0, y0, bar.x1, std::max(y0 + 4, y1)};
      c.fill(thumb, shadow);
    }
  } else if (is_class(s, "msctls_trackbar32")) {
    const int mid = (r.y0 + r.y1) / 2;
    const rect groove{r.x0 + 6, mid - 2, r.x1 - 6, mid + 2};
    c.fill(groove, field);
    c.bevel(groove, false);
    // At least 1, so that an empty range does not divide by zero. For 0 to 100, position 25 puts
    // the thumb a quarter along the groove.
    const int span = std::max(1, s.range_max - s.range_min);
    const int at = std::clamp(s.position - s.range_min, 0, span);
    const int x = groove.x0 + (groove.x1 - groove.x0) * at / span;
    const rect thumb{x - 5, r.y0 + 2, x + 6, r.y1 - 2};
    c.fill(thumb, face);
    c.bevel(thumb, true);
  } else {
    // A class without drawing code here shows as an outline bearing its class name.
    c.frame(r, shadow);
    c.text(r, s.class_name, greyed, 1);
  }
}

}  // namespace

dialog_box dialog_control_box(const win32::control_template& control) {
  const rect r = place(control);
  return {r.x0, r.y0, r.x1, r.y1};
}

int dialog_list_rows(const win32::control_template& control) {
  const rect r = place(control);
  // The 4 are the two-pixel margins above and below the rows.
  return std::max(1, (r.y1 - r.y0 - 4) / cell_h);
}

int dialog_list_row_at(const win32::control_template& control, const win32::control_state& state,
                       int y) {
  const rect r = place(control);
  // Tested before dividing: integer division rounds towards zero, so a pixel just above the rows
  // would otherwise count as row 0.
  if (y < r.y0 + 2) return -1;
  const int k = (y - r.y0 - 2) / cell_h;
  if (k >= dialog_list_rows(control)) return -1;
  // In a box starting at y 38 with top 5, pixel 70 gives k = 30 / 14 = 2, hence entry 7.
  const int row = std::max(0, state.top) + k;
  return row < static_cast<int>(state.entries.size()) ? row : -1;
}

texture_image dialog_picture(const win32::dialog_template& tmpl, const win32::dialog_state& state) {
  // As large as its shown controls reach.
  int right = 0, bottom = 0;
  for (size_t k = 0; k < tmpl.controls.size(); ++k) {
    // Controls without a state still count towards the size, though the loop below draws only
    // those that have one.
    if (k < state.controls.size() && !state.controls[k].visible) continue;
    const rect r = place(tmpl.controls[k]);
    right = std::max(right, r.x1), bottom = std::max(bottom, r.y1);
  }
  texture_image image;
  // A dialog with no shown controls still gets 120 x 62 pixels.
  image.width = std::clamp(right + dialog_border + 6, 120, 4096);
  image.height = std::clamp(bottom + dialog_border + 6, dialog_title_height + 40, 4096);
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  canvas c(image);
  const rect all{0, 0, image.width, image.height};
  c.fill(all, face);
  c.bevel(all, true);
  const rect bar{2, 2, image.width - 2, dialog_title_height};
  c.fill(bar, title);
  c.text(bar, state.caption.empty() ? tmpl.caption : state.caption, light);
  // The dialog's controls were built from its template in order: each state stands at its
  // template's place.
  const size_t n = std::min(tmpl.controls.size(), state.controls.size());
  // Later controls paint over earlier ones where they overlap.
  for (size_t k = 0; k < n; ++k)
    if (state.controls[k].visible) draw_control(c, tmpl.controls[k], state.controls[k]);
  return image;
}

}  // namespace host
