#include "platform/host/posix/line_write.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

namespace {

const int kTries = 100;
const int kRoomWaitMs = 10;

}  // namespace

int write_line_byte(int fd, uint8_t byte, bool socket) {
    for (int tries = 0; tries < kTries; ++tries) {
        // A socket whose peer has gone must not raise SIGPIPE.
        ssize_t n = socket ? send(fd, &byte, 1, MSG_NOSIGNAL) : write(fd, &byte, 1);
        if (n == 1) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out = {fd, POLLOUT, 0};
            poll(&out, 1, kRoomWaitMs);
            continue;
        }
        return n < 0 ? errno : kNothingWritten;
    }
    return kOutputStalled;
}

std::string write_failure(int failure) {
    if (failure == kOutputStalled) return "output stalled";
    if (failure == kNothingWritten) return "nothing written";
    return strerror(failure);
}

}  // namespace host
