// A pty whose output is held for a while (its tty stopped, as a far end's
// flow control or a bridge that stops reading holds it) in the middle of an
// ASCII download, with kivro-board logging when each byte arrives: once
// the line takes data again each character still has its pause after it.
// The time the program waited for room was the line's, not the program's
// own cost to be made up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board_process.h"
#include "support/run_program.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReceivedByte;
using testing_support::TempDir;

const int64_t kPerByteNs = 50000000;  // kivro's pause after each character

// Stops the pty's output for `held`, through a descriptor of its own (root
// opens a tty that another has for exclusive use): false where it cannot.
bool hold_output(const std::string& pty, std::chrono::milliseconds held) {
    int fd = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool stopped = tcflow(fd, TCOOFF) == 0;
    std::this_thread::sleep_for(held);
    tcflow(fd, TCOON);
    close(fd);
    return stopped;
}

// Half the pause, a generous margin for a board that reads late; a pause
// cut to repay the wait comes to nothing.
TEST(StalledPty, ThePausesAfterAStallAreKept) {
    TempDir dir;
    std::ofstream(dir.path("p.bas")) << "10 PRINT \"A LINE OF THE PROGRAM, LONG ENOUGH FOR A STALL\"\n20 END\n";
    BoardProcess board({"--basic", "--pty", "--link", dir.path("com1"), "--log", dir.path("log")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    ProgramRun run;
    run.path = KIVRO_PROGRAM;
    run.args = {"p.bas", "-a"};
    run.output = testing_support::Output::terminal;  // shown as it comes
    run.env = {"KIVRO_COM1=" + dir.path("com1"), "KIVRO_PROGRESS=off"};
    run.directory = dir.path("");
    bool held = false;
    run.on_output = [&](const std::string& so_far, int) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        held = hold_output(dir.path("com1"), std::chrono::milliseconds(300));
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    ASSERT_EQ(board.stop(), 0) << board.errors();
    EXPECT_EQ(r.status, 0) << r.output;
    if (!held) GTEST_SKIP() << "the pty's output could not be stopped (not root?)";

    std::vector<ReceivedByte> log = testing_support::parse_board_log(testing_support::read_file(dir.path("log")));
    size_t stall = 0;  // the byte after the longest gap within the first line
    int64_t longest = 0;
    for (size_t i = 1; i < log.size() && log[i - 1].byte != '\n'; ++i) {
        if (log[i].time_ns - log[i - 1].time_ns <= longest) continue;
        longest = log[i].time_ns - log[i - 1].time_ns;
        stall = i;
    }
    EXPECT_GT(longest, 200000000) << "the stall shows at the board";
    size_t paced = 0;
    for (size_t i = stall + 1; i < log.size() && log[i - 1].byte != '\n'; ++i) {
        ++paced;
        EXPECT_GE(log[i].time_ns - log[i - 1].time_ns, kPerByteNs / 2) << "byte " << i << " '" << log[i].byte << "'";
    }
    EXPECT_GT(paced, 10u);
}

}  // namespace
