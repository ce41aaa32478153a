// kivro.exe on network lines under Wine: raw TCP to kivro-board listening,
// and RFC 2217 through a real terminal server (ser2net) that sets its
// device as the command line asked. The protocol is the Linux build's; the
// sockets, the receive thread and the waits are Windows'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/terminal_server.h"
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

}  // namespace
