// The module's log lines: every line names its owner, the subsystem or class that logs it, as
// "<owner> text" (the owner as the data tree and the host name it: "traffic", "game.ctrl",
// "road_subseg_t"). One file-scope log_t per owner, or a temporary for an owner known only at run
// time (a window's or an entity's name):
//
//   constexpr eng::log_t logger{"traffic"};
//   logger.error("car %d left its lane", id);        // "<traffic> car 3 left its lane"
//   eng::log_t{name}.warning("no sun data");          // "<sky01> no sun data"
//
// A colour escape that opens the text (a backslash and one of r, g, b, w, y, k) stays in front of
// the owner, so the whole line keeps its colour. A null or empty owner logs the text alone.
// Formats are checked as printf formats.
#pragma once

namespace eng {

class log_t {
 public:
  constexpr explicit log_t(const char* owner) : owner_(owner) {}

  void error(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  void warning(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  void message(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  void verbose(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  const char* owner() const { return owner_; }

 private:
  const char* owner_;
};

}  // namespace eng
