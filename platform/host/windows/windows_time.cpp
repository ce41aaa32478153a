#include "platform/host/windows/windows_time.h"

#include "platform/host/loop/windows_event_loop.h"

namespace host {

namespace {

// A high-resolution timer wakes up to several hundred microseconds late (a
// millisecond under Wine, whose timers round up); a timed wait on the 1 ms
// period up to a millisecond or two. The margin must be able to cover that
// and learn it within tens of pauses.
const SleepLateness kTimerSleeps = {2000000, 500000, 2000, 1500000, 12000};
const SleepLateness kPeriodSleeps = {3000000, 1000000, 100000, 2000000, 16000};

const uint64_t kNsPerSecond = 1000000000;

}  // namespace

uint64_t performance_counter_ns() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / frequency * kNsPerSecond + ticks % frequency * kNsPerSecond / frequency;
}

WindowsTime::WindowsTime() : PacedClock(loop_has_precise_timer() ? kTimerSleeps : kPeriodSleeps) {}

void WindowsTime::run_devices_in_waits(TimedDevices* devices) { set_loop_devices(devices); }

// False when a line's news or an interruption ended it.
bool WindowsTime::sleep_for(uint64_t ns) { return wait_for_sources(static_cast<int64_t>(ns)) == 0; }

}  // namespace host
