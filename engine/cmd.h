// Console commands. A command record is registered with cmd_register_command and must outlive
// its registration; its callback reads its words with cmd_argc and cmd_argv (word 0 is the
// command's name). Names compare case-insensitively.
#pragma once
#include <cstdint>

using cmd_fn = void (*)();

struct cmd_t {
  const char* name;
  cmd_fn callback;
  uintptr_t zero[2];  // reserved for the host; 0
};
