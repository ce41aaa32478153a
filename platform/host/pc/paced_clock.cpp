#include "platform/host/pc/paced_clock.h"

namespace host {

namespace {

// The margin is learnt as the program runs, from how late final sleeps
// wake (the wake-up latency of this machine: about 10 us on an idle Linux
// machine, several times that on a busy or virtual one), separately for
// sleeps of under kShortSleepNs, which wake sooner. It follows the 80th
// percentile of the lateness (four falls per rise): one wake-up in five
// ends its wait a little late, and the others spin only the difference
// between that percentile and their own lateness, rather than the whole
// margin.
const uint64_t kShortSleepNs = 200000;

}  // namespace

PacedClock::PacedClock(const SleepLateness& lateness)
    : lateness_(lateness), margin_ns_{lateness.first_margin_ns, lateness.first_margin_ns} {}

// A wait too short to sleep in still looks at the lines once: a host whose
// sleeps wake late (a coarse timer) spins whole pauses, and its lines must
// not go unread meanwhile.
void PacedClock::wait_until(uint64_t deadline_ns) {
    bool looked = false;
    for (;;) {
        uint64_t now = now_ns();
        if (now >= deadline_ns) return;
        uint64_t left = deadline_ns - now;
        if (left > 2 * lateness_.approach_ns) {
            if (!sleep_for(left - lateness_.approach_ns)) return;
            looked = true;
            continue;
        }
        uint64_t& margin = margin_ns_[left < kShortSleepNs ? 0 : 1];
        if (left <= margin) break;
        uint64_t sleep = left - margin;
        if (!sleep_for(sleep)) return;
        looked = true;
        uint64_t woke = now_ns();
        learn_lateness(margin, woke > now + sleep ? woke - now - sleep : 0);
    }
    if (!looked && !sleep_for(0)) return;
    while (now_ns() < deadline_ns) {
    }
}

void PacedClock::sleep_until(uint64_t deadline_ns) {
    uint64_t now = now_ns();
    if (now < deadline_ns) sleep_for(deadline_ns - now);
}

void PacedClock::learn_lateness(uint64_t& margin, uint64_t late_ns) const {
    uint64_t rise = lateness_.margin_step_ns;
    uint64_t fall = rise / 4;
    if (late_ns > margin) {
        margin = margin + rise < lateness_.max_margin_ns ? margin + rise : lateness_.max_margin_ns;
    } else {
        uint64_t floor = lateness_.min_margin_ns;
        margin = margin > floor + fall ? margin - fall : floor;
    }
}

}  // namespace host
