/*
 * Plays the far end of one TCP connection from a script, on a thread of its own, while the test
 * reads what came in from another. The thread accepts a single client, sends any stale bytes, then
 * feeds each byte received through take(), which splits telnet commands from data, records both
 * and decides on answers and hang-ups. A true result from take() travels back to the read loop,
 * which ends the connection. The records are shared under one mutex; the stop flag and the time of
 * the last act are atomics.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/net/telnet_codes.h"

namespace testing_support {

using namespace host::telnet;

// The port stays 0 in the zeroed address, so the kernel picks a free one at bind and getsockname
// reads back which.
int loopback_listener(bool ipv6, int backlog, uint16_t& port) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address = {};
    socklen_t length;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

ScriptedServer::ScriptedServer(ServerScript script, bool ipv6) : script_(std::move(script)), ipv6_(ipv6) {
    listener_ = loopback_listener(ipv6, 1, port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

// The thread polls the listener, so it is joined before that descriptor is closed. Its polls last
// 10 ms at most, so it soon sees the flag.
ScriptedServer::~ScriptedServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string ScriptedServer::address(const std::string& prefix) const {
    return prefix + (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::string ScriptedServer::data() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

std::map<int, std::vector<uint32_t>> ScriptedServer::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<int> ScriptedServer::order() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
}

std::chrono::steady_clock::time_point ScriptedServer::acted_at() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(acted_at_.load()));
}

// A client gone must not end the test with SIGPIPE.
void ScriptedServer::send_bytes(int fd, const std::string& bytes) {
    // A failed send sets stop_, which also ends the loops in serve() and hang_up().
    if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) stop_.store(true);
}

void ScriptedServer::serve() {
    int client = -1;
    while (!stop_.load() && client < 0) {
        pollfd p = {listener_, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client < 0) return;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!script_.stale.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        send_bytes(client, script_.stale);
    }
    // With the flag set the loop below is never entered, and the client is closed right after the
    // stale bytes.
    if (script_.hang_up_after_stale) stop_.store(true);
    while (!stop_.load()) {
        pollfd p = {client, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[256];
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        bool hangs_up = script_.hang_up_on_offer;
        // Bytes left in the buffer after the one that hangs up are dropped and never reach data().
        for (ssize_t i = 0; i < n && !hangs_up; ++i) hangs_up = take(client, static_cast<uint8_t>(buffer[i]));
        if (hangs_up) {
            hang_up(client);
            break;
        }
    }
    close(client);
}

// A hang-up is a FIN, whatever the client still sends: a close with bytes
// unread would reset the connection instead, and which of the two the
// client met would depend on the timing. What comes after it is dropped
// until the client closes.
void ScriptedServer::hang_up(int client) {
    shutdown(client, SHUT_WR);
    acted_at_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    char buffer[256];
    while (!stop_.load()) {
        pollfd p = {client, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(client, buffer, sizeof buffer) <= 0) return;
    }
}

// True when the script hangs up here.
bool ScriptedServer::take(int client, uint8_t byte) {
    uint8_t data = byte;
    // With the option on, the reader takes the stream byte by byte and only data bytes get past
    // this block; without it every byte counts as data.
    if (script_.com_port) {
        host::TelnetItem item = reader_.take(byte);
        if (item == host::TelnetItem::negotiation) negotiate(client);
        if (item == host::TelnetItem::subnegotiation && !acknowledge(client)) return true;
        if (item != host::TelnetItem::data) return false;
        data = reader_.data();
    }
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data_ += static_cast<char>(data);
        count = data_.size();
    }
    // With mid_run_after at 5 the fifth data byte acts and returns here, so it gets no answer even
    // when it is a CR.
    if (script_.mid_run_after != 0 && count == script_.mid_run_after) return act_mid_run(client);
    if (data != '\r' || script_.answer.empty()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(script_.answer_delay_ms));
    // An answer of five bytes goes out as two and three; a single byte leaves the first half
    // empty, which send_bytes skips.
    size_t half = script_.answer.size() / 2;
    send_bytes(client, script_.answer.substr(0, half));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    send_bytes(client, script_.answer.substr(half));
    return script_.mid_run_after == 0 && act_mid_run(client);
}

// Once; true when it hangs up here.
bool ScriptedServer::act_mid_run(int client) {
    if (acted_mid_run_) return false;
    acted_mid_run_ = true;
    if (script_.mid_run == MidRun::hang_up) return true;
    if (script_.mid_run == MidRun::stop_binary) {
        send_bytes(client, {char(kIac), char(kWont), char(kBinary)});
        acted_at_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return false;
}

// Binary is agreed to in both directions, and the COM port option when the client offers it and
// the script does not refuse. Other WILL and DO requests are turned down; WONT and DONT get no
// reply.
void ScriptedServer::negotiate(int client) {
    uint8_t option = reader_.option();
    if (reader_.verb() == kWill && option == kComPort)
        send_bytes(client, {char(kIac), char(script_.refuse ? kDont : kDo), char(kComPort)});
    else if (reader_.verb() == kWill)
        send_bytes(client, {char(kIac), char(option == kBinary ? kDo : kDont), char(option)});
    else if (reader_.verb() == kDo)
        send_bytes(client, {char(kIac), char(option == kBinary ? kWill : kWont), char(option)});
}

// Every command is answered with the value asked for, as it came, unless
// the script leaves them unanswered; false where it hangs up instead.
bool ScriptedServer::acknowledge(int client) {
    if (reader_.option() != kComPort || reader_.payload_size() < 2) return true;
    const uint8_t* payload = reader_.payload();
    const uint8_t kSetBaudRate = 1;
    // Counts the rates recorded so far plus this one, so the first is 1 and a script value of 0
    // never matches. commands() takes mutex_ itself, so this must not run with that lock held.
    int rate_number = static_cast<int>(commands()[kSetBaudRate].size()) + 1;
    if (payload[0] == kSetBaudRate && rate_number == script_.hang_up_on_rate) return false;
    uint32_t value = 0;
    std::string answer = {char(kIac), char(kSb), char(kComPort), char(payload[0] + 100)};
    // The value is read high byte first: 0, 0, 0x25, 0x80 gives 9600. A byte equal to IAC is
    // doubled in the answer, or the client would take it for the start of a command.
    for (size_t i = 1; i < reader_.payload_size(); ++i) {
        value = value << 8 | payload[i];
        answer += static_cast<char>(payload[i]);
        if (payload[i] == kIac) answer += static_cast<char>(kIac);
    }
    answer += {char(kIac), char(kSe)};
    if (payload[0] == kSetBaudRate && rate_number == script_.other_rate_on)
        answer = {char(kIac), char(kSb), char(kComPort), char(kSetBaudRate + 100), 0, 0, 0x25, char(0x80), char(kIac),
                  char(kSe)};  // 9600
    {
        // Recorded before the answer goes out, so a test that has seen the answer finds the
        // command here. Unanswered commands are recorded too, but not the one that hangs up.
        std::lock_guard<std::mutex> lock(mutex_);
        commands_[payload[0]].push_back(value);
        order_.push_back(payload[0]);
    }
    if (!script_.settings_unanswered) send_bytes(client, answer);
    return true;
}

}  // namespace testing_support
