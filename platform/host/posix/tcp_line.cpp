/*
 * Carries a UART's bytes over a TCP connection. Opening splits the address into host and port,
 * connects, then hands the descriptor to the reader for the incoming direction; outgoing bytes are
 * written straight to the same descriptor. The mutex guards that descriptor, and -1 in it means
 * the line is not open.
 */
#include "platform/host/posix/tcp_line.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/posix/line_write.h"

namespace host {

namespace {

// Applies to each address in turn: a name with three unreachable addresses can take 15 seconds to
// fail.
const int kConnectTimeoutMs = 5000;

// A non-blocking connect with a time limit, so that an unreachable host
// fails in seconds rather than minutes.
int connect_within(const addrinfo& address, int& error) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd out = {fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&out, 1, kConnectTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        // Becoming writable only says that the attempt has ended; SO_ERROR tells how, with 0 for a
        // connection made.
        socklen_t length = sizeof error;
        if (ready == 0) {
            error = ETIMEDOUT;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return fd;
        }
    } else {
        error = errno;
    }
    close(fd);
    return -1;
}

}  // namespace

TcpLine::TcpLine(std::string address) : address_(std::move(address)) {}

bool TcpLine::open(const UartFrame&, const LineEvents& events, std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string rest = address_.substr(4);  // after "tcp:"
    // The last colon splits, since an IPv6 host has colons of its own: "[::1]:4000" gives "[::1]"
    // and "4000", and the host then loses its brackets for getaddrinfo.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
        reason = "cannot open: not tcp:HOST:PORT";
        return false;
    }
    std::string host_name = rest.substr(0, colon);
    if (host_name.size() > 2 && host_name.front() == '[' && host_name.back() == ']')
        host_name = host_name.substr(1, host_name.size() - 2);
    if (!connect_to(host_name, rest.substr(colon + 1), reason)) return false;
    // Without this, a line reopened after a failed write would drop each byte in transmit.
    lost_.store(false);
    if (reader_.start(fd_, events, "the other end closed the connection")) return true;
    reason = "cannot start its receive thread";
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool TcpLine::connect_to(const std::string& host_name, const std::string& port, std::string& reason) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host_name.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        reason = std::string("cannot connect: ") + gai_strerror(status);
        return false;
    }
    int error = 0;
    // Needs fd_ negative on entry; the first address that connects ends the loop.
    for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) fd_ = connect_within(*a, error);
    freeaddrinfo(found);
    if (fd_ < 0) {
        reason = std::string("cannot connect: ") + strerror(error);
        return false;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each byte goes when it is sent
    return true;
}

void TcpLine::transmit(uint8_t byte, uint64_t) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fd_ < 0 || lost_.load()) return;
    int failure = write_line_byte(fd_, byte, true);
    if (failure == 0) return;
    // Released first, so that a report leading back into transmit does not deadlock on the mutex.
    lock.unlock();
    lost_.store(true);
    reader_.report_lost(write_failure(failure));
}

void TcpLine::close() {
    // The reader stops before the descriptor is closed, as the system may reuse its number at
    // once.
    reader_.stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace host
