// A real stop of kivro.exe under Wine in the middle of a download (SIGSTOP,
// then SIGCONT a few seconds later) to kivro-board on the pty that COM1
// leads to, which logs when each byte arrives: once it runs again the
// program goes on at the line's pace, with no burst of what it "owed".
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    run.on_output = testing_support::stop_in_download(std::chrono::milliseconds(1000), std::chrono::milliseconds(3000));
    ProgramResult r = testing_support::run_program(run);
    ASSERT_EQ(board.stop(), 0) << board.errors();
    EXPECT_EQ(r.status, 0) << r.output;

    testing_support::ResumeBurst burst = testing_support::resume_burst(wine.path("stopped.log"), 9600);
    EXPECT_GE(burst.silence_ns, 2000000000) << "the stop shows at the board";
    EXPECT_LE(burst.bytes, burst.most_at_pace);
}

}  // namespace
