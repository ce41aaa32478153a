#include "platform/host/posix/tcp_connect.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/loop/posix_event_loop.h"

namespace host {

namespace {

const int64_t kConnectTimeoutNs = 5000000000;

// A name lookup may wait many seconds on a name server that never answers,
// and getaddrinfo cannot be interrupted: it runs on a thread of its own,
// which touches nothing but this, while the program's thread waits for its
// answer on `done` in its interruptible wait. An interrupted wait leaves
// the lookup to end by itself; the last of the two to let go frees it.
struct Lookup {
    explicit Lookup(const HostPort& where) : host(where.host), port(std::to_string(where.port)) {}
    ~Lookup() {
        if (found != nullptr) freeaddrinfo(found);
        if (done >= 0) close(done);
    }

    void run() {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* answer = nullptr;
        int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &answer);
        {
            std::lock_guard<std::mutex> lock(mutex);
            status = result;
            found = answer;
        }
        uint64_t one = 1;
        ssize_t n = write(done, &one, sizeof one);
        (void)n;
    }

    const std::string host;
    const std::string port;
    int done = eventfd(0, EFD_CLOEXEC);
    std::mutex mutex;
    int status = EAI_SYSTEM;
    addrinfo* found = nullptr;
};

// getaddrinfo's status in `status`, with the addresses in `found` (the
// caller frees them) when it is 0; false when the user interrupted the wait.
bool look_up(const HostPort& where, addrinfo*& found, int& status) {
    auto lookup = std::make_shared<Lookup>(where);
    status = EAI_SYSTEM;
    if (lookup->done < 0) return true;
    // The thread has every signal blocked, so that they reach the program's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) lookup->run();
    pollfd answered = {lookup->done, POLLIN, 0};
    int ready;
    while ((ready = wait_interruptible(&answered, 1, -1)) == 0) {
    }
    if (ready == kWaitInterrupted) return false;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    found = lookup->found;
    lookup->found = nullptr;
    status = lookup->status;
    return true;
}

// One address; the socket, or -1 with an errno value (or kConnectInterrupted).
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
            error = kConnectInterrupted;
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
    addrinfo* found = nullptr;
    int status;
    if (!look_up(where, found, status)) {
        reason = "interrupted";
        return -1;
    }
    if (status != 0) {
        reason = std::string("cannot connect: ") + gai_strerror(status);
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* a = found; a != nullptr && fd < 0 && error != kConnectInterrupted; a = a->ai_next)
        fd = connect_within(*a, error);
    freeaddrinfo(found);
    if (fd < 0) {
        reason = error == kConnectInterrupted ? "interrupted" : std::string("cannot connect: ") + strerror(error);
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
