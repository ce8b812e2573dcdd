// Lines of a run's report about what the session plays and draws (gamehost --report, tests):
// every sound of the mixer with its state, and the last frame's recorded draws counted by kind
// and shader.
#pragma once
#include <string>
#include <vector>

namespace host {

// "sound <path> playing|stopped [muted] flags <n> volume <v> rate <r> distances <min>..<max>
// at <x> <y> <z>", one line per sound in the order they were made; "sounds: none" without any.
std::vector<std::string> sound_report_lines();
// "draws frame <n>: <kind> [format 0x<f>] <shader or -> x <count>", one line per kind, format and
// shader of the last frame that recorded draws, sorted; "draws: none" without any.
std::vector<std::string> draw_report_lines();

}  // namespace host
