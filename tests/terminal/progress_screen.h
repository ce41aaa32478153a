// What the progress line's tests read off a terminal's screen: the line as
// an 80-column row shows it, and the rows that hold it.
#ifndef KIVRO_TESTS_TERMINAL_PROGRESS_SCREEN_H
#define KIVRO_TESTS_TERMINAL_PROGRESS_SCREEN_H

#include <regex>
#include <string>

#include "tests/terminal/tmux_session.h"

namespace terminal_test {

// The whole line: name, bar, percentage, count of total, unit, times.
extern const std::regex kFullLine;

bool has_line(const std::string& row);
int rows_with_line(const Screen& screen);
std::string join(const Screen& rows);

// Why the line was lost depends on whether a read or a write saw it first,
// with or without the progress line; the words, which may wrap, are left out.
Screen without_loss_reason(Screen rows);

// "45,056" as 45056.
long number(const std::string& digits);

}  // namespace terminal_test

#endif
