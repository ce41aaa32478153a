#include "tests/terminal/progress_endings.h"

#include <gtest/gtest.h>

#include "support/loader_answers.h"
#include "support/workload.h"
#include "tests/terminal/progress_screen.h"

namespace terminal_test {

namespace {

// How a run ends, and what the test does in its middle to end it so.
enum class Act { none, ctrl_c, kill_board };

struct Ending {
    const char* what;
    std::vector<std::string> board;
    int records;  // of the file sent
    Act act;
    const char* status;
};

// The transcript of one run, with the line or without it.
std::string transcript_of(const ProgramInTerminal& program, const Ending& e, bool line_on) {
    std::unique_ptr<testing_support::BoardProcess> board = program.start_board(e.board);
    if (!board) return "";
    TmuxSession tmux(program.folder, kColumns, kRows, program.script(line_on));
    EXPECT_TRUE(tmux.started());
    // Mid-transfer: the line on the bottom row, or (without it) the
    // transfer under way with no line anywhere.
    Screen seen;
    bool under_way = tmux.wait_for([&](const Screen& s) {
        seen = s;
        if (!line_on) return join(s).find("Downloading file \"image.hex\"") != std::string::npos;
        return s.size() == kRows && std::regex_match(s.back(), kFullLine);
    });
    EXPECT_TRUE(under_way) << join(tmux.screen());
    std::smatch m;
    if (line_on && under_way && std::regex_match(seen.back(), m, kFullLine)) {
        EXPECT_EQ(m[1], "image.hex");
        EXPECT_EQ(number(m[4]), static_cast<long>(testing_support::hex_image(e.records).size()));
        EXPECT_LE(number(m[3]), number(m[4]));
        EXPECT_EQ(std::stol(m[2]), number(m[3]) * 100 / number(m[4]));
    }
    if (!line_on) {
        EXPECT_EQ(rows_with_line(seen), 0) << join(seen);
    }
    if (e.act == Act::ctrl_c) tmux.send_keys("C-c");
    if (e.act == Act::kill_board) board->kill();
    EXPECT_TRUE(tmux.wait_for(script_ended, std::chrono::milliseconds(60000))) << join(tmux.screen());
    // The following output had the whole screen: it ends on the last row.
    Screen screen = tmux.screen();
    EXPECT_EQ(screen.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(rows_with_line(screen), 0) << join(screen);
    return testing_support::with_loader_answers_settled(join(without_loss_reason(tmux.transcript())));
}

}  // namespace

std::string script_around(const std::string& folder, const std::string& command) {
    return "trap : INT\ncd '" + folder + "'\n" + command + "\n" + script_ending();
}

std::string script_ending() {
    return "echo \"exit status $?\"\nseq 1 " + std::to_string(kRows / 2) + "\nprintf '" + kEnd + "'\nread x\n";
}

bool script_ended(const Screen& screen) { return !screen.empty() && screen.back() == kEnd; }

void expect_every_ending_as_without_the_line(const ProgramInTerminal& program) {
    const Ending endings[] = {
        {"completed", {"--loader"}, 40, Act::none, "exit status 0"},
        {"a silent board", {"--loader", "--stop-after-records", "10"}, 40, Act::none, "exit status 255"},
        {"Ctrl-C", {"--loader"}, 300, Act::ctrl_c, "exit status 255"},
        {"the board killed", {"--loader"}, 300, Act::kill_board, "exit status 255"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        testing_support::write_text_file(program.folder + "/image.hex", testing_support::hex_image(e.records));
        std::string without = transcript_of(program, e, false);
        std::string with = transcript_of(program, e, true);
        EXPECT_NE(without.find(e.status), std::string::npos) << without;
        EXPECT_EQ(with, without);
    }
}

}  // namespace terminal_test
