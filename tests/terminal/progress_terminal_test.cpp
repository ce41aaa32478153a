// The progress line in a real terminal (tmux): kivro against kivro-board on
// a pty, its standard output the terminal's, read back from the screen.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/workload.h"
#include "tests/terminal/progress_endings.h"
#include "tests/terminal/progress_screen.h"
#include "tests/terminal/tmux_session.h"

namespace terminal_test {
namespace {

using testing_support::BoardProcess;
using testing_support::TempDir;

class ProgressTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (TmuxSession::program().empty()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    }

    void start_board(std::vector<std::string> options) {
        for (const char* o : {"--pty", "--link"}) options.push_back(o);
        options.push_back(dir_.path("com1"));
        board_ = std::make_unique<BoardProcess>(options);
        ASSERT_FALSE(board_->address().empty()) << board_->errors();
    }

    // The screen is full before kivro starts, as a user's terminal is: it
    // starts on the last row.
    std::string script(const std::string& program, const std::string& args, bool line_on) {
        return script_around(folder(), "seq 1 " + std::to_string(kRows + 3) + "\nKIVRO_COM1=" + dir_.path("com1") +
                                           (line_on ? "" : " KIVRO_PROGRESS=off") + " " + program + " " + args);
    }

    static bool ended(const Screen& s) { return !s.empty() && s.back() == kEnd; }

    std::string folder() const { return dir_.path("").substr(0, dir_.path("").size() - 1); }

    TempDir dir_;
    std::unique_ptr<BoardProcess> board_;
};

TEST_F(ProgressTerminal, EveryWayOutLeavesTheTranscriptOfARunWithoutTheLine) {
    ProgramInTerminal kivro;
    kivro.folder = folder();
    kivro.start_board = [this](std::vector<std::string> options) {
        start_board(options);
        return std::move(board_);
    };
    kivro.script = [this](bool line_on) { return script(KIVRO_PROGRAM, "image -c=1", line_on); };
    expect_every_ending_as_without_the_line(kivro);
}

TEST_F(ProgressTerminal, TheEchoScrollsAboveTheLineAndAResizeRedrawsIt) {
    const int lines = 30;
    testing_support::write_text_file(dir_.path("prog.bas"), testing_support::basic_program(lines));
    start_board({"--basic"});
    TmuxSession tmux(folder(), kColumns, kRows, script(KIVRO_SHORT_PROGRAM, "prog.bas -a -c=1", true));
    ASSERT_TRUE(tmux.started());

    // Far enough in that the echo has scrolled the rows above the line.
    Screen s;
    std::smatch m;
    ASSERT_TRUE(tmux.wait_for([&](const Screen& now) {
        s = now;
        return s.size() == kRows && std::regex_match(s.back(), m, kFullLine) && std::stol(m[3]) >= 12;
    })) << join(tmux.screen());
    std::string bottom = s.back();  // m refers to it
    ASSERT_TRUE(std::regex_match(bottom, m, kFullLine));
    EXPECT_EQ(m[1], "prog.bas");
    EXPECT_EQ(m[4], std::to_string(lines));
    EXPECT_EQ(m[5], "lines");
    EXPECT_EQ(std::stol(m[2]), std::stol(m[3]) * 100 / lines);
    // Above it, the interpreter's echo of the lines just sent, one a row,
    // the one being typed last.
    const std::regex echo(R"(^>(\d+) .*)");
    std::smatch e;
    ASSERT_TRUE(std::regex_match(s[kRows - 3], e, echo)) << join(s);
    long before = std::stol(e[1]);
    ASSERT_TRUE(std::regex_match(s[kRows - 4], e, echo)) << join(s);
    EXPECT_EQ(std::stol(e[1]), before - 10) << join(s);
    EXPECT_EQ(rows_with_line(s), 1) << join(s);

    // Smaller, then larger: each time the line on the new bottom row, once.
    for (auto size : {std::make_pair(64, 9), std::make_pair(90, 14)}) {
        tmux.resize(size.first, size.second);
        bool redrawn = tmux.wait_for([&](const Screen& now) {
            return static_cast<int>(now.size()) == size.second && now.back().rfind("prog.bas [", 0) == 0 &&
                   static_cast<int>(now.back().size()) < size.first && rows_with_line(now) == 1;
        });
        EXPECT_TRUE(redrawn) << size.first << "x" << size.second << ":\n" << join(tmux.screen());
    }

    ASSERT_TRUE(tmux.wait_for(ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
    Screen all = tmux.transcript();
    EXPECT_EQ(rows_with_line(all), 0) << join(all);
    EXPECT_NE(join(all).find(">Download Completed...\nexit status 0\n"), std::string::npos) << join(all);
}

}  // namespace
}  // namespace terminal_test
