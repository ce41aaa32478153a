#include "platform/host/posix/tty_guardian.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

const char kTtyGuardianName[] = "kivro-guardian";

namespace {

const char kDismissed = 'd';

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

void TtyGuardian::dismiss() {
    if (pid_ < 0) return;
    ssize_t n = send(socket_, &kDismissed, 1, MSG_NOSIGNAL);
    (void)n;  // a guardian that is gone already is reaped all the same
    close(socket_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    socket_ = -1;
}

}  // namespace host
