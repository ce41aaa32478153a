// The software PC on the real clock with network lines: "tcp:" and
// "rfc2217:" against servers of the test's own on loopback (raw, and a
// terminal server's side of the COM port control option), connects that
// are interrupted, and lines that cannot be had.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/link_settings.h"
#include "app/program_entry.h"
#include "platform/host/net/telnet_codes.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/net/tcp_client_line.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"
#include "support/scripted_server.h"
#include "support/waiting_connects.h"
#include "tests/host/ctrl_c_elsewhere.h"
#include "tests/host/line_runs.h"

namespace {

using namespace host::telnet;
using namespace line_runs;
using namespace std::chrono_literals;

const uint16_t k9600_8N1 = 0xE3;
const uint16_t k2400_7E2 = 0xBE;
const char kSilence[] = "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n";


struct StaleCase {
    const char* what;
    std::string prefix;
    testing_support::ServerScript script;
    uint8_t ready;
    std::string printed;
};

// A terminal server may hand a new client what the board said to the last
// one: it must not pass for the board's answer to this run.
TEST(TcpClientLine, BytesFromBeforeTheConnectionAreNotTheAnswer) {
    testing_support::ServerScript stale_then_silent;
    stale_then_silent.stale = "\r\n*";
    testing_support::ServerScript stale_then_answering = stale_then_silent;
    stale_then_answering.answer = "\r\n*";
    testing_support::ServerScript com_port_stale = stale_then_silent;
    com_port_stale.com_port = true;
    const std::vector<StaleCase> cases = {
        {"raw, stale bytes and a silent board", "tcp:", stale_then_silent, 0, kSilence},
        {"raw, stale bytes and a board that answers", "tcp:", stale_then_answering, 1, "\r\n*"},
        {"COM port, stale bytes and a silent board", "rfc2217:", com_port_stale, 0, kSilence},
    };
    for (const StaleCase& c : cases) {
        testing_support::ScriptedServer server(c.script);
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
    testing_support::ServerScript script;
    script.com_port = true;
    script.answer = "\r\n*";
    testing_support::ScriptedServer server(script);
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
    testing_support::ServerScript script;
    script.com_port = true;
    script.answer = std::string("\r\n") + char(kIac) + char(241) + char(kIac) + char(kIac) + "*";
    testing_support::ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    use_com1(server.address("rfc2217:"));
    host::console_capture_begin();
    int ready = host::run_in_process([] {
        link_settings = LinkSettings{1, 9600, 8, 1, 0, k9600_8N1, 0};
        serial_open();
        serial_send(0xFF);
        uint8_t got = board_ready(handshake_times(k9600_8N1));
        serial_close();
        return got;
    });
    EXPECT_EQ(host::console_capture_end(), "\r\n\xff*");
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(server.data(), "\xff\r");
}

TEST(TcpClientLine, Ipv6InBracketsForBothKindsOfLine) {
    for (const char* prefix : {"tcp:", "rfc2217:"}) {
        testing_support::ServerScript script;
        script.com_port = std::string(prefix) == "rfc2217:";
        script.answer = "\r\n*";
        testing_support::ScriptedServer server(script, true);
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
    testing_support::ServerScript script;
    std::string prefix;
    std::string line;  // when not the server's address
    std::string why;
};

TEST(TcpClientLine, ALineThatCannotBeHadEndsTheRunWithStatus1) {
    testing_support::ServerScript refusing;
    refusing.com_port = refusing.refuse = true;
    testing_support::ServerScript hanging_up;
    hanging_up.com_port = hanging_up.hang_up_on_offer = true;
    testing_support::ServerScript busy;  // as ser2net turns away a second client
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
        testing_support::ScriptedServer server(c.script);
        std::string line = c.line.empty() ? server.address(c.prefix) : c.line;
        use_com1(line);
        host::console_capture_begin();
        int status = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), "kivro: COM1 is " + line + ": " + c.why + "\n") << c.what;
        EXPECT_EQ(status, 1) << c.what;
    }
}

