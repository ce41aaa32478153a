#include "platform/host/posix/real_time.h"

#include <sys/prctl.h>

#include "platform/host/loop/posix_event_loop.h"

namespace host {

namespace {

// With the timer slack at its least, a sleep wakes about 10 us late on an
// idle machine, several times that on a busy or virtual one.
const SleepLateness kLinuxSleeps = {1000000, 20000, 2000, 200000, 1600};

// Asks the kernel to wake this thread's timers with as little slack as it
// can, so that sleeps end when they are due.
void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace

RealTime::RealTime() : PacedClock(kLinuxSleeps) { tighten_timer_slack(); }

void RealTime::run_devices_in_waits(TimedDevices* devices) { set_loop_devices(devices); }

// False when a line's news or an interruption ended it.
bool RealTime::sleep_for(uint64_t ns) { return wait_for_sources(static_cast<int64_t>(ns)) == 0; }

}  // namespace host
