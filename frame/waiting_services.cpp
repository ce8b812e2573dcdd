// WAITING FOR THEIR SUBSYSTEMS: stand-ins of the session commands, the traffic report and the
// controls table's defaults (see frame/waiting_services.h). Each logs what it was asked, so a run
// shows which command arrived.
#include "frame/waiting_services.h"

#include <string>

#include "frame/frame_local.h"

void game_on_command() {
  std::string words;
  for (int i = 0, n = eng::cmd_argc(); i < n; ++i) {
    if (i) words += ' ';
    const char* word = eng::cmd_argv(i);
    words += word ? word : "";
  }
  eng::message("<game> session command \"%s\" (sessions are not built yet)", words.c_str());
}

void input_map_apply_defaults() {
  eng::message("<game> -default_controls: the controls table is not built yet");
}
