#include "platform/host/posix/tcp_connect.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/posix/event_loop.h"

namespace host {

namespace {

const int64_t kConnectTimeoutNs = 5000000000;
const int kInterrupted = -1;  // in place of an errno value

// One address; the socket, or -1 with an errno value (or kInterrupted).
int connect_within(const addrinfo& address, int& error) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    error = errno;
    if (error == EINPROGRESS) {
        pollfd out = {fd, POLLOUT, 0};
        int ready = wait_interruptible(&out, 1, kConnectTimeoutNs);
        socklen_t length = sizeof error;
        if (ready == kWaitInterrupted) {
            error = kInterrupted;
        } else if (ready == 0) {
            error = ETIMEDOUT;
        } else if (ready < 0) {
            error = errno;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return fd;
        }
    }
    close(fd);
    return -1;
}

}  // namespace

int tcp_connect(const HostPort& where, std::string& reason) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(where.port);
    int status = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        reason = std::string("cannot connect: ") + gai_strerror(status);
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* a = found; a != nullptr && fd < 0 && error != kInterrupted; a = a->ai_next)
        fd = connect_within(*a, error);
    freeaddrinfo(found);
    if (fd < 0) {
        reason = error == kInterrupted ? "interrupted" : std::string("cannot connect: ") + strerror(error);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

uint64_t tcp_round_trip_ns(int fd) {
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return static_cast<uint64_t>(info.tcpi_rtt) * 1000;  // kept in microseconds
}

}  // namespace host
