// A real stop of the program in the middle of a download (SIGSTOP, then
// SIGCONT a few seconds later, as Ctrl-Z and fg do), over a pty or a TCP
// connection to kivro-board, which logs when each byte arrives: once it runs again the
// program goes on at the line's pace, with no burst of what it "owed".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/resume_burst.h"
#include "support/run_program.h"
#include "support/workload.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ResumeBurst;
using testing_support::TempDir;

const std::chrono::milliseconds kStop{3000};

struct StopCase {
    const char* what;
    const char* program;
    std::vector<std::string> args;  // after the file's name
    bool basic;
    bool tcp;  // else a pty
    int baud;
    std::string file;
    std::chrono::milliseconds stopped_after;  // from the download's start
};

// Within ten character times of the resume the board gets no more than a
// sender at the line's pace brings it.
TEST(HoldUp, AfterAStopThePtyGetsTheLinesPace) {
    const StopCase cases[] = {
        {"Intel HEX at 9600", KIVRO_PROGRAM, {}, false, false, 9600, testing_support::hex_image(60),
         std::chrono::milliseconds(1000)},
        {"Intel HEX at 9600 over TCP", KIVRO_PROGRAM, {}, false, true, 9600, testing_support::hex_image(60),
         std::chrono::milliseconds(1000)},
        {"ASCII at 300, short pauses", KIVRO_SHORT_PROGRAM, {"-a", "-b=300"}, true, false, 300,
         "10 PRINT \"A LONG LINE OF THE PROGRAM TO BE STOPPED IN ITS MIDDLE\"\n20 END\n",
         std::chrono::milliseconds(600)},
    };
    for (const StopCase& c : cases) {
        TempDir dir;
        const char* name = c.basic ? "p.bas" : "t.hex";
        std::ofstream(dir.path(name), std::ios::binary) << c.file;
        std::vector<std::string> line = {"--pty", "--link", dir.path("com1")};
        if (c.tcp) line = {"--listen", "127.0.0.1:0", "--once"};
        std::vector<std::string> options = {c.basic ? "--basic" : "--loader", "--baud", std::to_string(c.baud),
                                            "--log", dir.path("log")};
        options.insert(options.end(), line.begin(), line.end());
        BoardProcess board(options);
        ASSERT_FALSE(board.address().empty()) << board.errors();

        ProgramRun run;
        run.path = c.program;
        run.args = {name};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.output = testing_support::Output::terminal;  // shown as it comes
        run.env = {"KIVRO_COM1=" + (c.tcp ? "tcp:" + board.address() : dir.path("com1")), "KIVRO_PROGRESS=off"};
        run.directory = dir.path("");
        run.timeout = std::chrono::milliseconds(60000);
        run.on_output = testing_support::stop_in_download(c.stopped_after, kStop);
        ProgramResult r = testing_support::run_program(run);
        ASSERT_EQ(c.tcp ? board.wait_exit() : board.stop(), 0) << board.errors();
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;

        ResumeBurst burst = testing_support::resume_burst(dir.path("log"), c.baud);
        EXPECT_GE(burst.silence_ns, 2000000000) << c.what << ": the stop shows at the board";
        EXPECT_LE(burst.bytes, burst.most_at_pace) << c.what;
    }
}

}  // namespace
