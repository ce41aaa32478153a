// Every way a run with the progress line ends, in a real terminal (tmux),
// against the same run without the line: mid-transfer the line on the
// bottom row with its figures (without it, no line anywhere), and after
// the end the same transcript, the output that follows on the whole
// screen. For any build's program: the test says how its board starts and
// how the terminal's shell runs the program.
#ifndef KIVRO_TESTS_TERMINAL_PROGRESS_ENDINGS_H
#define KIVRO_TESTS_TERMINAL_PROGRESS_ENDINGS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "tests/terminal/tmux_session.h"

namespace terminal_test {

const int kColumns = 80;
const int kRows = 12;
// The script's last output, on the window's last row, once all is over.
const char kEnd[] = "the end";

// The shell script of a terminal's window: in `folder`, `command`, then
// its status and something that scrolls the whole window, ending on its
// last row with kEnd. It lives through a Ctrl-C, as an interactive shell
// would.
std::string script_around(const std::string& folder, const std::string& command);
// That script's end, after the command: its status and the rest.
std::string script_ending();
// Whether the script has ended: kEnd on the last row.
bool script_ended(const Screen& screen);

struct ProgramInTerminal {
    std::string folder;  // the window's files, and the file sent: image.hex
    // A board on the line that the program's port 1 leads to.
    std::function<std::unique_ptr<testing_support::BoardProcess>(std::vector<std::string> options)> start_board;
    // The window's script, the program sending image.hex over port 1.
    std::function<std::string(bool line_on)> script;
};

void expect_every_ending_as_without_the_line(const ProgramInTerminal& program);

}  // namespace terminal_test

#endif
