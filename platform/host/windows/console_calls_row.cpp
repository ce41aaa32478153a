#include "platform/host/windows/console_calls_row.h"

namespace host {

namespace {

// The most columns a character may take: a tab's.
const size_t kWidestCharacter = 8;

SHORT window_height(const SMALL_RECT& window) { return static_cast<SHORT>(window.Bottom - window.Top + 1); }
SHORT window_width(const SMALL_RECT& window) { return static_cast<SHORT>(window.Right - window.Left + 1); }

}  // namespace

void ConsoleCallsRow::keep() {
    line_.clear();
    place();
    draw();
}

void ConsoleCallsRow::show(const std::string& line) {
    line_ = line;
    draw();
}

// Text that cannot come down to the row goes as it is: the row stays drawn.
void ConsoleCallsRow::write_text(const std::string& text, const std::function<void(const std::string&)>& write) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (row_ < 0 || !GetConsoleScreenBufferInfo(out_, &info) || !may_reach_row(info, text)) {
        write(text);
        return;
    }
    clear(info, row_, row_);
    write(text);
    place();
    draw();
}

void ConsoleCallsRow::lose() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out_, &info)) {
        SHORT last = info.srWindow.Bottom > row_ ? info.srWindow.Bottom : row_;
        clear(info, static_cast<SHORT>(info.dwCursorPosition.Y + 1), last);
    }
    row_ = -1;
}

void ConsoleCallsRow::give_back() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (row_ >= 0 && GetConsoleScreenBufferInfo(out_, &info)) clear(info, row_, row_);
    row_ = -1;
}

// Line feeds, and the rows that the text may fill before the cursor's line
// wraps (a generous count: too many only costs a redraw).
bool ConsoleCallsRow::may_reach_row(const CONSOLE_SCREEN_BUFFER_INFO& info, const std::string& text) const {
    size_t down = 0;
    for (char c : text)
        if (c == '\n') ++down;
    size_t width = static_cast<size_t>(info.dwSize.X > 0 ? info.dwSize.X : 1);
    down += (static_cast<size_t>(info.dwCursorPosition.X) + text.size() * kWidestCharacter) / width;
    return static_cast<size_t>(info.dwCursorPosition.Y) + down >= static_cast<size_t>(row_);
}

// The window's bottom row, when the cursor's line is above it; else the
// window goes down to the row below the cursor's line. Where the buffer
// ends there, a line end makes the console scroll its text up a row, as
// the text itself would a moment later, and the cursor goes back to where
// it was on its line.
void ConsoleCallsRow::place() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    row_ = -1;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    SMALL_RECT window = info.srWindow;
    COORD cursor = info.dwCursorPosition;
    SHORT last = static_cast<SHORT>(info.dwSize.Y - 1);
    if (cursor.Y >= window.Bottom) {
        if (cursor.Y >= last) {
            DWORD n = 0;
            if (!WriteFile(out_, "\n", 1, &n, nullptr)) return;
            cursor.Y = static_cast<SHORT>(last - 1);
            SetConsoleCursorPosition(out_, cursor);
        }
        SHORT height = window_height(window);
        window.Bottom = static_cast<SHORT>(cursor.Y + 1);
        window.Top = static_cast<SHORT>(window.Bottom - height + 1);
        if (!SetConsoleWindowInfo(out_, TRUE, &window)) return;
    }
    row_ = window.Bottom;
}

// The whole row, the last column too.
void ConsoleCallsRow::draw() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (row_ < 0 || !GetConsoleScreenBufferInfo(out_, &info)) return;
    std::string text = line_;
    size_t width = static_cast<size_t>(window_width(info.srWindow));
    text.resize(width, ' ');
    COORD at = {info.srWindow.Left, row_};
    DWORD n = 0;
    FillConsoleOutputAttribute(out_, info.wAttributes, static_cast<DWORD>(width), at, &n);
    WriteConsoleOutputCharacterA(out_, text.data(), static_cast<DWORD>(width), at, &n);
}

// Rows `first` to `last` of the buffer `info` tells of, blank in the text's
// colours.
void ConsoleCallsRow::clear(const CONSOLE_SCREEN_BUFFER_INFO& info, SHORT first, SHORT last) {
    if (first > last) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(last - first + 1);
    DWORD n = 0;
    FillConsoleOutputCharacterA(out_, ' ', cells, COORD{0, first}, &n);
    FillConsoleOutputAttribute(out_, info.wAttributes, cells, COORD{0, first}, &n);
}

}  // namespace host
