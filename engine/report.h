// The module's own lines in the host's session report (gamehost --report): state the host cannot
// see by itself, such as the session mode and the pause flags. A host addition of the shared
// class library, not an engine function: the module sets its source once it is started and
// clears it before it unloads; the host calls it while it prints the report.
#pragma once

// Called once per report line.
using report_line_fn = void (*)(const char* text, void* context);
// Writes the module's lines through line(text, context).
using report_source_fn = void (*)(report_line_fn line, void* context);

// Replaces the source (null clears it).
void report_source_set(report_source_fn source);
// Runs the source, when one is set; answers whether one was.
bool report_source_run(report_line_fn line, void* context);
