// gamehost's picture options: frame images every N frames and a pinned camera.
#pragma once
#include <cstdio>

#include "host/engine/gfx_draw.h"

namespace runner {

struct picture_options {
  long every = 0;              // --frame-images N: a picture of every N-th frame, 0 for none
  bool contact_sheet = false;  // --contact-sheet: one picture of a dozen of them at the end
  bool dialogs = false;        // --dialog-images: a picture of every modal dialog as it opens
  bool on_main = false;        // --frame-images-on-main: drawn by the main thread between frames
  bool pin = false;
  float camera[6] = {};  // --camera "x y z pitch yaw roll"
};

// Takes argv[i] when it is a picture option (moving i past its value). Answers 1 when taken,
// 0 when argv[i] is no picture option, -1 on a usage error (printed).
int parse_picture_option(int argc, char** argv, int& i, picture_options& o);
void picture_usage(FILE* out);

// Before the first frame: pins the camera when asked; with dialog images, every modal dialog is
// drawn as it opens into "/dialogs/dialog_NNN_TTT.png" under the home (NNN counts from 1, TTT is
// its template).
void start_pictures(const picture_options& o);
// After the module's start, before the first frame: with frame images, the rasteriser starts
// loading, on the picture thread where the pictures are drawn there (no window, not
// --frame-images-on-main).
void start_picture_renderer(const picture_options& o);
// Around each frame (`frame` counts from 1): asks for a picture of every N-th frame and writes it
// to "/frames/frame_%06d.png" under the home; false when a picture could not be written.
void before_frame(const picture_options& o, long frame);
bool after_frame(const picture_options& o, long frame);
// A frame of a dialog a person answers (the frame loop waits inside the dialog, no scene is
// drawn): its picture written as frame image `frame` when one is due, as after_frame does.
bool picture_frame(const picture_options& o, long frame, const host::texture_image& picture);
// At the end of the run: with --contact-sheet, a dozen of the frame images written (evenly
// spread, the last among them) at half size or less, four to a row, in
// "/frames/contact_sheet.png"; false when it could not be written. Answers in `written` how many
// frame images the run wrote.
bool finish_pictures(const picture_options& o, int& written);

}  // namespace runner
