// The engine's timer: a deterministic counter that the host advances, never the wall clock.
//
// Cycles run at a nominal 1,000 per microsecond. The runner or a test advances the simulated
// time with tmr_advance_usec; tmr_read answers it in whole microseconds. tmr_get_cycles answers
// the simulated time plus a fixed amount for every reading before it (so that two readings around
// any work differ); those amounts never move the simulated time, so that how often something
// reads the cycles (a profiler switched on) leaves tmr_read, and what is timed by it, alone.
// tmr_cycles_to_usec converts.
#pragma once
#include <cstdint>

namespace host {
constexpr uint64_t tmr_cycles_per_usec = 1000;
constexpr uint64_t tmr_cycles_per_reading = 100;

void tmr_advance_usec(uint64_t usec);
uint64_t tmr_cycles();        // what tmr_get_cycles answers next, without a reading
uint64_t tmr_clock_cycles();  // the simulated time alone, in cycles
void tmr_reset();
}  // namespace host
