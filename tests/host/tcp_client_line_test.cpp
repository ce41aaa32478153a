// The software PC on the real clock with network lines: "tcp:" and
// "rfc2217:" against servers of the test's own on loopback (raw, and a
// terminal server's side of the COM port control option), connects that
// are interrupted, and lines that cannot be had.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/link_settings.h"
#include "app/program_entry.h"
#include "platform/host/net/telnet_codes.h"
#include "platform/host/net/telnet_reader.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/net/tcp_client_line.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"
#include "tests/host/line_runs.h"

namespace {

using namespace host::telnet;
using namespace line_runs;
using namespace std::chrono_literals;

const uint16_t k9600_8N1 = 0xE3;
const uint16_t k2400_7E2 = 0xBE;
const char kSilence[] = "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n";


int listening_socket(bool ipv6, int backlog, uint16_t& port) {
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

// What the test's server does with its one client.
struct Script {
    bool com_port = false;       // speaks the COM port control option
    bool refuse = false;         // answers the offer with DONT
    bool hang_up_on_offer = false;
    std::string stale;           // sent a few milliseconds after the client came
    bool hang_up_after_stale = false;
    std::string answer;          // to each CR, in two writes 2 ms apart
    int answer_delay_ms = 0;     // before each answer
    bool hang_up_on_new_rate = false;  // once a rate is set, on the next
    bool hang_up_after_cr = false;
};

class TestServer {
public:
    explicit TestServer(Script script, bool ipv6 = false) : script_(std::move(script)), ipv6_(ipv6) {
        listener_ = listening_socket(ipv6, 1, port_);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~TestServer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    std::string address(const std::string& prefix) const {
        return prefix + (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
    }
    // The data bytes that came, doubled 255s undoubled.
    std::string data() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    // Each COM port command's values, in the order they came.
    std::map<int, std::vector<uint32_t>> commands() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    std::vector<int> order() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    void send_bytes(int fd, const std::string& bytes) {
        if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) stop_.store(true);
    }

    void serve() {
        int client = -1;
        while (!stop_.load() && client < 0) {
            pollfd p = {listener_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0) return;
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!script_.stale.empty()) {
            std::this_thread::sleep_for(3ms);
            send_bytes(client, script_.stale);
        }
        if (script_.hang_up_after_stale) stop_.store(true);
        while (!stop_.load()) {
            pollfd p = {client, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[256];
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0 || (script_.hang_up_on_offer && n > 0)) break;
            bool hang_up = false;
            for (ssize_t i = 0; i < n && !hang_up; ++i) hang_up = take(client, static_cast<uint8_t>(buffer[i]));
            if (hang_up) break;
        }
        close(client);
    }

    // True when the script hangs up here.
    bool take(int client, uint8_t byte) {
        uint8_t data = byte;
        if (script_.com_port) {
            host::TelnetItem item = reader_.take(byte);
            if (item == host::TelnetItem::negotiation) negotiate(client);
            if (item == host::TelnetItem::subnegotiation && !acknowledge(client)) return true;
            if (item != host::TelnetItem::data) return false;
            data = reader_.data();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            data_ += static_cast<char>(data);
        }
        if (data != '\r' || script_.answer.empty()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.answer_delay_ms));
        size_t half = script_.answer.size() / 2;
        send_bytes(client, script_.answer.substr(0, half));
        std::this_thread::sleep_for(2ms);
        send_bytes(client, script_.answer.substr(half));
        return script_.hang_up_after_cr;
    }

    void negotiate(int client) {
        uint8_t option = reader_.option();
        if (reader_.verb() == kWill && option == kComPort)
            send_bytes(client, {char(kIac), char(script_.refuse ? kDont : kDo), char(kComPort)});
        else if (reader_.verb() == kWill)
            send_bytes(client, {char(kIac), char(option == kBinary ? kDo : kDont), char(option)});
        else if (reader_.verb() == kDo)
            send_bytes(client, {char(kIac), char(option == kBinary ? kWill : kWont), char(option)});
    }

    // Every command is answered with the value asked for, as it came; false
    // where the script hangs up instead.
    bool acknowledge(int client) {
        if (reader_.option() != kComPort || reader_.payload_size() < 2) return true;
        const uint8_t* payload = reader_.payload();
        if (payload[0] == 1 && script_.hang_up_on_new_rate && !commands()[1].empty()) return false;
        uint32_t value = 0;
        std::string answer = {char(kIac), char(kSb), char(kComPort), char(payload[0] + 100)};
        for (size_t i = 1; i < reader_.payload_size(); ++i) {
            value = value << 8 | payload[i];
            answer += static_cast<char>(payload[i]);
            if (payload[i] == kIac) answer += static_cast<char>(kIac);
        }
        answer += {char(kIac), char(kSe)};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_[payload[0]].push_back(value);
            order_.push_back(payload[0]);
        }
        send_bytes(client, answer);
        return true;
    }

    Script script_;
    bool ipv6_;
    int listener_ = -1;
    uint16_t port_ = 0;
    host::TelnetReader reader_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string data_;
    std::map<int, std::vector<uint32_t>> commands_;
    std::vector<int> order_;  // every command, as it came
    std::thread thread_;
};

struct StaleCase {
    const char* what;
    std::string prefix;
    Script script;
    uint8_t ready;
    std::string printed;
};

// A terminal server may hand a new client what the board said to the last
// one: it must not pass for the board's answer to this run.
TEST(TcpClientLine, BytesFromBeforeTheConnectionAreNotTheAnswer) {
    Script stale_then_silent;
    stale_then_silent.stale = "\r\n*";
    Script stale_then_answering = stale_then_silent;
    stale_then_answering.answer = "\r\n*";
    Script com_port_stale = stale_then_silent;
    com_port_stale.com_port = true;
    const std::vector<StaleCase> cases = {
        {"raw, stale bytes and a silent board", "tcp:", stale_then_silent, 0, kSilence},
        {"raw, stale bytes and a board that answers", "tcp:", stale_then_answering, 1, "\r\n*"},
        {"COM port, stale bytes and a silent board", "rfc2217:", com_port_stale, 0, kSilence},
    };
    for (const StaleCase& c : cases) {
        TestServer server(c.script);
        ASSERT_TRUE(server.ok());
        use_com1(server.address(c.prefix));
        host::console_capture_begin();
        int ready = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), c.printed) << c.what;
        EXPECT_EQ(ready, c.ready) << c.what;
    }
}

