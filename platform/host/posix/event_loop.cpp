#include "platform/host/posix/event_loop.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/runtime/loop_wait.h"
#include "platform/host/shared/monotonic_clock.h"

namespace host {

namespace {

const int kMostSources = 4;
const int kMostEntries = 8;

// Made before main, so that a signal handler finds it whatever runs first.
const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

PollSource* sources[kMostSources] = {};
DeviceClock* devices = nullptr;

void drain_wake() {
    uint64_t count;
    ssize_t n = read(wake_fd, &count, sizeof count);
    (void)n;
}

// One poll over `fds`, the wake descriptor and the sources; the sources
// that are ready are served. Returns how many of `fds` are ready (or -1
// for a failed poll), and whether a source was served.
int poll_once(pollfd* fds, nfds_t count, int64_t timeout_ns, bool& served) {
    pollfd entries[kMostEntries];
    PollSource* owner[kMostEntries] = {};
    nfds_t n = 0;
    for (nfds_t i = 0; i < count && n < kMostEntries; ++i) entries[n++] = fds[i];
    entries[n++] = {wake_fd, POLLIN, 0};
    for (PollSource* source : sources) {
        if (source == nullptr || n == kMostEntries) continue;
        pollfd entry = {-1, 0, 0};
        if (!source->wanted(entry)) continue;
        owner[n] = source;
        entries[n++] = entry;
    }
    uint64_t due;
    bool devices_due = devices != nullptr && devices->next_due_ns(due);
    if (devices_due) {
        uint64_t now = monotonic_ns();
        int64_t until_due = due > now ? static_cast<int64_t>(due - now) : 0;
        if (timeout_ns < 0 || until_due < timeout_ns) timeout_ns = until_due;
    }
    timespec limit;
    if (timeout_ns >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
        limit.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
    }
    int result = ppoll(entries, n, timeout_ns >= 0 ? &limit : nullptr, nullptr);
    served = false;
    if (result < 0) return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = entries[i].revents;
        if (fds[i].revents != 0) ++ready;
    }
    if (entries[count].revents != 0) drain_wake();
    for (nfds_t i = count + 1; i < n; ++i) {
        if (entries[i].revents == 0) continue;
        owner[i]->ready(entries[i].revents);
        served = true;
    }
    if (devices_due && monotonic_ns() >= due) {
        devices->run_due();
        served = true;
    }
    return ready;
}

}  // namespace

void wake_program() {
    uint64_t one = 1;
    ssize_t n = write(wake_fd, &one, sizeof one);
    (void)n;
}

void set_loop_devices(DeviceClock* clock) { devices = clock; }

void add_poll_source(PollSource* source) {
    for (PollSource*& slot : sources) {
        if (slot == nullptr || slot == source) {
            slot = source;
            return;
        }
    }
}

void remove_poll_source(PollSource* source) {
    for (PollSource*& slot : sources)
        if (slot == source) slot = nullptr;
}

int wait_interruptible(pollfd* fds, nfds_t count, int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, monotonic_ns, [&](int64_t left_ns) {
        bool served;
        return poll_once(fds, count, left_ns, served);
    });
}

int wait_for_sources(int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, monotonic_ns, [](int64_t left_ns) {
        bool served;
        poll_once(nullptr, 0, left_ns, served);
        return served ? 1 : 0;
    });
}

}  // namespace host
