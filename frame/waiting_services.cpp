// WAITING(screens): a stand-in of the controls table's defaults (see frame/waiting_services.h).
// It logs what it was asked.
#include "frame/waiting_services.h"

#include "frame/frame_local.h"

void input_map_apply_defaults() {
  eng::message("<game> -default_controls: the controls table is not built yet");
}
