// The module's command line: switches ("-map") followed by their arguments.
#include <strings.h>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {
const std::vector<std::string>& words() { return host::command_line(); }
bool is_switch(const std::string& w) { return w.size() > 1 && w[0] == '-'; }
}  // namespace

// Index of the switch (case ignored), -1 when it is not given.
extern "C" int cdl_param(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < words().size(); ++i)
    if (strcasecmp(words()[i].c_str(), name) == 0) return static_cast<int>(i);
  return -1;
}

// Words from the switch at index up to the next switch, the switch itself included; 0 for an
// index that is no word.
extern "C" int cdl_argc(int index) {
  if (index < 0 || index >= static_cast<int>(words().size())) return 0;
  int n = 1;
  while (index + n < static_cast<int>(words().size()) && !is_switch(words()[index + n])) ++n;
  return n;
}

// Word k of the switch at index (0 is the switch); "" beyond its words.
extern "C" const char* cdl_argv(int index, int k) {
  if (k < 0 || k >= cdl_argc(index)) return "";
  return words()[index + k].c_str();
}
