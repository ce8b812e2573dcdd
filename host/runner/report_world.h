// The part of gamehost's end-of-run report that shows sounds and draws (host/engine/report.h);
// the run's report prints it after its own sections.
#pragma once
#include <cstdio>

namespace runner {
void print_sound_and_draw_report(std::FILE* out);
}  // namespace runner
