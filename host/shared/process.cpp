/*
 * Implements the base process: its memory comes from the mem_sys functions, each constructed
 * process takes the next id, and its name goes with every message it logs. The guard process is a
 * plain process named "dlguard" that keeps the module handle it was given.
 */
#include "engine/vprocess.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "host/engine/exports.h"
#include "host/engine/host.h"

void* vprocess_t::operator new(size_t size) {
  void* block = mem_sys_alloc(size);
  // An operator new that may throw must not return null, since the constructor would then run on
  // it.
  if (!block) throw std::bad_alloc();
  return block;
}
void vprocess_t::operator delete(void* block) { mem_sys_free(block); }

namespace {
int32_t last_process_id = 0;
}  // namespace

vprocess_t::vprocess_t() : id_(++last_process_id) {}
vprocess_t::~vprocess_t() = default;

void vprocess_t::handler() {}
void vprocess_t::system(int) {}

void vprocess_t::set_name(const char* name) {
  // strncpy leaves a cut name without a terminator, so the last byte is set separately.
  std::strncpy(name_, name ? name : "", sizeof name_ - 1);
  name_[sizeof name_ - 1] = '\0';
}

void vprocess_t::unlock() {
  if (locks_ <= 0) {
    host::log(host::channel::error, "<%s> unlock without a lock", name_);
    return;
  }
  --locks_;
}

void vprocess_t::vmessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  host::log_v(host::channel::message, name_, fmt, args);
  va_end(args);
}

void vprocess_t::vwarning(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  host::log_v(host::channel::warning, name_, fmt, args);
  va_end(args);
}

void vprocess_t::verror(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  host::log_v(host::channel::error, name_, fmt, args);
  va_end(args);
}

dlguard_proc_t::dlguard_proc_t(void* module_handle) : handle_(module_handle) {
  set_name("dlguard");
}
dlguard_proc_t::~dlguard_proc_t() = default;
void dlguard_proc_t::dll_finish() {}
