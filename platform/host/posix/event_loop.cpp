#include "platform/host/posix/event_loop.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/posix/loop_clock.h"
#include "platform/host/runtime/loop_wait.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/source_slots.h"
#include "platform/host/shared/monotonic_clock.h"

namespace host {

namespace {

const int kMostSources = 4;
const int kMostFds = 4;  // a wait's own descriptors
const uint64_t kWakeTag = 0;
const uint64_t kSourceTag = 1;                  // + the source's slot
const uint64_t kFdTag = kSourceTag + kMostSources;  // + the fd's index

// Made before main, so that a signal handler finds it whatever runs first.
const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

SourceSlots<PollSource, kMostSources> sources;
DeviceClock* devices = nullptr;
LoopClock* own_clock = nullptr;  // null: the host's

uint64_t loop_now_ns() { return own_clock != nullptr ? own_clock->now_ns() : monotonic_ns(); }

// What one wait found: each of its own descriptors' events, the wake
// descriptor's, each source's.
struct Found {
    short fds[kMostFds] = {};
    bool woken = false;
    short sources[kMostSources] = {};
};

// The waits use an epoll set kept from one wait to the next, so that a
// wait costs one system call: the sources' descriptors change seldom (a
// line opened, a PC with no room), and each change is made as it comes. A
// wait's own descriptors join the set for that wait only. Where the system
// has no epoll_pwait2 (its timeout in nanoseconds), or a descriptor cannot
// join (it is a source's already), that wait is a ppoll instead; where
// epoll_pwait2 is refused (a container's seccomp profile older than the
// call answers EPERM), every wait from then on is.
//
// A source that wants nothing for now (its PC has no room) keeps its place
// in the set, parked: under back-pressure a line wants, then does not
// want, once a character, and a place taken and given up each time would
// cost the kernel a registration for every character. A parked place is
// one-shot, so that a hang-up (which epoll reports whatever is asked)
// wakes the loop once, not every wait, until the source wants it. A source
// that cannot join the set (no room for another registration) is served
// by ppoll, as the whole wait is then.
struct EpollSet {
    int fd = -1;
    bool usable = false;
    pollfd registered[kMostSources] = {};  // fd -1: none; events 0: parked

    EpollSet() {
        fd = epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake = {};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeTag;
        usable = fd >= 0 && wake_fd >= 0 && epoll_ctl(fd, EPOLL_CTL_ADD, wake_fd, &wake) == 0;
        for (pollfd& r : registered) r = {-1, 0, 0};
    }

    void forget(int slot) {
        if (registered[slot].fd >= 0) epoll_ctl(fd, EPOLL_CTL_DEL, registered[slot].fd, nullptr);
        registered[slot] = {-1, 0, 0};
    }

    // The set holds what each source wants now; false when one could not
    // join it.
    bool follow_sources() {
        bool all_in = true;
        for (int slot = 0; slot < kMostSources; ++slot) {
            pollfd wanted = {-1, 0, 0};
            PollSource* source = sources.at[slot];
            if (source != nullptr && !source->wanted(wanted)) wanted = {registered[slot].fd, 0, 0};  // parked
            if (!follow(slot, wanted)) all_in = false;
        }
        return all_in;
    }

    // One slot's place changed to `wanted`: kept and changed for the same
    // descriptor, taken afresh for another.
    bool follow(int slot, const pollfd& wanted) {
        pollfd& had = registered[slot];
        if (wanted.fd == had.fd && wanted.events == had.events) return true;
        epoll_event e = {};
        e.events = wanted.events != 0 ? static_cast<uint32_t>(wanted.events) : EPOLLONESHOT;
        e.data.u64 = kSourceTag + static_cast<uint64_t>(slot);
        if (wanted.fd == had.fd && epoll_ctl(fd, EPOLL_CTL_MOD, wanted.fd, &e) == 0) {
            had = wanted;
            return true;
        }
        forget(slot);
        if (wanted.fd < 0 || wanted.events == 0) return true;
        if (epoll_ctl(fd, EPOLL_CTL_ADD, wanted.fd, &e) != 0) return false;
        had = wanted;
        return true;
    }

