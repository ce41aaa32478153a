// The progress line in a real terminal (tmux): kivro against kivro-board on
// a pty, its standard output the terminal's, read back from the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/board_process.h"
#include "support/loader_answers.h"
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

    // The same, with job control, as an interactive shell has it: a job
    // that Ctrl-Z stops gives the shell the terminal, which shows a few
    // lines and, once a key is typed (not echoed), takes the job to the
    // foreground again.
    std::string job_control_script(const std::string& program, const std::string& args, bool line_on) {
        return "set -m\ncd " + folder() + "\nseq 1 " + std::to_string(kRows + 3) + "\nKIVRO_COM1=" + dir_.path("com1") +
               (line_on ? "" : " KIVRO_PROGRESS=off") + " " + program + " " + args +
               "\necho \"stopped with $?\"\nseq 1 3\nstty -echo\nread go\nstty echo\nfg >/dev/null\n" + script_ending();
    }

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

    ASSERT_TRUE(tmux.wait_for(script_ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
    Screen all = tmux.transcript();
    EXPECT_EQ(rows_with_line(all), 0) << join(all);
    EXPECT_NE(join(all).find(">Download Completed...\nexit status 0\n"), std::string::npos) << join(all);
}

// Ctrl-Z in the middle: while the job is stopped the shell has the whole
// screen, scrolling, with no line on it; once the job goes on the line is
// back; and in the end the screen and what scrolled off it are those of a
// run without the line.
TEST_F(ProgressTerminal, CtrlZGivesTheShellTheScreenUntilTheJobGoesOn) {
    const char kShellLines[] = "stopped with 148\n1\n2\n3";
    testing_support::write_text_file(dir_.path("image.hex"), testing_support::hex_image(200));
    std::string transcripts[2];
    for (bool line_on : {false, true}) {
        SCOPED_TRACE(line_on ? "with the line" : "without it");
        start_board({"--loader"});
        TmuxSession tmux(folder(), kColumns, kRows, job_control_script(KIVRO_PROGRAM, "image -c=1", line_on));
        ASSERT_TRUE(tmux.started());
        ASSERT_TRUE(tmux.wait_for([&](const Screen& s) {
            if (!line_on) return join(s).find("Downloading file \"image.hex\"") != std::string::npos;
            return s.size() == kRows && std::regex_match(s.back(), kFullLine);
        })) << join(tmux.screen());
        tmux.send_keys("C-z");
        Screen stopped;
        ASSERT_TRUE(tmux.wait_for([&](const Screen& s) {
            stopped = s;
            return join(s).find(std::string(kShellLines) + "\n") != std::string::npos;
        })) << join(tmux.screen());
        EXPECT_EQ(rows_with_line(stopped), 0) << join(stopped);
        EXPECT_EQ(tmux.scroll_region(), "0 " + std::to_string(kRows - 1));
        tmux.send_keys("Enter");
        if (line_on) {
            EXPECT_TRUE(tmux.wait_for([](const Screen& s) { return s.size() == kRows && std::regex_match(s.back(), kFullLine); }))
                << join(tmux.screen());
        }
        ASSERT_TRUE(tmux.wait_for(script_ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
        transcripts[line_on] = testing_support::with_loader_answers_settled(join(tmux.transcript()), kShellLines);
        board_.reset();
    }
    EXPECT_NE(transcripts[0].find(std::string(kShellLines) + "\n" + testing_support::kLoaderAnswers +
                                  "Download Completed...\nexit status 0\n"),
              std::string::npos)
        << transcripts[0];
    EXPECT_EQ(transcripts[1], transcripts[0]);
}

// The window's size changes many times in a row from the program's start
// into the transfer (a window being dragged): the line is drawn again at
// the size the window ends at, and no piece of it is left anywhere.
TEST_F(ProgressTerminal, AResizeStormIntoTheTransferLeavesNoPieceOfTheLine) {
    testing_support::write_text_file(dir_.path("image.hex"), testing_support::hex_image(150));
    std::string transcripts[2];
    for (bool line_on : {false, true}) {
        SCOPED_TRACE(line_on ? "with the line" : "without it");
        start_board({"--loader"});
        TmuxSession tmux(folder(), kColumns, kRows, script(KIVRO_PROGRAM, "image -c=1", line_on));
        ASSERT_TRUE(tmux.started());
        ASSERT_TRUE(tmux.wait_for([](const Screen& s) { return join(s).find("Kivro Version") != std::string::npos; }));
        for (int i = 1; i <= 25; ++i) {
            tmux.resize(60 + i % 3 * 15, 8 + i % 4 * 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the storm's pace, not a wait for anything
        }
        tmux.resize(kColumns, kRows);
        if (line_on) {
            EXPECT_TRUE(tmux.wait_for([](const Screen& s) { return s.size() == kRows && std::regex_match(s.back(), kFullLine); }))
                << "the line not drawn again after the storm:\n" << join(tmux.screen());
        }
        ASSERT_TRUE(tmux.wait_for(script_ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
        Screen all = tmux.transcript();
        EXPECT_EQ(rows_with_line(all), 0) << join(all);
        transcripts[line_on] = testing_support::with_loader_answers_settled(join(all));
        board_.reset();
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
}

}  // namespace
}  // namespace terminal_test
