// The person at the screen who answers the modal dialogs that have no scripted answer (the
// editor's property dialogs and the common file dialogs): the frame loop waits inside such a
// dialog, so while it is open each frame shows the dialog over the last picture of the game (in
// the window, and as a frame image when one is due) and takes the frame's input as a person's
// acts on it.
//
// The pointer is the UI's (reference units 800 x 600, y up) over the picture; the left button
// pressed on a control acts on it: a push button is pressed, a check box toggled, a radio button
// chosen, a list box row chosen (twice within a quarter of a second: opened), a trackbar's thumb
// put there, an edit field given the typing focus, a combo box opened (a row of its open list
// chooses it). Typed characters and Backspace edit the focused field; Enter presses OK, Escape
// Cancel; the wheel scrolls a list box or an open combo box.
#pragma once
#include <functional>
#include <vector>

#include "host/engine/gfx_draw.h"
#include "host/shared/input_script.h"

namespace runner {

struct dialog_frames {
  // Moves on to the next frame and hands its input events; false when the run ends there (its
  // last frame, a quit, or no window and no input left), which cancels the dialog.
  std::function<bool(std::vector<host::input_event_t>& events)> next;
  // Shows the frame's picture: the window, a frame image.
  std::function<void(const host::texture_image& picture)> show;
};

// From now on dialogs without a scripted answer are answered so.
void dialog_person_start(dialog_frames frames);

}  // namespace runner
