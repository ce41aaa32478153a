// A network line's connection on Windows: a nonblocking Winsock socket, a
// receive thread that waits on the socket's event (FD_READ, FD_CLOSE), and
// an event that the program's thread waits on with the user's
// interruption.

// The headers declare the connection's measured round trip (SIO_TCP_INFO)
// for Windows 10 1703 and later; on an older one the call fails and the
// line does without it.
#define NTDDI_VERSION 0x0A000003  // NTDDI_WIN10_RS2

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/net/socket_channel.h"
#include "platform/host/runtime/process.h"
#include "platform/host/windows/console_break.h"
#include "platform/host/windows/system_error.h"
#include "platform/host/windows/windows_time.h"

namespace host {

namespace {

const DWORD kConnectTimeoutMs = 5000;
const int kNothingSent = -1;  // a send that took nothing and gave no error
const int kInterrupted = -1;  // in place of a Winsock error

bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Until `ready` is set or the user interrupts: false after an
// interruption, and for a timeout when `timed_out` is given.
bool wait_or_interruption(HANDLE ready, DWORD ms, bool* timed_out) {
    if (abort_pending()) return false;
    HANDLE either[2] = {ready, interruption_event()};
    DWORD which = WaitForMultipleObjects(2, either, FALSE, ms);
    if (timed_out != nullptr) *timed_out = which == WAIT_TIMEOUT;
    return which == WAIT_OBJECT_0 || which == WAIT_TIMEOUT;
}

// A name lookup may wait many seconds on a name server that never answers,
// and getaddrinfo cannot be interrupted: it runs on a thread of its own,
// which touches nothing but this, while the program's thread waits for its
// end with the user's interruption. An interrupted wait leaves the lookup
// to end by itself; the last of the two to let go frees it.
struct Lookup {
    explicit Lookup(const HostPort& where)
        : host(where.host), port(std::to_string(where.port)), done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Lookup() {
        if (found != nullptr) freeaddrinfo(found);
        if (done != nullptr) CloseHandle(done);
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
            error = result == 0 ? 0 : WSAGetLastError();  // the thread's own
            found = answer;
        }
        SetEvent(done);
    }

    const std::string host;
    const std::string port;
    HANDLE done;
    std::mutex mutex;
    int error = WSANO_RECOVERY;
    addrinfo* found = nullptr;
};

// 0 with the addresses in `found` (the caller frees them), or a Winsock
// error, in `error`; false when the user interrupted the wait.
bool look_up(const HostPort& where, addrinfo*& found, int& error) {
    auto lookup = std::make_shared<Lookup>(where);
    error = WSANO_RECOVERY;
    if (lookup->done == nullptr) return true;
    try {
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error&) {
        lookup->run();
    }
    if (!wait_or_interruption(lookup->done, INFINITE, nullptr)) return false;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    found = lookup->found;
    lookup->found = nullptr;
    error = lookup->error;
    return true;
}

// One address; the socket, or INVALID_SOCKET with a Winsock error (or
// kInterrupted).
SOCKET connect_within(const addrinfo& address, int& error) {
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    WSAEVENT connected = WSACreateEvent();
    // Selecting events makes the socket nonblocking, as the line wants it.
    if (connected != WSA_INVALID_EVENT && WSAEventSelect(s, connected, FD_CONNECT) == 0) {
        if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
            error = 0;
        } else if ((error = WSAGetLastError()) == WSAEWOULDBLOCK) {
            bool timed_out = false;
            WSANETWORKEVENTS events = {};
            if (!wait_or_interruption(connected, kConnectTimeoutMs, &timed_out)) {
                error = kInterrupted;
            } else if (timed_out) {
                error = WSAETIMEDOUT;
            } else if (WSAEnumNetworkEvents(s, connected, &events) != 0) {
                error = WSAGetLastError();
            } else {
                error = events.iErrorCode[FD_CONNECT_BIT];
            }
        }
        WSAEventSelect(s, nullptr, 0);
    } else {
        error = WSAGetLastError();
    }
    if (connected != WSA_INVALID_EVENT) WSACloseEvent(connected);
    if (error == 0) return s;
    closesocket(s);
    return INVALID_SOCKET;
}

class WinsockChannel : public SocketChannel {
public:
    WinsockChannel() : news_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WinsockChannel() override {
        close();
        if (news_ != nullptr) CloseHandle(news_);
    }

