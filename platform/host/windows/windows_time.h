// The real clock on Windows: QueryPerformanceCounter, and sleeps that are
// waits of the event loop (loop/windows_event_loop.h), on a high-resolution waitable
// timer where the system has one, else on the multimedia timer's 1 ms
// period; the lines are served meanwhile, and an interruption ends them.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_WINDOWS_TIME_H
#define KIVRO_PLATFORM_HOST_WINDOWS_WINDOWS_TIME_H

#include <stdint.h>

#include "platform/host/pc/paced_clock.h"

namespace host {

uint64_t performance_counter_ns();

class WindowsTime : public PacedClock {
public:
    WindowsTime();

    uint64_t now_ns() override { return performance_counter_ns(); }
    void run_devices_in_waits(TimedDevices* devices) override;

private:
    bool sleep_for(uint64_t ns) override;
};

}  // namespace host

#endif
