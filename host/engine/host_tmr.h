// The engine's timer: a deterministic counter that the host advances, never the wall clock.
//
// Cycles run at a nominal 1,000 per microsecond. tmr_get_cycles answers the counter and then
// advances it by a fixed amount (so that two readings around any work differ), tmr_read answers
// whole microseconds, tmr_cycles_to_usec converts. The runner or a test advances the counter by
// simulated time with tmr_advance_usec.
#pragma once
#include <cstdint>

namespace host {
constexpr uint64_t tmr_cycles_per_usec = 1000;
constexpr uint64_t tmr_cycles_per_reading = 100;

void tmr_advance_usec(uint64_t usec);
uint64_t tmr_cycles();  // the counter, without advancing it
void tmr_reset();
}  // namespace host
