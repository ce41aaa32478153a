// The real clock on Linux: CLOCK_MONOTONIC, and sleeps that are waits of
// the event loop (loop/posix_event_loop.h), so that the lines are served and an
// interruption ends them.
#ifndef KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H
#define KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H

#include "platform/host/base/monotonic_clock.h"
#include "platform/host/pc/paced_clock.h"

namespace host {

class RealTime : public PacedClock {
public:
    RealTime();

    uint64_t now_ns() override { return monotonic_ns(); }
    void run_devices_in_waits(TimedDevices* devices) override;

private:
    bool sleep_for(uint64_t ns) override;
};

}  // namespace host

#endif
