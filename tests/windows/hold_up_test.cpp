// A real stop of kivro.exe under Wine in the middle of a download (SIGSTOP,
// then SIGCONT a few seconds later) to kivro-board on the pty that COM1
// leads to, which logs when each byte arrives: once it runs again the
// program goes on at the line's pace, with no burst of what it "owed".
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/resume_burst.h"
#include "support/wine_prefix.h"
#include "support/workload.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::WinePrefix;

// Within ten character times of the resume the board gets no more than a
// sender at the line's pace brings it.
TEST(WindowsHoldUp, AfterAStopTheComPortGetsTheLinesPace) {
    WinePrefix& wine = WinePrefix::get();
    if (!wine.missing().empty()) GTEST_SKIP() << wine.missing();
    ASSERT_TRUE(testing_support::write_text_file(wine.path("stopped.hex"), testing_support::hex_image(60)));
    BoardProcess board({"--loader", "--pty", "--link", wine.port_link(1), "--log", wine.path("stopped.log")});
    ASSERT_FALSE(board.address().empty()) << board.errors();

    ProgramRun run = wine.run(KIVRO_EXE, {"stopped.hex", "-c=1"}, {"KIVRO_PROGRESS=off"});
    run.directory = wine.path("");
    run.output = testing_support::Output::terminal;  // shown as it comes
    run.on_output = [](const std::string& so_far, int pid) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        kill(pid, SIGCONT);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    ASSERT_EQ(board.stop(), 0) << board.errors();
    EXPECT_EQ(r.status, 0) << r.output;

    const int64_t character_ns = 10 * 1000000000LL / 9600;
    const int64_t window_ns = 10 * character_ns;
    testing_support::ResumeBurst burst = testing_support::resume_burst(
        testing_support::parse_board_log(testing_support::read_file(wine.path("stopped.log"))), window_ns);
    EXPECT_GE(burst.silence_ns, 2000000000) << "the stop shows at the board";
    EXPECT_LE(burst.bytes, testing_support::most_bytes_at_pace(window_ns, character_ns));
}

}  // namespace
