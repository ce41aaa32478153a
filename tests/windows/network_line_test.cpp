// kivro.exe on network lines under Wine: raw TCP to kivro-board listening,
// and RFC 2217 through a real terminal server (ser2net) that sets its
// device as the command line asked. The protocol is the Linux build's; the
// sockets and the event loop's waits are Windows'.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_server.h"
#include "support/terminal_server.h"
#include "support/waiting_connects.h"
#include "support/wine_prefix.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::WinePrefix;

const std::string kExamples = KIVRO_EXAMPLES_DIR;

std::string blink_as_loaded() { return testing_support::loaded_records(kExamples + "/blink.hex"); }

class WindowsNetworkLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wine_.missing().empty()) GTEST_SKIP() << wine_.missing();
    }

    ProgramRun kivro(const std::string& line, std::vector<std::string> args) {
        ProgramRun run = wine_.run(KIVRO_EXE, args, {"KIVRO_COM1=" + line});
        run.directory = kExamples;
        return run;
    }

    void expect_done(const ProgramResult& r) {
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string done = "*Download Completed...\r\n";
        ASSERT_GE(r.output.size(), done.size()) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - done.size()), done) << r.output;
        EXPECT_EQ(testing_support::read_file(dir_.path("hex-out")), blink_as_loaded());
    }

    WinePrefix& wine_ = WinePrefix::get();
    testing_support::TempDir dir_;
};

TEST_F(WindowsNetworkLine, RawTcpToABoardThatListens) {
    BoardProcess board({"--listen", "127.0.0.1:0", "--loader", "--once", "--hex-out", dir_.path("hex-out")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    ProgramResult r = testing_support::run_program(kivro("tcp:" + board.address(), {"blink", "-c=1"}));
    EXPECT_EQ(board.wait_exit(), 0) << board.errors();
    expect_done(r);
}

// A pty takes the rate and the stop bits (not 7 data bits or parity): the
// server's end shows them while the run is on.
TEST_F(WindowsNetworkLine, Rfc2217ThroughATerminalServerSetsItsPort) {
    std::string missing = testing_support::TerminalServer::missing_programs();
    if (!missing.empty()) GTEST_SKIP() << missing << " not installed (Debian packages ser2net, socat)";
    testing_support::TerminalServer server(testing_support::Accepter::rfc2217, dir_.path(""));
    ASSERT_TRUE(server.ok()) << server.failure();
    BoardProcess board({"--device", server.board_device(), "--loader", "--hex-out", dir_.path("hex-out")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    ProgramRun run = kivro(server.line(), {"blink", "-c=1", "-b=2400", "-s=2"});
    termios during = {};
    bool seen = false;
    run.on_output = [&](const std::string& so_far, int) {
        if (so_far.find("*Downloading file") == std::string::npos) return false;
        seen = testing_support::device_settings(server.server_device(), during);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    EXPECT_EQ(board.stop(), 0) << board.errors();
    expect_done(r);
    ASSERT_TRUE(seen) << "the server's device could not be read";
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
    EXPECT_NE(during.c_cflag & CSTOPB, 0u);
}

// A server that took the line's first settings and hangs up when they
// change: the wait for its answer ends with the line, and the run ends as
// a lost line does, with its one line and 255.
TEST_F(WindowsNetworkLine, ALineLostWhileItsSettingsChangeEndsTheRun) {
    testing_support::ServerScript script;
    script.com_port = true;
    script.hang_up_on_rate = 2;
    testing_support::ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    std::string line = server.address("rfc2217:");
    ProgramResult r = testing_support::run_program(wine_.run(SETTINGS_CHANGE_RUN_EXE, {}, {"KIVRO_COM1=" + line}));
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_EQ(r.output, "kivro: COM1 is " + line + ": line lost: the other end closed the connection\r\n");
}

// A server whose queue is full: the connect waits, and Ctrl-C, once the
// kernel shows the program's connect waiting, takes the interruption path
// (status 255, the port given back), not that of a line that cannot be had
// (status 1). To a terminal, so that the summary shows as it is written:
// Wine's console draws it with escapes of its own, so only words are
// looked for.
TEST_F(WindowsNetworkLine, CtrlCDuringTheConnectEndsTheRun) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    std::vector<int> queued;  // connections until one has to wait
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        queued.push_back(fd);
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 100) == 0) break;
    }
    uint16_t port = ntohs(a.sin_port);
    int before = testing_support::waiting_connects(port);
    ProgramRun run = kivro("tcp:127.0.0.1:" + std::to_string(port), {"blink", "-c=1"});
    run.output = testing_support::Output::terminal;
    bool seen_waiting = false;
    run.on_output = [&](const std::string& so_far, int pid) {
        if (so_far.find("Hex") == std::string::npos) return false;
        auto give_up = std::chrono::steady_clock::now() + testing_support::kPatience;
        while (!(seen_waiting = testing_support::waiting_connects(port) > before) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, SIGINT);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    for (int fd : queued) close(fd);
    close(listener);
    EXPECT_TRUE(seen_waiting) << "the program's connect was not seen waiting";
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("Interrupted"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("connect"), std::string::npos) << r.output;
}

// A PC whose receive queue is full does not wait on its line's socket for
// the bytes it has no room for; a send that finds the socket full must
// still hear of room there, and leave the news of bytes that came
// meanwhile for the PC. Once the program's sends filled the connection the
// server sends a few bytes, then reads: the wait for room ends then, not
// at its deadline, and the bytes are read once the PC has room.
TEST_F(WindowsNetworkLine, RoomOnASocketWhoseBytesThePcHasNoRoomForEndsTheWait) {
    uint16_t port = 0;
    int listener = testing_support::loopback_listener(false, 1, port);
    ASSERT_GE(listener, 0);
    int small = 4096;  // fills sooner; the accepted socket takes it on
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::atomic<bool> full{false};
    std::atomic<bool> done{false};
    std::thread server([&] {
        pollfd p = {listener, POLLIN, 0};
        while (!done && poll(&p, 1, 100) == 0) {
        }
        if (done) return;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        while (!full && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(send(fd, "hello", 5, MSG_NOSIGNAL), 5);
        char buffer[65536];
        for (;;) {
            pollfd q = {fd, POLLIN, 0};
            if (done && poll(&q, 1, 0) == 0) break;
            if (poll(&q, 1, 100) == 1 && read(fd, buffer, sizeof buffer) <= 0) break;
        }
        close(fd);
    });
    ProgramRun run = wine_.run(ROOM_WAIT_CHECK_EXE, {"127.0.0.1:" + std::to_string(port)});
    run.timeout = std::chrono::milliseconds(60000);
    run.on_output = [&](const std::string& so_far, int) {
        if (so_far.find("full") == std::string::npos) return false;
        full = true;
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    done = true;
    server.join();
    close(listener);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, testing_support::with_crlf("full\nended before its deadline\ntook more\nreceived \"hello\"\n"));
}

}  // namespace
