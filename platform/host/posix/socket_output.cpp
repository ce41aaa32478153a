/*
 * Holds bytes in order until a socket takes them, so a full socket delays them but drops none.
 */
#include "platform/host/posix/socket_output.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/host/posix/line_write.h"

namespace host {

void SocketOutput::take_all(std::string& bytes) {
    queued_ += bytes;
    // Emptied so that the same bytes cannot be queued twice.
    bytes.clear();
}

// A socket whose peer has gone must not raise SIGPIPE.
int SocketOutput::send_now(int fd) {
    while (!queued_.empty()) {
        ssize_t n = send(fd, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            queued_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kRoomNeeded;
        return n < 0 ? errno : kNothingWritten;
    }
    return 0;
}

void wait_for_room(int fd, int ms) {
    pollfd out = {fd, POLLOUT, 0};
    // The result is dropped: room, a timeout and a signal look alike here, and the next send_now
    // tells them apart.
    poll(&out, 1, ms);
}

}  // namespace host
