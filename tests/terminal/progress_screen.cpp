/*
 * Turns captured rows into things a test can compare: a strict pattern for the whole line, a loose
 * check for traces of it, and plain text.
 */
#include "tests/terminal/progress_screen.h"

namespace terminal_test {

// Tests read the groups by number: 1 name, 2 percentage, 3 count, 4 total, 5 unit, 6 time left.
const std::regex kFullLine(
    R"(^(\S+) \[[#.]+\] +(\d+)%  ([\d,]+) of ([\d,]+) (bytes|lines)  \d+:\d\d elapsed, (\d+:\d\d|-:--) left$)");

// Looser than kFullLine, so a line cut short still counts while both marks remain.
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

Screen without_loss_reason(Screen rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t at = rows[i].find("line lost: ");
        if (at == std::string::npos) continue;
        // A long reason wraps, so the rows below go too, up to the next blank one.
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

}  // namespace terminal_test