TEST(TcpClientLine, AServerGoneMidRunIsALostLine) {
    struct GoneCase {
        const char* what;
        bool hang_up;
        const char* reason;
    };
    const GoneCase cases[] = {
        {"it hangs up", true, "the other end closed the connection"},
        {"it stops binary transmission", false, "the server stopped binary transmission (Telnet BINARY)"},
    };
    for (const GoneCase& c : cases) {
        testing_support::ServerScript script;
        script.com_port = true;
        script.mid_run = c.hang_up ? testing_support::MidRun::hang_up : testing_support::MidRun::stop_binary;
        script.answer = "\r\n*";
        testing_support::ScriptedServer server(script);
        use_com1(server.address("rfc2217:"));
        aborted = false;
        host::console_capture_begin();
        int status = host::run_in_process(pause_until_stopped);
        std::string printed = host::console_capture_end();
        EXPECT_EQ(status, 255) << c.what;
        EXPECT_TRUE(aborted) << c.what;
        EXPECT_NE(printed.find("kivro: COM1 is " + server.address("rfc2217:") + ": line lost: " + c.reason + "\n"),
                  std::string::npos)
            << c.what << ": " << printed;
    }
}

// A server that took the line's first settings and will not take their
// change: one that hangs up has lost the line, and the run ends at once as
// a lost line does, with one line of its own (the wait for the server's
// answer ends with the loss); one that answers with another value has
// refused it, and the run ends as a refusal does.
TEST(TcpClientLine, AChangeOfSettingsTheServerDoesNotTake) {
    struct Case {
        const char* what;
        int hang_up_on_rate;
        int other_rate_on;
        const char* says;
        int status;
    } cases[] = {{"hangs up", 2, 0, "line lost: the other end closed the connection", 255},
                 {"answers another rate", 0, 2, "cannot set 2400 baud: the server set 9600 baud", 1}};
    for (const Case& c : cases) {
        testing_support::ServerScript script;
        script.com_port = true;
        script.hang_up_on_rate = c.hang_up_on_rate;
        script.other_rate_on = c.other_rate_on;
        testing_support::ScriptedServer server(script);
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
        EXPECT_EQ(host::console_capture_end(), "kivro: COM1 is " + server.address("rfc2217:") + ": " + c.says + "\n")
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(aborted, c.status == 255) << c.what << ": the abort handler runs for a lost line only";
        EXPECT_LT(took, 1s) << c.what << ": the wait for the server's answer outlived the line";
    }
}

// Twice the round trip the kernel measured, and 50 ms.
TEST(TcpClientLine, TheAllowanceFollowsTheMeasuredRoundTrip) {
    testing_support::ScriptedServer server(testing_support::ServerScript{});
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
        testing_support::ServerScript script;
        script.answer = "\r\n*";
        script.answer_delay_ms = c.held_ms;
        testing_support::ScriptedServer server(script);
        ASSERT_TRUE(server.ok());
        use_com1(server.address("tcp:"));
        host::console_capture_begin();
        int ready = host::run_in_process([] { return handshake_run(k9600_8N1); });
        EXPECT_EQ(host::console_capture_end(), c.printed) << c.held_ms << " ms";
        EXPECT_EQ(ready, c.ready) << c.held_ms << " ms";
    }
}

// A server whose queue is full: the connect waits, and Ctrl-C, once the
// connect is under way, ends the run there as anywhere else.
TEST(TcpClientLine, CtrlCDuringTheConnectEndsTheRunAtOnce) {
    uint16_t port;
    int listener = testing_support::loopback_listener(false, 0, port);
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
    // The fill's last connect waits too: only one more than those is the
    // program's own.
    const int before = testing_support::waiting_connects(port);
    std::atomic<bool> pending{false};
    std::string printed;
    int status;
    auto started = std::chrono::steady_clock::now();
    {
        CtrlCElsewhere ctrl_c([port, before, &pending] {
            auto give_up = std::chrono::steady_clock::now() + 10s;
            bool waiting = false;
            while (!(waiting = testing_support::waiting_connects(port) > before) &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(1ms);
            pending.store(waiting);
        });
        host::console_capture_begin();
        status = host::run_in_process([] {
            char name[] = "kivro", file[] = "blink", port_option[] = "-c=1";
            char* argv[] = {name, file, port_option, nullptr};
            return kivro_main(3, argv);
        });
        printed = host::console_capture_end();
    }
    auto took = std::chrono::steady_clock::now() - started;
    signal(SIGINT, SIG_DFL);
    for (int fd : queued) close(fd);
    close(listener);
    EXPECT_TRUE(pending.load()) << "the signal came before the connect was under way";
    // The connect gives up by itself after 5 s, and then ends the run as
    // interrupted too: only the time tells that the wake ended its wait.
    EXPECT_LT(took, 4s) << "the connect waited for its own timeout";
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
    int listener = testing_support::loopback_listener(false, 4, port);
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
