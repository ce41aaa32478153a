#include "board/tool/tcp_listener_line.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/base/host_port.h"

namespace board_tool {

namespace {

// Reads the port back from the socket: asked for port 0, the kernel picks a free one, and the
// address has to show that one. Returns 0 when the lookup fails.
uint16_t bound_port(int fd) {
    sockaddr_storage addr = {};
    socklen_t length = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

std::unique_ptr<TcpListenerLine> TcpListenerLine::open(const std::string& host_name, uint16_t port, std::string& error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int status = getaddrinfo(host_name.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = "--listen " + host_name + ": " + gai_strerror(status);
        return nullptr;
    }
    // Owned from here on, so a failed return below closes the socket through the destructor.
    std::unique_ptr<TcpListenerLine> line(new TcpListenerLine);
    line->listener_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int yes = 1;
    bool ok = line->listener_ >= 0 &&
              setsockopt(line->listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
              bind(line->listener_, found->ai_addr, found->ai_addrlen) == 0 && listen(line->listener_, 4) == 0;
    freeaddrinfo(found);
    if (!ok) {
        error = "cannot listen on " + host::format_host_port(host_name, port) + ": " + std::strerror(errno);
        return nullptr;
    }
    line->address_ = host::format_host_port(host_name, bound_port(line->listener_));
    return line;
}

TcpListenerLine::~TcpListenerLine() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
}

// While a client is on the line the listener is left alone, so the next
// one waits in its queue.
std::vector<pollfd>& TcpListenerLine::poll_set() {
    fds_.clear();
    fds_.push_back({client_ >= 0 ? client_ : listener_, POLLIN, 0});
    return fds_;
}

void TcpListenerLine::accept_client(LineChanges& events) {
    client_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client_ < 0) return;  // gone again before we took it
    int yes = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // each byte at its own time
    events.client_arrived = true;
}

void TcpListenerLine::drop_client(LineChanges& events) {
    close(client_);
    client_ = -1;
    events.client_left = true;
}

LineChanges TcpListenerLine::service(std::string& bytes) {
    LineChanges events;
    if (client_ < 0) {
        // When a signal cut the wait short, revents is still the 0 set by poll_set and nothing is
        // accepted.
        if (fds_[0].revents & POLLIN) accept_client(events);
        return events;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(client_, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // EAGAIN means all is read for now; after EINTR the client stays and the next poll reports
        // what is left.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return events;
        // What was read before the close stays in bytes, so one call can both deliver data and
        // report client_left.
        drop_client(events);  // closed by the client, or reset
        return events;
    }
}

// Does not wait: when the socket buffer is full the byte is refused with false and the client
// stays. MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE.
bool TcpListenerLine::send(uint8_t byte) {
    return client_ >= 0 && ::send(client_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

}  // namespace board_tool