// The port is set up once, as the command line asked, before the purge: the
// line opens when the program has set the UART's frame.
TEST(TcpClientLine, SetsTheServersPortOnceAsTheCommandLineAskedThenPurges) {
    Script script;
    script.com_port = true;
    script.answer = "\r\n*";
    TestServer server(script);
    ASSERT_TRUE(server.ok());
    use_com1(server.address("rfc2217:"));
    host::console_capture_begin();
    int ready = host::run_in_process([] { return handshake_run(k2400_7E2); });
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    EXPECT_EQ(ready, 1);
    std::map<int, std::vector<uint32_t>> commands = server.commands();
    EXPECT_EQ(commands[1], (std::vector<uint32_t>{2400}));      // the rate
    EXPECT_EQ(commands[2], (std::vector<uint32_t>{7}));         // data bits
    EXPECT_EQ(commands[3], (std::vector<uint32_t>{3}));         // even parity
    EXPECT_EQ(commands[4], (std::vector<uint32_t>{2}));         // stop bits
    EXPECT_EQ(commands[5], (std::vector<uint32_t>{1, 9, 12}));  // no flow control, DTR and RTS off
    EXPECT_EQ(commands[12], (std::vector<uint32_t>{3}));        // both buffers purged
    std::vector<int> order = server.order();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), 12) << "the purge comes after the port is set";
}

// The server's Telnet commands, one split across two writes, never show as
// board output, and a data byte 255 goes doubled both ways.
TEST(TcpClientLine, KeepsTheProtocolOutOfTheDataBothWays) {
    Script script;
    script.com_port = true;
    script.answer = std::string("\r\n") + char(kIac) + char(241) + char(kIac) + char(kIac) + "*";
    TestServer server(script);
    ASSERT_TRUE(server.ok());
    use_com1(server.address("rfc2217:"));
    host::console_capture_begin();
    int ready = host::run_in_process([] {
        link_settings = LinkSettings{1, 9600, 8, 1, 0, k9600_8N1, 0};
        serial_open();
        serial_send(0xFF);
        uint8_t got = board_ready(handshake_wait_ms(k9600_8N1));
        serial_close();
        return got;
    });
    EXPECT_EQ(host::console_capture_end(), "\r\n\xff*");
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(server.data(), "\xff\r");
}

