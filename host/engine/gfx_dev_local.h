// Internals shared by the graphics stand-in's files.
#pragma once

namespace host {
// The current screen size: the mode's, or what gfx_set_screen_size gave.
int gfx_screen_width();
int gfx_screen_height();
void gfx_view_state_reset();
}  // namespace host
