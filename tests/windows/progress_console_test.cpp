// The progress line of kivro.exe on Wine's console in a real terminal
// (tmux): against kivro-board on the pty that COM1 leads to, read back from
// the screen. Wine's console draws the screen as it holds it, from the
// terminal's top-left corner: each run starts in a fresh window, its
// cursor there.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/loader_answers.h"
#include "support/wine_prefix.h"
#include "support/workload.h"
#include "tests/terminal/progress_screen.h"
#include "tests/terminal/tmux_session.h"

namespace terminal_test {
namespace {

using testing_support::BoardProcess;
using testing_support::WinePrefix;

const int kColumns = 80;
const int kRows = 12;
const char kEnd[] = "the end";

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

class WindowsProgressConsole : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wine_.missing().empty()) GTEST_SKIP() << wine_.missing();
        if (TmuxSession::program().empty()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    }

    void start_board(std::vector<std::string> options) {
        for (const char* o : {"--pty", "--link"}) options.push_back(o);
        options.push_back(wine_.port_link(1));
        board_ = std::make_unique<BoardProcess>(options);
        ASSERT_FALSE(board_->address().empty()) << board_->errors();
    }

    // kivro.exe under the tests' prefix, then something that scrolls the
    // whole window, ending on its last row. The script lives through a
    // Ctrl-C, as an interactive shell would.
    std::string script(const std::string& args, bool line_on) {
        testing_support::ProgramRun run = wine_.run(KIVRO_EXE, {});
        std::string env;
        for (const std::string& entry : run.env) env += " " + in_quotes(entry);
        if (!line_on) env += " KIVRO_PROGRESS=off";
        return "trap : INT\ncd " + in_quotes(dir_.path("")) + "\nenv" + env + " " + in_quotes(run.path) + " " +
               in_quotes(KIVRO_EXE) + " " + args + "\necho \"exit status $?\"\nseq 1 " + std::to_string(kRows / 2) +
               "\nprintf '" + kEnd + "'\nread x\n";
    }

    static bool ended(const Screen& s) { return !s.empty() && s.back() == kEnd; }

    std::string folder() const { return dir_.path("").substr(0, dir_.path("").size() - 1); }

    WinePrefix& wine_ = WinePrefix::get();
    testing_support::TempDir dir_;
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

TEST_F(WindowsProgressConsole, EveryWayOutLeavesTheTranscriptOfARunWithoutTheLine) {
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
            TmuxSession tmux(folder(), kColumns, kRows, script("image -c=1", line_on));
            ASSERT_TRUE(tmux.started());
            // Mid-transfer: the line on the bottom row, or (without it) the
            // transfer under way with no line anywhere.
            Screen seen;
            bool under_way = tmux.wait_for([&](const Screen& s) {
                seen = s;
                if (!line_on) return join(s).find("Downloading file \"image.hex\"") != std::string::npos;
                return s.size() == kRows && std::regex_match(s.back(), kFullLine);
            });
            ASSERT_TRUE(under_way) << join(tmux.screen());
            std::smatch m;
            if (line_on && std::regex_match(seen.back(), m, kFullLine)) {
                EXPECT_EQ(m[1], "image.hex");
                EXPECT_EQ(number(m[4]), static_cast<long>(testing_support::hex_image(e.records).size()));
                EXPECT_LE(number(m[3]), number(m[4]));
                EXPECT_EQ(std::stol(m[2]), number(m[3]) * 100 / number(m[4]));
            }
            if (!line_on) {
                EXPECT_EQ(rows_with_line(seen), 0) << join(seen);
            }
            if (e.act == Act::ctrl_c) tmux.send_keys("C-c");
            if (e.act == Act::kill_board) board_->kill();
            ASSERT_TRUE(tmux.wait_for(ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
            Screen screen = tmux.screen();
            EXPECT_EQ(screen.size(), static_cast<size_t>(kRows));
            EXPECT_EQ(rows_with_line(screen), 0) << join(screen);
            transcripts[line_on] = testing_support::with_loader_answers_settled(join(without_loss_reason(tmux.transcript())));
            board_.reset();
        }
        EXPECT_NE(transcripts[0].find(e.status), std::string::npos) << transcripts[0];
        EXPECT_EQ(transcripts[1], transcripts[0]);
    }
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
