/*
 * Sends one byte on a nonblocking descriptor, trying the write first and waiting in the event loop
 * only when there is no room. The result is a single int, an errno value or one of the line's own
 * codes, which write_failure puts into words.
 */
#include "platform/host/posix/line_write.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/pc/line_backend.h"
#include "platform/host/posix/event_loop.h"
#include "platform/host/shared/monotonic_clock.h"

namespace host {

namespace {

const uint64_t kMostRoomWaitNs = 1000000000;

}  // namespace

int write_line_byte(int fd, uint8_t byte, bool socket, bool& waited) {
    waited = false;
    uint64_t deadline = 0;
    for (;;) {
        // A socket whose peer has gone must not raise SIGPIPE.
        ssize_t n = socket ? send(fd, &byte, 1, MSG_NOSIGNAL) : write(fd, &byte, 1);
        if (n == 1) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return n < 0 ? errno : kNothingWritten;
        uint64_t now = monotonic_ns();
        // Set at the first refusal only, so that all retries share one second: refused at 5.0 s,
        // the byte is given up at the first refusal from 6.0 s on.
        if (deadline == 0) deadline = now + kMostRoomWaitNs;
        if (now >= deadline) return kOutputStalled;
        pollfd out = {fd, POLLOUT, 0};
        waited = true;
        if (wait_interruptible(&out, 1, static_cast<int64_t>(deadline - now)) == kWaitInterrupted)
            return kWriteInterrupted;
    }
}

std::string write_failure(int failure) {
    if (failure == kOutputStalled) return kOutputStalledReason;
    if (failure == kNothingWritten) return "nothing written";
    return strerror(failure);
}

}  // namespace host
