// The engine's timer functions over the host's deterministic counter.
#include "host/engine/host_tmr.h"

#include "host/engine/exports.h"

namespace {
uint64_t counter = 0;   // simulated time
uint64_t readings = 0;  // cycles that readings added, apart from the simulated time
}  // namespace

namespace host {
void tmr_advance_usec(uint64_t usec) { counter += usec * tmr_cycles_per_usec; }
uint64_t tmr_cycles() { return counter + readings; }
uint64_t tmr_clock_cycles() { return counter; }
void tmr_reset() { counter = readings = 0; }
}  // namespace host

extern "C" {
uint64_t tmr_read(void) { return counter / host::tmr_cycles_per_usec; }

uint64_t tmr_get_cycles(void) {
  const uint64_t now = counter + readings;
  readings += host::tmr_cycles_per_reading;
  return now;
}

double tmr_cycles_to_usec(uint64_t cycles) {
  return static_cast<double>(cycles) / static_cast<double>(host::tmr_cycles_per_usec);
}
}
