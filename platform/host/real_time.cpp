#include "platform/host/real_time.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace host {

namespace {

// What is left to spin after the sleep: more than the wake-up latency of a
// timer with no slack, so that the deadline is met to the microsecond.
const uint64_t kSpinNs = 60000;
// A long sleep wakes later (the core has gone deeper to rest), so it ends
// this far ahead and a short sleep that wakes on time follows.
const uint64_t kApproachNs = 1000000;

timespec to_timespec(uint64_t ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000u);
    ts.tv_nsec = static_cast<long>(ns % 1000000000u);
    return ts;
}

}  // namespace

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

RealTime::RealTime() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { tighten_timer_slack(); }

RealTime::~RealTime() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

// A poll on the wake descriptor rather than a plain sleep: a lost line is
// seen on another thread, and its wake-up must not be missed between the
// program looking for an abort and going to sleep.
bool RealTime::wait_until(uint64_t deadline_ns) {
    for (;;) {
        uint64_t now = monotonic_ns();
        if (now >= deadline_ns) return true;
        uint64_t left = deadline_ns - now;
        if (left <= kSpinNs) break;
        uint64_t sleep = left > 2 * kApproachNs ? left - kApproachNs : left - kSpinNs;
        timespec timeout = to_timespec(sleep);
        pollfd wake = {wake_fd_, POLLIN, 0};
        int ready = ppoll(&wake, 1, &timeout, nullptr);
        if (ready > 0) {
            uint64_t count;
            ssize_t n = read(wake_fd_, &count, sizeof count);
            (void)n;
            return false;
        }
        if (ready < 0 && errno == EINTR) return false;
    }
    while (monotonic_ns() < deadline_ns) {
    }
    return true;
}

void RealTime::wake() {
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

}  // namespace host
