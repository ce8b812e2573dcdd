// The module's source of report lines (engine/report.h).
#include "engine/report.h"

namespace {
report_source_fn current_source = nullptr;
}  // namespace

void report_source_set(report_source_fn source) { current_source = source; }

bool report_source_run(report_line_fn line, void* context) {
  if (!current_source || !line) return false;
  current_source(line, context);
  return true;
}
