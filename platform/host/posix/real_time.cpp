#include "platform/host/posix/real_time.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/posix/interruptible_wait.h"

namespace host {

namespace {

// With the timer slack at its least, a sleep wakes about 10 us late on an
// idle machine, several times that on a busy or virtual one.
const SleepLateness kLinuxSleeps = {1000000, 20000, 2000, 200000, 1600};

}  // namespace

void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

RealTime::RealTime() : PacedClock(kLinuxSleeps), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    tighten_timer_slack();
}

RealTime::~RealTime() {
    if (wake_fd_ >= 0) close(wake_fd_);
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

void RealTime::hold_for(uint64_t ns) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    uint64_t end = static_cast<uint64_t>(until.tv_nsec) + ns;
    until.tv_sec += static_cast<time_t>(end / 1000000000);
    until.tv_nsec = static_cast<long>(end % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void RealTime::wake() {
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

}  // namespace host
