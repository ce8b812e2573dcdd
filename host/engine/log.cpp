// Log channels with the message history the console shows.
#include <cstdio>
#include <map>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

// The state behind every function here. Lines pile up until log_clear; unimplemented_reset empties
// only the first map and its counter, so the running total and the map beside it still serve
// callers that remembered an earlier total.
struct log_state {
  std::vector<log_line> lines;
  bool echo = false;
  std::map<std::string, int> unimplemented;
  int unimplemented_calls = 0;
  // Never reset: every call so far, and for each name the count when it was last called.
  int unimplemented_total = 0;
  std::map<std::string, int> unimplemented_last;
};

// Built on first use, so logging works even from another file's static initialiser.
log_state& state() {
  static log_state s;
  return s;
}

const char* prefix(channel level) {
  switch (level) {
    case channel::verbose:
      return "verbose: ";
    case channel::message:
      return "";
    case channel::warning:
      return "warning: ";
    case channel::error:
      return "error: ";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace

// All channels end here. The stored text carries the process name but not the channel prefix,
// which is only printed. The caller keeps ownership of `args` and must call va_end.
void log_v(channel level, const char* proc, const char* fmt, va_list args) {
  char buffer[4096];
  // Longer messages are cut to 4095 characters; a null format gives an empty line.
  std::vsnprintf(buffer, sizeof buffer, fmt ? fmt : "", args);
  // With proc "ui" and the text "ready\n", the line kept is "<ui> ready": trailing newlines are
  // dropped below, as the echo adds its own.
  std::string text = proc && *proc ? std::string("<") + proc + "> " + buffer : std::string(buffer);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (state().echo) std::printf("%s%s\n", prefix(level), text.c_str());
  // Must follow the echo, because the text is moved away here.
  state().lines.push_back({level, std::move(text)});
}

void log(channel level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  log_v(level, nullptr, fmt, args);
  va_end(args);
}

const std::vector<log_line>& log_lines() { return state().lines; }
void log_clear() { state().lines.clear(); }
void log_set_echo(bool to_stdout) { state().echo = to_stdout; }
// Case matters, and an empty needle matches as soon as there is one line.
bool log_contains(const std::string& needle) {
  for (const auto& line : state().lines)
    if (line.text.find(needle) != std::string::npos) return true;
  return false;
}

void unimplemented(const char* name) {
  ++state().unimplemented_calls;
  // The total is raised first, so a name stores the number of its own latest call. If a caller
  // noted total 5, the next call stores 6 and unimplemented_names_since(5) lists it.
  state().unimplemented_last[name] = ++state().unimplemented_total;
  if (state().unimplemented[name]++ == 0) log(channel::error, "unimplemented engine call %s", name);
}
int unimplemented_calls() { return state().unimplemented_calls; }
// Names come in the map's sorted order, not in the order of the calls.
std::vector<std::string> unimplemented_names() {
  std::vector<std::string> names;
  for (const auto& [name, count] : state().unimplemented) names.push_back(name);
  return names;
}
int unimplemented_total() { return state().unimplemented_total; }
std::vector<std::string> unimplemented_names_since(int total) {
  std::vector<std::string> names;
  for (const auto& [name, last] : state().unimplemented_last)
    if (last > total) names.push_back(name);
  return names;
}
void unimplemented_reset() {
  state().unimplemented.clear();
  state().unimplemented_calls = 0;
}

}  // namespace host

// The message history numbers the lines newest first: index 0 is the last line logged, so that a
// console counting back from the newest message shows the newest at the bottom.
extern "C" int message_history_count(void) { return static_cast<int>(host::log_lines().size()); }
extern "C" const char* message_history(int index) {
  const auto& lines = host::log_lines();
  const int count = static_cast<int>(lines.size());
  if (index < 0 || index >= count) return nullptr;
  // With three lines, index 0 reads lines[2]. The pointer is good only until the history next
  // changes, since a new line may move the strings.
  return lines[static_cast<size_t>(count - 1 - index)].text.c_str();
}

// The four channels, plain and with a process name as prefix.
extern "C" void verbose(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::verbose, nullptr, fmt, a);
  va_end(a);
}

// A null or empty `proc` logs the line without a name, as in the other _proc calls.
extern "C" void verbose_proc(const char* proc, const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::verbose, proc, fmt, a);
  va_end(a);
}

extern "C" void message(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::message, nullptr, fmt, a);
  va_end(a);
}

extern "C" void message_proc(const char* proc, const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::message, proc, fmt, a);
  va_end(a);
}

extern "C" void warning(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::warning, nullptr, fmt, a);
  va_end(a);
}

extern "C" void warning_proc(const char* proc, const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::warning, proc, fmt, a);
  va_end(a);
}

// Only records the line; control returns to the caller.
extern "C" void error(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::error, nullptr, fmt, a);
  va_end(a);
}

extern "C" void error_proc(const char* proc, const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  host::log_v(host::channel::error, proc, fmt, a);
  va_end(a);
}
