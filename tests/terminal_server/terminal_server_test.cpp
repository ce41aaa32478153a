// Whole runs of kivro through a real terminal server (ser2net) to
// kivro-board, raw and with the COM port control option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/resume_burst.h"
#include "support/run_program.h"
#include "support/terminal_server.h"
#include "support/workload.h"

namespace {

using testing_support::Accepter;
using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::TempDir;
using testing_support::TerminalServer;

const std::string kExamples = KIVRO_EXAMPLES_DIR;

const char* name_of(Accepter accepter) { return accepter == Accepter::rfc2217 ? "rfc2217" : "raw"; }

class ThroughTerminalServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing = TerminalServer::missing_programs();
        if (!missing.empty()) GTEST_SKIP() << missing << " not installed (Debian packages ser2net, socat)";
    }

    void start_server(Accepter accepter) {
        server_ = std::make_unique<TerminalServer>(accepter, dir_.path(""));
        ASSERT_TRUE(server_->ok()) << server_->failure();
    }

    // The board on the pair's far end, its reports in the test's folder.
    void start_board(std::vector<std::string> options) {
        options.insert(options.end(), {"--device", server_->board_device(), "--hex-out", dir_.path("hex-out"),
                                       "--program-out", dir_.path("program-out")});
        board_ = std::make_unique<BoardProcess>(options);
        ASSERT_FALSE(board_->address().empty()) << board_->errors();
    }

    // Stops the board, so that it writes its reports.
    void stop_board() { EXPECT_EQ(board_->stop(), 0) << board_->errors(); }

    // To a terminal, where the output is not held back: a test can act on
    // it as it comes.
    ProgramRun kivro_run(const std::string& program, std::vector<std::string> args) {
        ProgramRun run;
        run.output = testing_support::Output::terminal;
        run.path = program;
        run.args = std::move(args);
        run.env = {"KIVRO_COM1=" + server_->line()};
        run.directory = kExamples;
        return run;
    }

    TempDir dir_;
    std::unique_ptr<TerminalServer> server_;
    std::unique_ptr<BoardProcess> board_;
};

// The server passes the board's bytes on in bursts; what the console shows
// of them is the software PC's receiver's business, what the board holds
// afterwards is this test's.
TEST_F(ThroughTerminalServer, AHexAndABasicDownloadThroughEitherAccepter) {
    for (Accepter accepter : {Accepter::raw, Accepter::rfc2217}) {
        SCOPED_TRACE(name_of(accepter));
        start_server(accepter);
        start_board({"--loader"});
        ProgramResult hex = testing_support::run_program(kivro_run(KIVRO_PROGRAM, {"blink", "-c=1"}));
        stop_board();
        EXPECT_EQ(hex.status, 0) << hex.output;
        EXPECT_NE(hex.output.find("Download Completed...\n"), std::string::npos) << hex.output;
        EXPECT_EQ(testing_support::read_file(dir_.path("hex-out")), testing_support::loaded_records(kExamples + "/blink.hex"));

        start_board({"--basic"});
        ProgramResult basic =
            testing_support::run_program(kivro_run(KIVRO_SHORT_PROGRAM, {"count.bas", "-a", "-c=1"}));
        stop_board();
        EXPECT_EQ(basic.status, 0) << basic.output;
        EXPECT_NE(basic.output.find("Download Completed...\n"), std::string::npos) << basic.output;
        EXPECT_EQ(testing_support::read_file(dir_.path("program-out")),
                  testing_support::read_file(kExamples + "/count.bas"));
    }
}

// A pty takes the rate and the stop bits (not 7 data bits or parity): the
// server's end shows them while the run is on.
TEST_F(ThroughTerminalServer, TheServersDeviceRunsAsTheCommandLineAsked) {
    start_server(Accepter::rfc2217);
    start_board({"--basic"});
    termios during = {};
    bool seen = false;
    ProgramRun run = kivro_run(KIVRO_SHORT_PROGRAM, {"count.bas", "-a", "-c=1", "-b=2400", "-s=2"});
    run.on_output = [&](const std::string& so_far, int) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        int fd = open(server_->server_device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        seen = fd >= 0 && tcgetattr(fd, &during) == 0;
        if (fd >= 0) close(fd);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    stop_board();
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(seen) << "the server's device could not be read";
    EXPECT_EQ(cfgetospeed(&during), B2400);
    EXPECT_NE(during.c_cflag & CSTOPB, 0u);
}

// The board said "\r\n*" when nobody was connected; the server hands it to
// the next client. Here no board is there any more: the run must say so.
TEST_F(ThroughTerminalServer, AnEarlierSessionsBytesAreNotTakenForTheAnswer) {
    for (Accepter accepter : {Accepter::raw, Accepter::rfc2217}) {
        SCOPED_TRACE(name_of(accepter));
        start_server(accepter);
        int board_end = open(server_->board_device().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(board_end, 0);
        ASSERT_EQ(write(board_end, "\r\n*", 3), 3);
        close(board_end);
        ProgramResult r = testing_support::run_program(kivro_run(KIVRO_PROGRAM, {"blink", "-c=1"}));
        EXPECT_EQ(r.status, 255) << r.output;
        EXPECT_NE(r.output.find("Board NOT Responding... Press RESET on Board\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Downloading file"), std::string::npos) << r.output;
    }
}

TEST_F(ThroughTerminalServer, AServerKilledMidRunIsALostLine) {
    for (Accepter accepter : {Accepter::raw, Accepter::rfc2217}) {
        SCOPED_TRACE(name_of(accepter));
        start_server(accepter);
        start_board({"--basic"});
        ProgramRun run = kivro_run(KIVRO_SHORT_PROGRAM, {"count.bas", "-a", "-c=1"});
        run.on_output = [&](const std::string& so_far, int) {
            if (so_far.find("Downloading file") == std::string::npos) return false;
            server_->kill_server();
            return true;
        };
        ProgramResult r = testing_support::run_program(run);
        board_->kill();
        EXPECT_EQ(r.status, 255) << r.output;
        EXPECT_NE(r.output.find("kivro: COM1 is " + server_->line() + ": line lost: "), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Download Completed"), std::string::npos) << r.output;
    }
}

// A real stop of kivro (SIGSTOP, SIGCONT 3 s later) in a download through
// the server's COM port control: within ten character times of the resume
// the board gets no more than a sender at the line's pace brings it, where
// the whole stop's worth came at once.
TEST_F(ThroughTerminalServer, AfterAStopTheBoardGetsTheLinesPace) {
    start_server(Accepter::rfc2217);
    start_board({"--loader", "--log", dir_.path("log")});
    ASSERT_TRUE(testing_support::write_text_file(dir_.path("t.hex"), testing_support::hex_image(60)));
    ProgramRun run = kivro_run(KIVRO_PROGRAM, {dir_.path("t.hex"), "-c=1"});
    run.env.push_back("KIVRO_PROGRESS=off");
    run.timeout = std::chrono::milliseconds(60000);
    run.on_output = testing_support::stop_in_download(std::chrono::milliseconds(1000), std::chrono::milliseconds(3000));
    ProgramResult r = testing_support::run_program(run);
    stop_board();
    EXPECT_EQ(r.status, 0) << r.output;
    testing_support::ResumeBurst burst = testing_support::resume_burst(dir_.path("log"), 9600);
    EXPECT_GE(burst.silence_ns, 2000000000) << "the stop shows at the board";
    EXPECT_LE(burst.bytes, burst.most_at_pace);
}

}  // namespace
