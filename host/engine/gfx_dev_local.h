// Internals shared by the graphics stand-in's files.
#pragma once

namespace host {
// The current screen size: the mode's, or what gfx_set_screen_size gave.
int gfx_screen_width();
int gfx_screen_height();
// The size of the pictures drawn (gfx_window.h): the window's, else the screen's.
int gfx_drawn_width();
int gfx_drawn_height();
// Drawn pixels to a screen pixel of the UI, which keeps its aspect (1 when the picture is the
// screen's size).
float gfx_ui_pixel_scale();
void gfx_view_state_reset();
// The number an option of the device holds (gfx_option_index), `fallback` before the devices are
// set up.
double gfx_option_number(int index, double fallback);
}  // namespace host
