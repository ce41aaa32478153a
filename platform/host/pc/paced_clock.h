// The real clock's waits, the same on every host OS: sleep most of the way
// to a deadline, then spin the last few microseconds, so that a pause ends
// on time without keeping a core busy. The host OS gives the clock itself,
// a sleep that can be woken, and how its sleeps wake.
#ifndef KIVRO_PLATFORM_HOST_PC_PACED_CLOCK_H
#define KIVRO_PLATFORM_HOST_PC_PACED_CLOCK_H

#include <stdint.h>

#include "platform/host/pc/timebase.h"

namespace host {

// How a host's sleeps wake, for the final spin.
struct SleepLateness {
    // A sleep longer than twice this ends this far ahead of its deadline,
    // and a shorter sleep that wakes on time follows: a long sleep wakes
    // later (the core has gone deeper to rest, a coarse timer rounds up).
    uint64_t approach_ns;
    // The margin a final sleep ends before its deadline starts here, and is
    // learnt within these bounds, rising by `margin_step_ns` for a sleep
    // that woke later than it and falling by a quarter of that for one that
    // did not: it follows the 80th percentile of the lateness.
    uint64_t first_margin_ns;
    uint64_t min_margin_ns;
    uint64_t max_margin_ns;
    uint64_t margin_step_ns;
};

class PacedClock : public Timebase {
public:
    explicit PacedClock(const SleepLateness& lateness);

    bool keeps_exact_time() const override { return false; }
    void port_access() override {}
    // Sleeps most of the way and spins only the last few microseconds; a
    // line's news or an interruption ends it early.
    void wait_until(uint64_t deadline_ns) override;
    // One sleep, however late it wakes.
    void sleep_until(uint64_t deadline_ns) override;
    void serve_lines() override { sleep_for(0); }

protected:
    // Sleeps for about `ns`, never much longer, serving the lines; false
    // when a line's news or an interruption ended it early.
    virtual bool sleep_for(uint64_t ns) = 0;

private:
    void learn_lateness(uint64_t& margin, uint64_t late_ns) const;

    SleepLateness lateness_;
    // How long before a deadline the final sleep ends, for short sleeps and
    // for the others, from how late such sleeps have woken so far.
    uint64_t margin_ns_[2];
};

}  // namespace host

#endif
