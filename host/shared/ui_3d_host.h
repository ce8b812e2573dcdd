// What the 3-D window calls did, for tests (engine/ui_win.h: ui_wadvance3d, ui_wdraw3d).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host_types.h"
#include "engine/math.h"

namespace host {

struct window3d_draw {
  int frame = 0;  // gfx_begin_frame count at the call
  c_item_t* window = nullptr;
  std::string group, name;
  vec_t position{}, x_axis{}, y_axis{};  // as given, in the model frame of `matrix`
  bool face_camera = false;
  uint32_t colour = 0;
  mat_sq_t matrix{};  // model matrix at the call
};
const std::vector<window3d_draw>& window3d_draws();
int window3d_advances();  // ui_wadvance3d calls that ran a handler
// Pictures of 3-D windows' markup rasterised so far: one for each markup a drawn frame shows,
// again only when it changes.
long window3d_pictures_made();
// Forgets the draws, the advances and the window of kept frames (ui_shutdown does it too).
void window3d_reset();
// Keeps the draws of the last `frames` frames only (0: every draw, the default); a long session
// would otherwise grow the record without end.
void window3d_draws_keep_frames(int frames);
// Whether draws are recorded at all (the default); a run that reports nothing keeps none.
void window3d_draws_enable(bool on);

}  // namespace host