TEST(TcpClientLine, Ipv6InBracketsForBothKindsOfLine) {
    for (const char* prefix : {"tcp:", "rfc2217:"}) {
        Script script;
        script.com_port = std::string(prefix) == "rfc2217:";
        script.answer = "\r\n*";
        TestServer server(script, true);
        if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here";
        use_com1(server.address(prefix));
        host::console_capture_begin();
        int ready = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), "\r\n*") << prefix;
        EXPECT_EQ(ready, 1) << prefix;
    }
}

struct UnavailableCase {
    const char* what;
    Script script;
    std::string prefix;
    std::string line;  // when not the server's address
    std::string why;
};

TEST(TcpClientLine, ALineThatCannotBeHadEndsTheRunWithStatus1) {
    Script refusing;
    refusing.com_port = refusing.refuse = true;
    Script hanging_up;
    hanging_up.com_port = hanging_up.hang_up_on_offer = true;
    Script busy;  // as ser2net turns away a second client
    busy.stale = "Port already in use\r\n";
    busy.hang_up_after_stale = true;
    const std::vector<UnavailableCase> cases = {
        {"a port out of range", {}, "", "tcp:127.0.0.1:99999", "bad address: port 99999 is not a number from 1 to 65535"},
        {"IPv6 without brackets", {}, "", "rfc2217:::1:4001", "bad address: an IPv6 address goes in brackets: [::1]:4001"},
        {"the option refused", refusing, "rfc2217:", "", "the server refuses the COM port control option (RFC 2217)"},
        {"the server hangs up", hanging_up, "rfc2217:", "", "cannot open: the other end closed the connection"},
        {"the server says why it hangs up", busy, "tcp:", "",
         "cannot open: the other end closed the connection, saying \"Port already in use\""},
    };
    for (const UnavailableCase& c : cases) {
        TestServer server(c.script);
        std::string line = c.line.empty() ? server.address(c.prefix) : c.line;
        use_com1(line);
        host::console_capture_begin();
        int status = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), "kivro: COM1 is " + line + ": " + c.why + "\n") << c.what;
        EXPECT_EQ(status, 1) << c.what;
    }
}

TEST(TcpClientLine, AServerGoneMidRunIsALostLine) {
    Script script;
    script.com_port = script.hang_up_after_cr = true;
    script.answer = "\r\n*";
    TestServer server(script);
    use_com1(server.address("rfc2217:"));
    aborted = false;
    host::console_capture_begin();
    int status = host::run_in_process(pause_until_stopped);
    std::string printed = host::console_capture_end();
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    EXPECT_NE(printed.find("kivro: COM1 is " + server.address("rfc2217:") +
                           ": line lost: the other end closed the connection\n"),
              std::string::npos)
        << printed;
}

// A server that took the line's first settings and hangs up when they
// change: the run ends at once, as a lost line does, with one line of its
// own (the wait for the server's answer ends with the loss).
TEST(TcpClientLine, ALineLostWhileItsSettingsChangeEndsTheRunAtOnce) {
    Script script;
    script.com_port = true;
    script.hang_up_on_new_rate = true;
    TestServer server(script);
    ASSERT_TRUE(server.ok());
    use_com1(server.address("rfc2217:"));
    aborted = false;
    std::chrono::steady_clock::time_point changed;
    host::console_capture_begin();
    int status = host::run_in_process([&changed] {
        platform_on_abort(give_back_and_end);
        open_port(k9600_8N1);
        changed = std::chrono::steady_clock::now();
        bios_serial_init(0, static_cast<uint8_t>(k2400_7E2));
        delay_ms(10000);
        return 0;
    });
    auto took = std::chrono::steady_clock::now() - changed;
    EXPECT_EQ(host::console_capture_end(),
              "kivro: COM1 is " + server.address("rfc2217:") + ": line lost: the other end closed the connection\n");
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    EXPECT_LT(took, 1s) << "the wait for the server's answer outlived the line";
}

// Twice the round trip the kernel measured, and 50 ms.
TEST(TcpClientLine, TheAllowanceFollowsTheMeasuredRoundTrip) {
    TestServer server(Script{});
    host::TcpClientLine line(server.address("tcp:"), host::TcpClientLine::Protocol::raw);
    uint64_t allowance = 0;
    std::string reason;
    host::run_in_process([&] {  // as the program runs: no interruption left from an earlier test
        host::LineEvents events;
        events.room = [] { return host::kReceiveQueueBytes; };
        events.received = [](uint8_t) {};
        events.lost = [](const std::string&) {};
        if (line.open(host::UartFrame{}, events, reason)) allowance = line.answer_allowance_ns();
        line.close();
        return 0;
    });
    EXPECT_GT(allowance, 50000000u) << "no round trip read: " << reason;
    EXPECT_LT(allowance, 250000000u);
}

