#include "platform/host/posix/interruptible_wait.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include "platform/host/runtime/process.h"

namespace host {

// Every signal is held off while the pending abort is looked at, and let
// in again only by ppoll itself, atomically with the start of the wait.
int wait_interruptible(pollfd* fds, nfds_t count, int64_t timeout_ns) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int result = kWaitInterrupted;
    if (!abort_pending()) {
        timespec timeout;
        timespec* limit = nullptr;
        if (timeout_ns >= 0) {
            timeout.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
            limit = &timeout;
        }
        result = ppoll(fds, count, limit, &before);
        if (result < 0 && errno == EINTR) result = abort_pending() ? kWaitInterrupted : 0;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

}  // namespace host
