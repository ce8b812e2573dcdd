// Pictures of the modal dialogs the Win32 stand-in builds from their templates (the editor's
// property dialogs of editor/dialogs/dialogs.rc). A modal dialog is no part of a frame: it gets an
// image of its own, drawn in software as a desktop of that time drew it: a grey face under a
// title bar with its caption, each shown control at its place (dialog units of 7 x 14 pixels a
// character cell, 4 x 8 units), in the state the dialog's procedure left it: texts, check marks,
// the chosen entries of combo and list boxes, trackbar thumbs; disabled controls greyed. Text uses
// the glyphs of the UI (gfx_glyphs.h).
#pragma once
#include "host/engine/gfx_draw.h"
#include "host/win32/win32.h"

namespace host {

// The dialog as opened (or as it stands now).
texture_image dialog_picture(const win32::dialog_template& tmpl, const win32::dialog_state& state);

// Where a control stands in the dialog's picture (pixels from its top left: x0, y0, x1, y1).
struct dialog_box {
  int x0, y0, x1, y1;
};
dialog_box dialog_control_box(const win32::control_template& control);
// The rows a list box shows at once, and the row of its entries (counting its top) at a pixel row
// of the picture; -1 above or below its rows.
int dialog_list_rows(const win32::control_template& control);
int dialog_list_row_at(const win32::control_template& control, const win32::control_state& state,
                       int y);
// The height of a row of list boxes and of a combo box's open list.
constexpr int dialog_row_height = 14;

// Pixels of dialog units.
constexpr int dialog_unit_x(int du) { return du * 7 / 4; }
constexpr int dialog_unit_y(int du) { return du * 14 / 8; }
constexpr int dialog_title_height = 22;
constexpr int dialog_border = 4;

}  // namespace host