    bool connect(const HostPort& where, std::string& reason) override {
        if (!winsock_started() || news_ == nullptr) {
            reason = "cannot connect: the network is not available";
            return false;
        }
        addrinfo* found = nullptr;
        int error = 0;
        if (!look_up(where, found, error)) {
            reason = "interrupted";
            return false;
        }
        if (error != 0) {
            reason = "cannot connect: " + system_error_text(static_cast<DWORD>(error));
            return false;
        }
        for (addrinfo* a = found; a != nullptr && socket_ == INVALID_SOCKET && error != kInterrupted; a = a->ai_next)
            socket_ = connect_within(*a, error);
        freeaddrinfo(found);
        if (socket_ == INVALID_SOCKET) {
            reason = error == kInterrupted ? "interrupted"
                                           : "cannot connect: " + system_error_text(static_cast<DWORD>(error));
            return false;
        }
        BOOL one = TRUE;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        return true;
    }

    bool start_reading(const LineEvents& events, const std::string& end_of_file) override {
        events_ = events;
        end_of_file_ = end_of_file;
        lost_.store(false);
        stopping_.store(false);
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        readable_ = WSACreateEvent();
        if (stop_ == nullptr || readable_ == WSA_INVALID_EVENT ||
            WSAEventSelect(socket_, readable_, FD_READ | FD_CLOSE) != 0)
            return false;
        try {
            reader_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void report_lost(const std::string& reason) override {
        if (lost_.exchange(true)) return;
        if (events_.lost) events_.lost(reason);
    }

    int send_now(std::string& queued) override {
        while (!queued.empty()) {
            int n = send(socket_, queued.data(), static_cast<int>(queued.size()), 0);
            if (n > 0) {
                queued.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) return kNothingSent;
            int error = WSAGetLastError();
            return error == WSAEWOULDBLOCK ? kRoomNeeded : error;
        }
        return 0;
    }

    void wait_for_room(int ms) override {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket_, &writable);
        timeval limit = {0, ms * 1000};
        select(0, nullptr, &writable, nullptr, &limit);
    }

    std::string failure_text(int failure) const override {
        if (failure == kSendStalled) return "output stalled";
        if (failure == kNothingSent) return "nothing written";
        return system_error_text(static_cast<DWORD>(failure));
    }

    // What the system measures of the connection (Windows 10 1703 and
    // later; Wine says nothing).
    uint64_t round_trip_ns() override {
        DWORD version = 0;
        TCP_INFO_v0 info = {};
        DWORD size = 0;
        if (socket_ == INVALID_SOCKET ||
            WSAIoctl(socket_, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr, nullptr) != 0)
            return 0;
        return static_cast<uint64_t>(info.RttUs) * 1000;
    }

    bool wait_for_news(uint64_t until_ns) override {
        uint64_t now = now_ns();
        uint64_t left = until_ns > now ? until_ns - now : 0;
        return wait_or_interruption(news_, static_cast<DWORD>((left + 999999) / 1000000), nullptr);
    }

    void signal_news() override { SetEvent(news_); }

    uint64_t now_ns() override { return performance_counter_ns(); }

    void close() override {
        if (stop_ != nullptr) {
            stopping_.store(true);
            SetEvent(stop_);
            if (reader_.joinable()) reader_.join();
            CloseHandle(stop_);
            stop_ = nullptr;
        }
        if (readable_ != WSA_INVALID_EVENT) WSACloseEvent(readable_);
        readable_ = WSA_INVALID_EVENT;
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

private:
    // Even with the close reported, what arrived before it is read first.
    void run() {
        char buffer[256];
        while (!lost_.load() && !stopping_.load()) {
            int n = recv(socket_, buffer, sizeof buffer, 0);
            if (n > 0) {
                for (int i = 0; i < n && !stopping_.load(); ++i) events_.received(static_cast<uint8_t>(buffer[i]));
                continue;
            }
            if (n == 0) {
                report_lost(end_of_file_);
                return;
            }
            int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                report_lost(system_error_text(static_cast<DWORD>(error)));
                return;
            }
            HANDLE either[2] = {stop_, readable_};
            if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
            WSANETWORKEVENTS events;
            WSAEnumNetworkEvents(socket_, readable_, &events);  // resets the event
        }
    }

    SOCKET socket_ = INVALID_SOCKET;
    HANDLE news_;
    HANDLE stop_ = nullptr;
    WSAEVENT readable_ = WSA_INVALID_EVENT;
    LineEvents events_;
    std::string end_of_file_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace

std::unique_ptr<SocketChannel> make_socket_channel() { return std::make_unique<WinsockChannel>(); }

}  // namespace host
