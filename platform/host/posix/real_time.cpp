#include "platform/host/posix/real_time.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/posix/interruptible_wait.h"

namespace host {

namespace {

// A final sleep ends this long before its deadline and the rest is spun.
// The margin is learnt as the program runs, from how late such sleeps wake
// (the wake-up latency of this machine: about 10 us on an idle one, several
// times that on a busy or virtual one), separately for sleeps of under
// kShortSleepNs, which wake sooner. It follows the 80th percentile of the
// lateness: one wake-up in five ends its wait a few microseconds late, and
// the others spin only the difference between that percentile and their
// own lateness, a few microseconds rather than the whole margin.
const uint64_t kShortSleepNs = 200000;
const uint64_t kFirstMarginNs = 20000;
const uint64_t kMinMarginNs = 2000;
const uint64_t kMaxMarginNs = 200000;
const uint64_t kMarginRiseNs = 1600;  // when a sleep woke later than the margin
const uint64_t kMarginFallNs = 400;   // when it woke sooner: four falls per rise
// A long sleep wakes later (the core has gone deeper to rest), so it ends
// this far ahead and a short sleep that wakes on time follows.
const uint64_t kApproachNs = 1000000;

}  // namespace

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

RealTime::RealTime() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), margin_ns_{kFirstMarginNs, kFirstMarginNs} {
    tighten_timer_slack();
}

RealTime::~RealTime() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

bool RealTime::wait_until(uint64_t deadline_ns) {
    for (;;) {
        uint64_t now = monotonic_ns();
        if (now >= deadline_ns) return true;
        uint64_t left = deadline_ns - now;
        if (left > 2 * kApproachNs) {
            if (!sleep_for(left - kApproachNs)) return false;
            continue;
        }
        uint64_t& margin = margin_ns_[left < kShortSleepNs ? 0 : 1];
        if (left <= margin) break;
        uint64_t sleep = left - margin;
        if (!sleep_for(sleep)) return false;
        uint64_t woke = monotonic_ns();
        learn_lateness(margin, woke > now + sleep ? woke - now - sleep : 0);
    }
    while (monotonic_ns() < deadline_ns) {
    }
    return true;
}

// A poll on the wake descriptor rather than a plain sleep: a lost line is
// seen on another thread, and a signal may come at any moment; neither may
// be missed between the program looking for an abort and going to sleep.
// False when woken.
bool RealTime::sleep_for(uint64_t ns) {
    pollfd wake = {wake_fd_, POLLIN, 0};
    int ready = wait_interruptible(&wake, 1, static_cast<int64_t>(ns));
    if (ready > 0) {
        uint64_t count;
        ssize_t n = read(wake_fd_, &count, sizeof count);
        (void)n;
    }
    return ready == 0;
}

void RealTime::learn_lateness(uint64_t& margin, uint64_t late_ns) {
    if (late_ns > margin) {
        margin = margin + kMarginRiseNs < kMaxMarginNs ? margin + kMarginRiseNs : kMaxMarginNs;
    } else {
        margin = margin > kMinMarginNs + kMarginFallNs ? margin - kMarginFallNs : kMinMarginNs;
    }
}

void RealTime::wake() {
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

}  // namespace host
