// The real clock on Linux: CLOCK_MONOTONIC, and sleeps on a poll that a
// signal or wake() ends.
#ifndef KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H
#define KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H

#include "platform/host/pc/paced_clock.h"
#include "platform/host/shared/monotonic_clock.h"

namespace host {

// Asks the kernel to wake this thread's timers with as little slack as it
// can, so that sleeps end when they are due.
void tighten_timer_slack();

class RealTime : public PacedClock {
public:
    RealTime();
    ~RealTime() override;
    RealTime(const RealTime&) = delete;
    RealTime& operator=(const RealTime&) = delete;

    uint64_t now_ns() override { return monotonic_ns(); }
    void wake() override;
    void hold_for(uint64_t ns) override;

private:
    bool sleep_for(uint64_t ns) override;

    int wake_fd_;
};

}  // namespace host

#endif
