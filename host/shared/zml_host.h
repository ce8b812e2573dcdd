// The markup system as the host's UI, runner and tests see it: the record of drawn buffers and
// the plain text of a buffer.
#pragma once
#include <string>
#include <vector>

#include "engine/zml.h"

namespace host {

// One zml_buffer_flush of the frame: where it was drawn, how many items it drew and their text.
struct zml_draw_t {
  int frame;
  float x, y;
  int items;
  std::string text;
};
// The draws since the last zml_draws_clear (the UI clears them at the start of every UI frame).
const std::vector<zml_draw_t>& zml_draws();
void zml_draws_clear();

// Told of every buffer precached into a layer cache or flushed (the UI notes what each view
// shows).
using zml_observer_fn = void (*)(const zml_buffer_t& buffer);
void zml_set_observer(zml_observer_fn fn);

// Markup problems are warned about once each; this forgets which were (tests).
void zml_forget_warnings();

// The characters of a buffer that are not clipped, in item order, with a line break where a
// character stands lower or higher than the one before it (a buffer composed from the bottom up
// reads line by line too).
std::string zml_plain_text(const zml_buffer_t& buffer);

}  // namespace host
