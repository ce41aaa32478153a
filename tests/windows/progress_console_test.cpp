// The progress line of kivro.exe on Wine's console in a real terminal
// (tmux): against kivro-board on the pty that COM1 leads to, read back from
// the screen. Wine's console draws the screen as it holds it, from the
// terminal's top-left corner: each run starts in a fresh window, its
// cursor there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/wine_prefix.h"
#include "tests/terminal/progress_endings.h"
#include "tests/terminal/tmux_session.h"

namespace terminal_test {
namespace {

using testing_support::BoardProcess;
using testing_support::WinePrefix;

// kivro.exe under the tests' prefix, its board on the pty that COM1 leads to.
TEST(WindowsProgressConsole, EveryWayOutLeavesTheTranscriptOfARunWithoutTheLine) {
    WinePrefix& wine = WinePrefix::get();
    if (!wine.missing().empty()) GTEST_SKIP() << wine.missing();
    if (TmuxSession::program().empty()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    testing_support::TempDir dir;
    ProgramInTerminal kivro;
    kivro.folder = dir.path("").substr(0, dir.path("").size() - 1);
    kivro.start_board = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"--pty", "--link", wine.port_link(1)});
        auto board = std::make_unique<BoardProcess>(options);
        EXPECT_FALSE(board->address().empty()) << board->errors();
        return board->address().empty() ? nullptr : std::move(board);
    };
    kivro.script = [&](bool line_on) {
        testing_support::ProgramRun run = wine.run(KIVRO_EXE, {"image", "-c=1"});
        std::string command = "env";
        for (const std::string& entry : run.env) command += " '" + entry + "'";
        if (!line_on) command += " KIVRO_PROGRESS=off";
        command += " '" + run.path + "'";
        for (const std::string& word : run.args) command += " '" + word + "'";
        return script_around(kivro.folder, command);
    };
    expect_every_ending_as_without_the_line(kivro);
    // A board killed outright leaves its link, which a new pty of anyone's
    // may take the place of.
    unlink(wine.port_link(1).c_str());
}

// What a terminal under Wine cannot show: a console's window smaller than
// its buffer, and a window that changes its size under the row (Wine's
// console keeps the terminal's size from its start). Run on a terminal,
// where the program has a console to make screen buffers in.
TEST(WindowsProgressRow, OnAWindowSmallerThanItsBufferAndAfterItShrinks) {
    WinePrefix& wine = WinePrefix::get();
    if (!wine.missing().empty()) GTEST_SKIP() << wine.missing();
    testing_support::ProgramRun run = wine.run(CONSOLE_PROGRESS_CHECK_EXE, {});
    run.output = testing_support::Output::terminal;
    testing_support::ProgramResult r = testing_support::run_program(run);
    EXPECT_EQ(r.status, 0) << "mismatches (on a screen that Wine's console draws as it likes):\n" << r.output;
}

}  // namespace
}  // namespace terminal_test
