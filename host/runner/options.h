// gamehost's switches: what a run is asked to do and their usage text, and the files they name
// that are read before the run starts (the input timeline, the dialog answers).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/engine/host.h"
#include "host/runner/pictures.h"
#include "host/runner/window.h"
#include "host/shared/input_script.h"

namespace runner {

struct options {
  std::vector<std::string> data;  // the project's data/ when none is given
  std::string home;
  std::string module;
  long frames = -1;
  double dt = 0.02;
  std::vector<std::string> exec;
  std::string trace_bind;
  uint32_t seed = host::default_random_seed;
  bool state_digest = false;
  std::string state_dump;
  std::string input;
  std::string dialogs;
  bool report = false;
  bool trace_ui = false;
  std::vector<std::string> game_args;
  runner::picture_options pictures;
  runner::window_options window;
  std::string record;
  std::string sound_out;
  bool summary = false;
  double seconds = 0.0;  // --seconds: the run ends after this much real time (0: no limit)
  bool frame_stats = false;
  bool draws_at_reports = false;  // --draws-at-reports: record draws only for the reports
};

// Prints the switches to standard error.
void usage();
// Reads the switches; false (with a line on standard error) on a usage error. Arguments that are
// no switch of gamehost's go to the game.
bool parse(int argc, char** argv, options& o);
// Reads the input timeline of --input; false with a line on standard error.
bool read_input(const std::string& path, std::vector<host::input_event_t>& events);
// Queues the dialog answers of --dialogs; false with a line on standard error.
bool read_dialogs(const std::string& path);

}  // namespace runner
