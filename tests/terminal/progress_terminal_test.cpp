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
#include "tests/terminal/tmux_session.h"

namespace terminal_test {
namespace {

using testing_support::BoardProcess;
using testing_support::TempDir;

const int kColumns = 80;
const int kRows = 12;
const char kEnd[] = "the end";

// The whole line as an 80-column row shows it.
const std::regex kFullLine(
    R"(^(\S+) \[[#.]+\] +(\d+)%  ([\d,]+) of ([\d,]+) (bytes|lines)  \d+:\d\d elapsed, (\d+:\d\d|-:--) left$)");

bool has_line(const std::string& row) { return row.find(" of ") != std::string::npos && row.find("% ") != std::string::npos; }

int rows_with_line(const Screen& screen) {
    int n = 0;
    for (const std::string& row : screen) n += has_line(row) ? 1 : 0;
    return n;
}

std::string join(const Screen& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// Why the line was lost depends on whether a read or a write saw it first,
// with or without the progress line; the words, which may wrap, are left out.
Screen without_loss_reason(Screen rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t at = rows[i].find("line lost: ");
        if (at == std::string::npos) continue;
        rows[i] = rows[i].substr(0, at) + "line lost: ...";
        while (i + 1 < rows.size() && !rows[i + 1].empty()) rows.erase(rows.begin() + static_cast<long>(i) + 1);
    }
    return rows;
}

long number(const std::string& digits) {
    std::string plain;
    for (char c : digits)
        if (c != ',') plain += c;
    return std::stol(plain);
}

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
    // starts on the last row. After it, something that scrolls the whole
    // screen, ending on the last row. The script lives through a Ctrl-C, as
    // an interactive shell would.
    std::string script(const std::string& program, const std::string& args, bool line_on) {
        return "trap : INT\ncd " + folder() + "\nseq 1 " + std::to_string(kRows + 3) + "\nKIVRO_COM1=" + dir_.path("com1") +
               (line_on ? "" : " KIVRO_PROGRESS=off") + " " + program + " " + args +
               "\necho \"exit status $?\"\nseq 1 " + std::to_string(kRows / 2) + "\nprintf '" + kEnd + "'\nread x\n";
    }

    // The same, with job control, as an interactive shell has it: a job
    // that Ctrl-Z stops gives the shell the terminal, which shows a few
    // lines and, once a key is typed (not echoed), takes the job to the
    // foreground again.
    std::string job_control_script(const std::string& program, const std::string& args, bool line_on) {
        return "set -m\ncd " + folder() + "\nseq 1 " + std::to_string(kRows + 3) + "\nKIVRO_COM1=" + dir_.path("com1") +
               (line_on ? "" : " KIVRO_PROGRESS=off") + " " + program + " " + args +
               "\necho \"stopped with $?\"\nseq 1 3\nstty -echo\nread go\nstty echo\nfg >/dev/null\necho \"exit status $?\"\nseq 1 " +
               std::to_string(kRows / 2) + "\nprintf '" + kEnd + "'\nread x\n";
    }

    static bool ended(const Screen& s) { return !s.empty() && s.back() == kEnd; }

    std::string folder() const { return dir_.path("").substr(0, dir_.path("").size() - 1); }

    TempDir dir_;
    std::unique_ptr<BoardProcess> board_;
};

// How a run ends, and what the test does in its middle to end it so.
enum class Act { none, ctrl_c, kill_board };

struct Ending {
    const char* what;
    std::vector<std::string> board;
    int records;  // of the file sent
    Act act;
    const char* status;
};

TEST_F(ProgressTerminal, EveryWayOutLeavesTheTranscriptOfARunWithoutTheLine) {
    const Ending endings[] = {
        {"completed", {"--loader"}, 40, Act::none, "exit status 0"},
        {"a silent board", {"--loader", "--stop-after-records", "10"}, 40, Act::none, "exit status 255"},
        {"Ctrl-C", {"--loader"}, 300, Act::ctrl_c, "exit status 255"},
        {"the board killed", {"--loader"}, 300, Act::kill_board, "exit status 255"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        testing_support::write_text_file(dir_.path("image.hex"), testing_support::hex_image(e.records));
        std::string transcripts[2];
        for (bool line_on : {false, true}) {
            start_board(e.board);
            TmuxSession tmux(folder(), kColumns, kRows, script(KIVRO_PROGRAM, "image -c=1", line_on));
            ASSERT_TRUE(tmux.started());
            // Mid-transfer: the line on the bottom row, or (without it) the
            // transfer under way.
            std::string bottom;
            bool under_way = tmux.wait_for([&](const Screen& s) {
                if (!line_on) return join(s).find("Downloading file \"image.hex\"") != std::string::npos;
                bottom = s.size() == kRows ? s.back() : "";
                return std::regex_match(bottom, kFullLine);
            });
            ASSERT_TRUE(under_way) << join(tmux.screen());
            std::smatch m;
            if (line_on && std::regex_match(bottom, m, kFullLine)) {
                EXPECT_EQ(m[1], "image.hex");
                EXPECT_EQ(number(m[4]), static_cast<long>(testing_support::hex_image(e.records).size()));
                EXPECT_LE(number(m[3]), number(m[4]));
                EXPECT_EQ(std::stol(m[2]), number(m[3]) * 100 / number(m[4]));
            }
            if (e.act == Act::ctrl_c) tmux.send_keys("C-c");
            if (e.act == Act::kill_board) board_->kill();
            ASSERT_TRUE(tmux.wait_for(ended)) << join(tmux.screen());
            Screen screen = tmux.screen();
            // The following output had the whole screen: it ends on the last row.
            EXPECT_EQ(screen.size(), static_cast<size_t>(kRows));
            EXPECT_EQ(rows_with_line(screen), 0) << join(screen);
            transcripts[line_on] = testing_support::with_loader_answers_settled(join(without_loss_reason(tmux.transcript())));
            board_.reset();
        }
        EXPECT_NE(transcripts[0].find(e.status), std::string::npos) << transcripts[0];
        EXPECT_EQ(transcripts[1], transcripts[0]);
    }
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
        ASSERT_TRUE(tmux.wait_for(ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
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
// into the transfer (a window being dragged): no piece of the line is left
// anywhere.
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
        ASSERT_TRUE(tmux.wait_for(ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
        Screen all = tmux.transcript();
        EXPECT_EQ(rows_with_line(all), 0) << join(all);
        transcripts[line_on] = testing_support::with_loader_answers_settled(join(all));
        board_.reset();
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
}

}  // namespace
}  // namespace terminal_test
