#include "platform/host/posix/tty_guardian.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/base/monotonic_clock.h"
#include "platform/host/loop/posix_event_loop.h"

namespace host {

const char kTtyGuardianName[] = "kivro-guardian";

namespace {

const char kDismissed = 'd';

// A dismissed guardian ends at once; one that has not within this (stopped
// by SIGSTOP, starved on a busy machine) is killed: the device has been put
// back already, so nothing it would still do is lost.
const int64_t kDismissPatienceNs = 100000000;
// A killed one ends as soon as the kernel lets it; beyond this (held in an
// uninterruptible wait) it is left to be reaped when the program ends.
const int64_t kKillPatienceNs = 1000000000;
const int64_t kLookEveryNs = 1000000;

void close_from_to(unsigned first, unsigned last) {
    if (first > last) return;
    if (close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last; ++fd) close(static_cast<int>(fd));
}

// Everything else the program had open (its console, its other lines, the
// sockets of other guardians) is let go, so that it keeps nothing alive.
void keep_only(int a, int b, unsigned fd_limit) {
    unsigned low = static_cast<unsigned>(a < b ? a : b);
    unsigned high = static_cast<unsigned>(a < b ? b : a);
    if (low > 0) close_from_to(0, low - 1);
    close_from_to(low + 1, high - 1);
    close_from_to(high + 1, fd_limit);
}

// The child's whole life. A child forked from a threaded process may make
// only async-signal-safe calls: no allocation, no locks.
[[noreturn]] void guard(int device, int wake, const TtyOriginal& original, unsigned fd_limit) {
    setpgid(0, 0);
    prctl(PR_SET_NAME, kTtyGuardianName, 0, 0, 0);
    keep_only(device, wake, fd_limit);
    char word = 0;
    ssize_t n;
    do {
        n = read(wake, &word, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || word != kDismissed) tty_put_back(device, original);
    _exit(0);
}

unsigned descriptor_limit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 20)
        return 1u << 20;
    return static_cast<unsigned>(limit.rlim_cur);
}

// Whether child `pid` ends within `limit_ns`, without reaping it; an
// interruption (Ctrl-C, a termination signal, also one pending from before)
// ends an interruptible wait at once. A pidfd tells of the end where the
// kernel has them; else the child is looked at every millisecond.
bool ends_within(pid_t pid, int64_t limit_ns, bool interruptible) {
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended = {process, POLLIN, 0};
    uint64_t deadline = monotonic_ns() + static_cast<uint64_t>(limit_ns);
    for (;;) {
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            break;  // ended (or not ours to wait for)
        uint64_t now = monotonic_ns();
        if (now >= deadline) break;
        int64_t left = static_cast<int64_t>(deadline - now);
        int64_t wait_ns = process >= 0 ? left : (left < kLookEveryNs ? left : kLookEveryNs);
        int ready;
        if (interruptible) {
            ready = wait_interruptible(process >= 0 ? &ended : nullptr, process >= 0 ? 1 : 0, wait_ns);
        } else {
            timespec limit = {static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
            ready = ppoll(process >= 0 ? &ended : nullptr, process >= 0 ? 1 : 0, &limit, nullptr);
        }
        if (ready == kWaitInterrupted) break;
    }
    if (process >= 0) close(process);
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

}  // namespace

bool TtyGuardian::start(int fd, const TtyOriginal& original) {
    dismiss();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    unsigned fd_limit = descriptor_limit();
    // Blocked before the fork, so that no handler of the program's ever
    // runs in the child; it keeps them blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = fork();
    if (pid == 0) guard(fd, ends[1], original, fd_limit);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    socket_ = ends[0];
    return true;
}

// Bounded and interruptible: a guardian that does not end when told to is
// killed and reaped, so no signal of the user's is ever held up by it.
void TtyGuardian::dismiss() {
    if (pid_ < 0) return;
    ssize_t n = send(socket_, &kDismissed, 1, MSG_NOSIGNAL);
    (void)n;  // a guardian that is gone already is reaped all the same
    close(socket_);
    if (!ends_within(pid_, kDismissPatienceNs, true)) {
        kill(pid_, SIGKILL);
        ends_within(pid_, kKillPatienceNs, false);
    }
    waitpid(pid_, nullptr, WNOHANG);
    pid_ = -1;
    socket_ = -1;
}

}  // namespace host