// A terminal server may hold a board's answer back before it sends it on:
// the handshake waits its 10 ms window and that much more, and no longer.
TEST(TcpClientLine, TheHandshakeWaitsForAnAnswerAServerHeldBack) {
    struct HeldCase {
        int held_ms;
        int ready;
        const char* printed;
    };
    const HeldCase cases[] = {
        {0, 1, "\r\n*"},
        {35, 1, "\r\n*"},  // past the window: only the allowance takes it in
        {150, 0, kSilence},
    };
    for (const HeldCase& c : cases) {
        Script script;
        script.answer = "\r\n*";
        script.answer_delay_ms = c.held_ms;
        TestServer server(script);
        ASSERT_TRUE(server.ok());
        use_com1(server.address("tcp:"));
        host::console_capture_begin();
        int ready = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), c.printed) << c.held_ms << " ms";
        EXPECT_EQ(ready, c.ready) << c.held_ms << " ms";
    }
}

// Whether a connect from this machine to loopback `port` is waiting for
// its answer (SYN_SENT in /proc/net/tcp).
bool connect_pending_to(uint16_t port) {
    FILE* table = fopen("/proc/net/tcp", "r");
    if (table == nullptr) return false;
    char line[256];
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    bool found = false;
    while (!found && fgets(line, sizeof line, table) != nullptr) {
        char local[64], remote[64], state[8];
        if (std::sscanf(line, "%*s %63s %63s %7s", local, remote, state) == 3)
            found = std::string(remote) == wanted && std::string(state) == "02";
    }
    fclose(table);
    return found;
}

// A server whose queue is full: the connect waits, and Ctrl-C, once the
// connect is under way, ends the run there as anywhere else.
TEST(TcpClientLine, CtrlCDuringTheConnectEndsTheRunAtOnce) {
    uint16_t port;
    int listener = listening_socket(false, 0, port);
    ASSERT_GE(listener, 0);
    std::vector<int> queued;  // connections until one has to wait
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        queued.push_back(fd);
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 100) == 0) break;
    }
    host::install_signal_handlers();
    use_com1("tcp:127.0.0.1:" + std::to_string(port));
    pthread_t program = pthread_self();
    std::atomic<bool> pending{false};
    std::thread ctrl_c([program, port, &pending] {
        auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!connect_pending_to(port) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        pending.store(connect_pending_to(port));
        pthread_kill(program, SIGINT);
    });
    host::console_capture_begin();
    int status = host::run_in_process([] {
        char name[] = "kivro", file[] = "blink", port_option[] = "-c=1";
        char* argv[] = {name, file, port_option, nullptr};
        return kivro_main(3, argv);
    });
    std::string printed = host::console_capture_end();
    ctrl_c.join();
    signal(SIGINT, SIG_DFL);
    for (int fd : queued) close(fd);
    close(listener);
    EXPECT_TRUE(pending.load()) << "the signal came before the connect was under way";
    EXPECT_EQ(status, 255);
    const std::string interrupted = "\nKivro Interrupted... Serial Port Closed\n";
    ASSERT_GE(printed.size(), interrupted.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - interrupted.size()), interrupted) << printed;
    EXPECT_EQ(printed.find("cannot connect"), std::string::npos) << printed;
}

// An interruption before the port was first touched: the abort handler
// gives the UART back without connecting to anything.
TEST(TcpClientLine, NoConnectionIsMadeWhileTheRunStops) {
    uint16_t port;
    int listener = listening_socket(false, 4, port);
    ASSERT_GE(listener, 0);
    use_com1("rfc2217:127.0.0.1:" + std::to_string(port));
    aborted = false;
    int status = host::run_in_process([] {
        platform_on_abort(give_back_and_end);
        host::request_interruption();
        link_settings = LinkSettings{1, 9600, 8, 1, 0, k9600_8N1, 0};
        serial_open();
        return 0;
    });
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    pollfd p = {listener, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a client connected";
    close(listener);
}

}  // namespace
