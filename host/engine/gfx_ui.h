// The 2-D side of a drawn frame: the UI's windows, markup text and the pointer.
//
// The UI draws its windows after the frame's 3-D draws (ui_process). What is copied while it does
// (capture_overlay on) is the frame's overlay: gl_draw draws it after the scene, in the order it
// was submitted, so that later windows cover earlier ones and a view's own 3-D model (a truck
// preview, the menu's scene) stands where its window is in that order.
//
// Markup buffers arrive in the UI's reference units (the reference size given, y up; the
// picture's pixels are the screen's): images as quads in their shader's look times the item's
// colour (AARRGGBB, alpha blended), characters as cells of the glyph atlas of their cell size in
// the item's colour (gfx_glyphs.h), placed on whole pixels. Clipped items are left out.
#pragma once
#include <cstdint>

#include "engine/zml.h"

namespace host {

// Marks what is copied from now on as overlay (true) or scene (false, the default at each frame).
void capture_overlay(bool on);
bool capturing_overlay();

// Copies the items of a markup buffer moved by (dx, dy); nothing outside a captured frame.
void capture_markup(const zml_item_t* items, int count, float dx, float dy, float reference_w,
                    float reference_h);

// Copies the mouse pointer, an arrow whose tip is at (x, y) in reference units.
void capture_pointer(float x, float y, float reference_w, float reference_h);

}  // namespace host
