// The real clock: CLOCK_MONOTONIC, and waits that end on time to a few
// microseconds without keeping a core busy.
#ifndef KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H
#define KIVRO_PLATFORM_HOST_POSIX_REAL_TIME_H

#include "platform/host/pc/timebase.h"

namespace host {

uint64_t monotonic_ns();

// Asks the kernel to wake this thread's timers with as little slack as it
// can, so that sleeps end when they are due.
void tighten_timer_slack();

class RealTime : public Timebase {
public:
    RealTime();
    ~RealTime() override;
    RealTime(const RealTime&) = delete;
    RealTime& operator=(const RealTime&) = delete;

    bool is_virtual() const override { return false; }
    uint64_t now_ns() override { return monotonic_ns(); }
    void port_access() override {}
    // Sleeps most of the way and spins only the last few microseconds; a
    // signal or wake() ends it early.
    bool wait_until(uint64_t deadline_ns) override;
    void wake() override;

private:
    bool sleep_for(uint64_t ns);
    static void learn_lateness(uint64_t& margin, uint64_t late_ns);

    int wake_fd_;
    // How long before a deadline the final sleep ends, for short sleeps and
    // for the others, from how late such sleeps have woken so far.
    uint64_t margin_ns_[2];
};

}  // namespace host

#endif
