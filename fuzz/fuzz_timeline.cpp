// Input timelines (gamehost --input, --record): a script is parsed; when it reads, each event is
// written as its line, and that text must read back to events that write the same text again.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "host/shared/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<host::input_event_t> events;
  std::string error;
  if (!host::input_script_parse(text, "fuzz.txt", events, error)) return 0;
  std::string written;
  for (const host::input_event_t& e : events) written += host::input_script_format(e) + "\n";
  std::vector<host::input_event_t> again;
  if (!host::input_script_parse(written, "again.txt", again, error)) std::abort();
  std::string rewritten;
  for (const host::input_event_t& e : again) rewritten += host::input_script_format(e) + "\n";
  if (rewritten != written || again.size() != events.size()) std::abort();
  return 0;
}
