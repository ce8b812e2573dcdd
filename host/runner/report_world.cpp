/*
 * Writes the engine's sound lines and then its draw lines to the given stream, one per row.
 */
#include "host/runner/report_world.h"

#include "host/engine/report.h"

namespace runner {

void print_sound_and_draw_report(std::FILE* out) {
  for (const std::string& line : host::sound_report_lines())
    std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& line : host::draw_report_lines()) std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace runner
