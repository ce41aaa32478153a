// A network line's connection on Windows: a nonblocking Winsock socket
// whose network events (FD_READ, FD_WRITE, FD_CLOSE) are a source of the
// event loop.

// The headers declare the connection's measured round trip (SIO_TCP_INFO)
// for Windows 10 1703 and later; on an older one the call fails and the
// line does without it.
#define NTDDI_VERSION 0x0A000003  // NTDDI_WIN10_RS2

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/net/socket_channel.h"
#include "platform/host/windows/event_loop.h"
#include "platform/host/windows/system_error.h"
#include "platform/host/windows/windows_time.h"

namespace host {

namespace {

const int64_t kConnectTimeoutNs = 5000000000;
const size_t kReadBytes = 256;
// In place of a Winsock error.
const int kNothingSent = -1;      // a send that took nothing and gave no error

bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A name lookup may wait many seconds on a name server that never answers,
// and getaddrinfo cannot be interrupted: it runs on a thread of its own,
// which touches nothing but this, while the program's thread waits for its
// end in the event loop. An interrupted wait leaves the lookup to end by
// itself; the last of the two to let go frees it.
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
    if (wait_interruptible(&lookup->done, 1, -1) == kWaitInterrupted) return false;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    found = lookup->found;
    lookup->found = nullptr;
    error = lookup->error;
    return true;
}

// One address; the socket, or INVALID_SOCKET with a Winsock error (or
// kConnectInterrupted).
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
            WSANETWORKEVENTS events = {};
            int waited = wait_interruptible(&connected, 1, kConnectTimeoutNs);
            if (waited == kWaitInterrupted) {
                error = kConnectInterrupted;
            } else if (waited != 1) {
                error = waited == 0 ? WSAETIMEDOUT : static_cast<int>(GetLastError());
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

class WinsockChannel final : public SocketChannel, private WaitSource {
public:
    WinsockChannel() : events_(WSACreateEvent()), now_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WinsockChannel() override {
        close();
        if (events_ != WSA_INVALID_EVENT) WSACloseEvent(events_);
        if (now_ != nullptr) CloseHandle(now_);
    }

    bool connect(const HostPort& where, std::string& reason) override {
        if (!winsock_started() || events_ == WSA_INVALID_EVENT || now_ == nullptr) {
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
        for (addrinfo* a = found; a != nullptr && socket_ == INVALID_SOCKET && error != kConnectInterrupted;
             a = a->ai_next)
            socket_ = connect_within(*a, error);
        freeaddrinfo(found);
        if (socket_ == INVALID_SOCKET) {
            reason = error == kConnectInterrupted
                         ? "interrupted"
                         : "cannot connect: " + system_error_text(static_cast<DWORD>(error));
            return false;
        }
        BOOL one = TRUE;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        if (WSAEventSelect(socket_, events_, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
            reason = "cannot connect: " + system_error_text(static_cast<DWORD>(WSAGetLastError()));
            return false;
        }
        return true;
    }

    void start_reading(const LineEvents& events, const std::string& end_of_file) override {
        line_ = events;
        end_of_file_ = end_of_file;
        lost_ = false;
        SetEvent(now_);  // what came before the start is read first
        add_wait_source(this);
    }

    void report_lost(const std::string& reason) override {
        if (lost_) return;
        lost_ = true;
        if (line_.lost) line_.lost(reason);
    }

    bool lost() const override { return lost_; }

    int send_now(std::string& queued) override {
        while (!queued.empty()) {
            int n = send(socket_, queued.data(), static_cast<int>(queued.size()), 0);
            if (n > 0) {
                queued.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) return kNothingSent;
            int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) return error;
            writable_ = false;  // FD_WRITE says when there is room again
            return kRoomNeeded;
        }
        return 0;
    }

    // Waits for the socket's own news, which comes whether or not the PC
    // has room for what it may also bring (then the source is not waited
    // on, and its FD_WRITE would go unseen).
    bool wait_for_room(int ms) override {
        uint64_t deadline = now_ns() + static_cast<uint64_t>(ms) * 1000000;
        while (!writable_ && !lost_) {
            uint64_t now = now_ns();
            if (now >= deadline) return true;
            int waited = wait_interruptible(&events_, 1, static_cast<int64_t>(deadline - now));
            if (waited == kWaitInterrupted) return false;
            if (waited == 1) take_network_events();
        }
        return true;
    }

    std::string failure_text(int failure) const override {
        if (failure == kSendStalled) return kOutputStalledReason;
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
        return wait_for_sources(until_ns > now ? static_cast<int64_t>(until_ns - now) : 0) != kWaitInterrupted;
    }

    uint64_t now_ns() override { return performance_counter_ns(); }

    void close() override {
        remove_wait_source(this);
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

private:
    // Waited on for news while the PC has room; `now_` while bytes are
    // still to be read (the socket's event is set again only by a recv).
    bool wanted(HANDLE& event) override {
        if (socket_ == INVALID_SOCKET || lost_ || line_.room() == 0) return false;
        event = WaitForSingleObject(now_, 0) == WAIT_OBJECT_0 ? now_ : events_;
        return true;
    }

    // What the socket's event says (it is reset): room, a close; bytes to
    // read are left for ready(), through `now_`, once the PC has room.
    void take_network_events() {
        WSANETWORKEVENTS happened = {};
        if (WSAEnumNetworkEvents(socket_, events_, &happened) != 0) return;
        if (happened.lNetworkEvents & FD_WRITE) writable_ = true;
        if (happened.lNetworkEvents & FD_CLOSE) closed_ = true;
        if (happened.lNetworkEvents & (FD_READ | FD_CLOSE)) SetEvent(now_);
    }

    // Even with the close reported, what arrived before it is read first.
    void ready() override {
        take_network_events();
        ResetEvent(now_);
        char buffer[kReadBytes];
        size_t room = line_.room();
        int n = recv(socket_, buffer, static_cast<int>(room < sizeof buffer ? room : sizeof buffer), 0);
        if (n > 0) {
            for (int i = 0; i < n && !lost_; ++i) line_.received(static_cast<uint8_t>(buffer[i]));
            SetEvent(now_);  // there may be more
        } else if (n == 0) {
            report_lost(end_of_file_);
        } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
            report_lost(system_error_text(static_cast<DWORD>(WSAGetLastError())));
        } else if (closed_) {
            report_lost(end_of_file_);
        }
    }

    SOCKET socket_ = INVALID_SOCKET;
    WSAEVENT events_;
    HANDLE now_;
    LineEvents line_;
    std::string end_of_file_;
    bool lost_ = false;
    bool writable_ = true;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<SocketChannel> make_socket_channel() { return std::make_unique<WinsockChannel>(); }

}  // namespace host
