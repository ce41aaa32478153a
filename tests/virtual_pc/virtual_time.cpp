#include "tests/virtual_pc/virtual_time.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host/posix/event_loop.h"
#include "platform/host/runtime/loop_wait.h"
#include "platform/host/runtime/process.h"

namespace host {

VirtualTime::VirtualTime() { set_loop_clock(this); }

VirtualTime::~VirtualTime() { set_loop_clock(nullptr); }

// Once an abort is pending the loop's waits end at once, and on the real
// clock the program spins to its deadline (the abort handler's waits for
// the transmitter): here the clock jumps there instead. An abort that an
// event brings ends the wait at that event's time, as a signal cuts a
// real sleep short.
void VirtualTime::wait_until(uint64_t deadline_ns) {
    ++waits_;
    deadline_ns += lateness_ns_;
    if (deadline_ns <= now_) return;
    bool spins = abort_pending();
    if (wait_for_sources(static_cast<int64_t>(deadline_ns - now_)) == kWaitInterrupted && spins)
        advance_to(deadline_ns);
}

void VirtualTime::serve_lines() { wait_for_sources(0); }

void VirtualTime::keep_going(DeviceClock* devices) { set_loop_devices(devices); }

// An abort pending ends every wait at once: the clock then just moves on.
void VirtualTime::run_until(uint64_t target_ns) {
    for (;;) {
        int64_t left = target_ns > now_ ? static_cast<int64_t>(target_ns - now_) : 0;
        int result = wait_for_sources(left);
        if (result == kWaitInterrupted) break;
        if (left == 0 && result == 0) break;
    }
    advance_to(target_ns);
}

// A wait without a limit, with nothing of the clock's to come, would never
// end: in a test that is a fault to show, not to hang on.
void VirtualTime::pass(int64_t timeout_ns) {
    uint64_t target = timeout_ns < 0 ? UINT64_MAX : now_ + static_cast<uint64_t>(timeout_ns);
    uint64_t when = 0;
    if (earliest(when) >= 0 && when < target) target = when > now_ ? when : now_;
    if (target == UINT64_MAX) {
        std::fprintf(stderr, "virtual clock: a wait without a limit, and nothing will ever come\n");
        std::abort();
    }
    advance_to(target);
}

void VirtualTime::add_source(VirtualEventSource* source) { sources_.push_back(source); }

void VirtualTime::at(uint64_t when_ns, std::function<void()> action) { actions_.emplace(when_ns, std::move(action)); }

int VirtualTime::earliest(uint64_t& when) {
    int found = -1;
    for (size_t i = 0; i < sources_.size(); ++i) {
        uint64_t t;
        if (sources_[i]->next_event_ns(t) && (found < 0 || t < when)) {
            when = t;
            found = static_cast<int>(i);
        }
    }
    if (!actions_.empty() && (found < 0 || actions_.begin()->first < when)) {
        when = actions_.begin()->first;
        found = static_cast<int>(sources_.size());
    }
    return found;
}

void VirtualTime::advance_to(uint64_t target_ns) {
    while (fire_next(target_ns)) {
    }
    if (target_ns > now_) now_ = resumed(target_ns);
}

bool VirtualTime::fire_next(uint64_t target_ns) {
    uint64_t when = 0;
    int which = earliest(when);
    if (which < 0 || when > target_ns) return false;
    if (when > now_) now_ = resumed(when);
    if (which == static_cast<int>(sources_.size())) {
        std::function<void()> action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    } else {
        sources_[static_cast<size_t>(which)]->fire(now_);
    }
    return true;
}

}  // namespace host
