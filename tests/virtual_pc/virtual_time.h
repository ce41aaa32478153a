// A virtual clock for tests: single-threaded and deterministic, the host's
// event loop (posix/event_loop.cpp) with time that jumps.
//
// Time moves only when the program does something: each port access costs
// a microsecond, a wait is a wait of the event loop, whose looks find what
// is ready at once and whose sleeps jump to their end, or to the first of
// the clock's own events on the way (a byte reaching the host from the
// line, a test's action). The PC's devices keep their time as on the real
// clock: the loop runs them whenever they are due. So a byte from the line
// takes the path it takes for a user: written to the host's side of the
// line at its time, read there by the line's source of the loop, queued by
// the PC and taken in by its UART.
#ifndef KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_TIME_H
#define KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_TIME_H

#include <functional>
#include <map>
#include <vector>

#include "platform/host/pc/timebase.h"
#include "platform/host/posix/loop_clock.h"

namespace host {

// Something that has timed events for the virtual clock.
class VirtualEventSource {
public:
    virtual bool next_event_ns(uint64_t& when) = 0;
    // Fires the event next_event_ns named; `now_ns` is its time (or later,
    // when it was already due).
    virtual void fire(uint64_t now_ns) = 0;

protected:
    ~VirtualEventSource() = default;
};

const uint64_t kPortAccessNs = 1000;

class VirtualTime final : public Timebase, private LoopClock {
public:
    // The event loop keeps this clock's time while it exists.
    VirtualTime();
    ~VirtualTime() override;
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    bool keeps_exact_time() const override { return exact_; }
    uint64_t now_ns() override { return now_; }
    void port_access() override { advance_to(now_ + kPortAccessNs); }
    // A wait of the event loop: it ends early when a source had news, or
    // an abort is pending, at the time that came.
    void wait_until(uint64_t deadline_ns) override;
    void wait_about(uint64_t deadline_ns) override { wait_until(deadline_ns); }
    void serve_lines() override;
    void keep_going(DeviceClock* devices) override;

    // Sources are asked in the order they were added; among events at the
    // same time the earliest added goes first, then the actions.
    void add_source(VirtualEventSource* source);
    // Runs `action` when the clock reaches `when_ns`.
    void at(uint64_t when_ns, std::function<void()> action);
    // Waits in the event loop until `target_ns`, and then until a look
    // finds nothing more to do: what is due by then has been served.
    void run_until(uint64_t target_ns);
    // Time the host spends busy, not waiting (a slow write): what falls due
    // by `target_ns` fires, but nobody looks at the lines meanwhile.
    void advance_to(uint64_t target_ns);
    // Nothing happens from `from_ns` for `length_ns`: whatever falls due
    // meanwhile (an event, the end of a wait) happens at its end, as in a
    // process that was stopped. One at a time.
    void hold_up(uint64_t from_ns, uint64_t length_ns) {
        held_from_ = from_ns;
        held_until_ = from_ns + length_ns;
    }

    // From now on the PC takes this clock for the host's: it keeps to the
    // real clock's ways (and its allowances, host_lag.h), and every wait
    // ends `lateness_ns` after its deadline, as a host's sleep wakes late.
    void behave_as_host_clock(uint64_t lateness_ns) {
        exact_ = false;
        lateness_ns_ = lateness_ns;
    }
    // How many waits the program has made.
    uint64_t waits() const { return waits_; }

private:
    void pass(int64_t timeout_ns) override;
    // The index of the source with the earliest event, sources.size() for
    // the actions, -1 for nothing.
    int earliest(uint64_t& when);
    // Fires the earliest event if it is due by `target_ns`; false if none is.
    bool fire_next(uint64_t target_ns);
    // `t`, or the end of the hold-up it falls in.
    uint64_t resumed(uint64_t t) const { return t >= held_from_ && t < held_until_ ? held_until_ : t; }

    uint64_t now_ = 0;
    bool exact_ = true;
    uint64_t lateness_ns_ = 0;
    uint64_t waits_ = 0;
    uint64_t held_from_ = 0;
    uint64_t held_until_ = 0;
    std::vector<VirtualEventSource*> sources_;
    std::multimap<uint64_t, std::function<void()>> actions_;
};

}  // namespace host

#endif