    bool parked(int slot) const { return registered[slot].events == 0; }
};

EpollSet& epoll_set() {
    static EpollSet set;
    return set;
}

timespec as_timespec(int64_t ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

// -1 with errno for a failed wait (ENOSYS: no epoll_pwait2; EPERM: a
// seccomp filter that refuses it), or kCannotJoin for a descriptor that
// the set does not take (a source's own, a regular file): that wait is a
// ppoll.
int epoll_once(const pollfd* fds, nfds_t count, int64_t timeout_ns, Found& found) {
    EpollSet& set = epoll_set();
    if (!set.follow_sources()) return kCannotJoin;
    nfds_t joined = 0;
    for (; joined < count; ++joined) {
        epoll_event e = {};
        e.events = static_cast<uint32_t>(fds[joined].events);
        e.data.u64 = kFdTag + joined;
        if (epoll_ctl(set.fd, EPOLL_CTL_ADD, fds[joined].fd, &e) != 0) break;
    }
    int result = -1;
    if (joined == count) {
        epoll_event events[1 + kMostSources + kMostFds];
        timespec limit = as_timespec(timeout_ns);
        result = epoll_pwait2(set.fd, events, static_cast<int>(sizeof events / sizeof events[0]),
                              timeout_ns >= 0 ? &limit : nullptr, nullptr);
        for (int i = 0; i < result; ++i) {
            uint64_t tag = events[i].data.u64;
            short what = static_cast<short>(events[i].events);
            if (tag == kWakeTag) found.woken = true;
            else if (tag < kFdTag) {
                if (!set.parked(static_cast<int>(tag - kSourceTag))) found.sources[tag - kSourceTag] = what;
            }
            else found.fds[tag - kFdTag] = what;
        }
    } else {
        result = kCannotJoin;
    }
    int error = errno;
    for (nfds_t i = 0; i < joined; ++i) epoll_ctl(set.fd, EPOLL_CTL_DEL, fds[i].fd, nullptr);
    errno = error;
    return result;
}

int ppoll_once(const pollfd* fds, nfds_t count, int64_t timeout_ns, Found& found) {
    pollfd entries[kMostFds + 1 + kMostSources];
    int slot_of[kMostFds + 1 + kMostSources];
    nfds_t n = 0;
    for (nfds_t i = 0; i < count; ++i) entries[n++] = fds[i];
    entries[n++] = {wake_fd, POLLIN, 0};
    for (int slot = 0; slot < kMostSources; ++slot) {
        pollfd wanted = {-1, 0, 0};
        if (sources.at[slot] == nullptr || !sources.at[slot]->wanted(wanted)) continue;
        slot_of[n] = slot;
        entries[n++] = wanted;
    }
    timespec limit = as_timespec(timeout_ns);
    int result = ppoll(entries, n, timeout_ns >= 0 ? &limit : nullptr, nullptr);
    if (result < 0) return result;
    for (nfds_t i = 0; i < count; ++i) found.fds[i] = entries[i].revents;
    found.woken = entries[count].revents != 0;
    for (nfds_t i = count + 1; i < n; ++i) found.sources[slot_of[i]] = entries[i].revents;
    return result;
}

void drain_wake() {
    uint64_t count;
    ssize_t n = read(wake_fd, &count, sizeof count);
    (void)n;
}

// One wait for `fds`, the wake descriptor and the sources, no longer than
// the PC's devices can wait; what is ready is served. Returns how many of
// `fds` are ready (or -1 for a failed wait), and whether a source (or the
// devices) was served.
int poll_once(pollfd* fds, nfds_t count, int64_t timeout_ns, bool& served) {
    served = false;
    if (count > static_cast<nfds_t>(kMostFds)) count = kMostFds;
    uint64_t due;
    bool devices_due = devices != nullptr && devices->next_due_ns(due);
    if (devices_due) {
        uint64_t now = loop_now_ns();
        int64_t until_due = due > now ? static_cast<int64_t>(due - now) : 0;
        if (timeout_ns < 0 || until_due < timeout_ns) timeout_ns = until_due;
    }
    // A clock of the loop's own has the system only look, and moves over
    // the sleep itself when nothing was there; the next turn looks at what
    // that time brought before the devices run, as a sleep woken by it
    // would.
    int64_t sleep_ns = timeout_ns;
    if (own_clock != nullptr) timeout_ns = 0;
    Found found;
    int result = kCannotJoin;
    if (epoll_set().usable) {
        result = epoll_once(fds, count, timeout_ns, found);
        if (result == -1 && errno != EINTR) {
            // No epoll_pwait2 here (ENOSYS), or a sandbox whose filter
            // predates it refuses it (EPERM): ppoll from now on, which
            // every such filter allows.
            epoll_set().usable = false;
            result = kCannotJoin;
        }
    }
    if (result == kCannotJoin) result = ppoll_once(fds, count, timeout_ns, found);
    if (result == 0 && own_clock != nullptr && sleep_ns != 0) {
        own_clock->pass(sleep_ns);
        return 0;
    }
    if (result < 0) return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = found.fds[i];
        if (fds[i].revents != 0) ++ready;
    }
    if (found.woken) drain_wake();
    for (int slot = 0; slot < kMostSources; ++slot) {
        if (found.sources[slot] == 0 || sources.at[slot] == nullptr) continue;
        sources.at[slot]->ready(found.sources[slot]);
        served = true;
    }
    if (devices_due && loop_now_ns() >= due) {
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

void set_loop_clock(LoopClock* clock) { own_clock = clock; }

// A source past the slots would never be served: its line would seem
// silent. That is a fault of the program, said as such.
void add_poll_source(PollSource* source) {
    if (sources.add(source) < 0) fail_run(kNoSlotForASource);
}

// Its descriptor leaves the epoll set now, before its owner closes it.
void remove_poll_source(PollSource* source) {
    int slot = sources.remove(source);
    if (slot >= 0) epoll_set().forget(slot);
}

int wait_interruptible(pollfd* fds, nfds_t count, int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, loop_now_ns, [&](int64_t left_ns) {
        bool served;
        return poll_once(fds, count, left_ns, served);
    });
}

int wait_for_sources(int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, loop_now_ns, [](int64_t left_ns) {
        bool served;
        poll_once(nullptr, 0, left_ns, served);
        return served ? 1 : 0;
    });
}

}  // namespace host
