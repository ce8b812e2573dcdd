// Configuration scripts: the input is a config.cfg (variables, impulse names, bindings, scripts it
// executes, itself among them). Executed in a fresh state it must end; the configuration it leaves,
// stored and executed again in a fresh state, must store the same script.
#include <cstdlib>
#include <string>

#include "engine/cmd.h"
#include "fuzz/support.h"
#include "host/engine/bind.h"
#include "host/engine/cmd.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

namespace {

void fresh_tables() {
  host::cvar_reset();
  host::bind_reset();
  host::impulses_reset();
}

std::string stored(const char* path) {
  std::string text;
  if (process_store_cfg(path) != 0 || !host::read_file(path, text)) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  fuzz::write_file("/config.cfg", data, size);
  fresh_tables();
  cmd_execute("exec config.cfg");
  const std::string first = stored("/fz/first.cfg");
  fresh_tables();
  cmd_execute("exec /fz/first.cfg");
  if (stored("/fz/second.cfg") != first) std::abort();
  fresh_tables();
  fuzz::end_input();
  return 0;
}
