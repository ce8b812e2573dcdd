// The stored configuration: a command script that sets every variable and makes the impulse names
// and bindings of the configuration again, so that executing it gives back the player's settings.
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/cvar.h"
#include "host/engine/bind.h"
#include "host/engine/cmd.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

namespace {

std::string key_word(int code) {
  const char* name = host::key_name(code);
  return host::cmd_quote(name ? name : "");
}

}  // namespace

extern "C" int process_store_cfg(const char* path) {
  if (!path) return -1;
  std::string out = "// written by the host: variables, impulse names and key bindings\n";
  host::cvar_for_each([&](const cvar_t& v) {
    if (!(v.flags & cvar_flag_archive)) return;
    out += "set " + host::cmd_quote(v.name) + " " + host::cmd_quote(v.get()) + "\n";
  });
  // The names and bindings of the configuration only: what the module makes while it runs (the
  // voice menu's, the editor's, the system keys) it makes again in the next run.
  for (int n = 0; n < host::impulse_count; ++n) {
    const char* alias = host::impulse_configured_alias(n);
    if (alias[0]) out += "impulse " + std::to_string(n) + " " + host::cmd_quote(alias) + "\n";
  }
  out += "unbindall\n";
  for (const host::binding_t& b : host::bindings()) {
    if (b.b != host::bind_kept) continue;
    out += b.impulse ? "bindimp " : "bind ";
    out += key_word(b.code) + " " + host::cmd_quote(b.target) + " " + std::to_string(b.a) + " " +
           std::to_string(b.b) + "\n";
  }
  if (!host::write_file(path, out)) {
    host::log(host::channel::error, "cannot store the configuration in %s (%s)", path,
              std::strerror(errno));
    return -1;
  }
  return 0;
}
