#include "platform/host/windows/console_calls_row.h"

namespace host {

namespace {

// The most columns a character may take: a tab's.
const SHORT kTabStop = 8;

SHORT window_height(const SMALL_RECT& window) { return static_cast<SHORT>(window.Bottom - window.Top + 1); }
SHORT window_width(const SMALL_RECT& window) { return static_cast<SHORT>(window.Right - window.Left + 1); }

// Where `text` leaves the cursor of a buffer `width` columns wide, or
// further on: a byte is taken for a column (a character of several bytes
// takes fewer), a backspace too.
COORD cursor_after(COORD cursor, const std::string& text, SHORT width) {
    for (char c : text) {
        if (c == '\r') {
            cursor.X = 0;
        } else if (c == '\n') {
            cursor.X = 0;
            ++cursor.Y;
        } else {
            cursor.X = static_cast<SHORT>(c == '\t' ? (cursor.X / kTabStop + 1) * kTabStop : cursor.X + 1);
            if (cursor.X >= width) {
                cursor.X = 0;
                ++cursor.Y;
            }
        }
    }
    return cursor;
}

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
    if (row_ < 0) {
        write(text);
        return;
    }
    COORD after = cursor_after(known_.dwCursorPosition, text, known_.dwSize.X);
    if (after.Y < row_) {
        write(text);
        known_.dwCursorPosition = after;
        return;
    }
    clear(row_, row_);
    write(text);
    place();
    draw();
}

void ConsoleCallsRow::lose() {
    if (GetConsoleScreenBufferInfo(out_, &known_)) {
        SHORT last = known_.srWindow.Bottom > row_ ? known_.srWindow.Bottom : row_;
        clear(static_cast<SHORT>(known_.dwCursorPosition.Y + 1), last);
    }
    row_ = -1;
}

void ConsoleCallsRow::give_back() {
    if (row_ >= 0) clear(row_, row_);
    row_ = -1;
}

// The window's bottom row, when the cursor's line is above it; else the
// window goes down to the row below the cursor's line. Where the buffer
// ends there, a line end makes the console scroll its text up a row, as
// the text itself would a moment later, and the cursor goes back to where
// it was on its line.
void ConsoleCallsRow::place() {
    row_ = -1;
    if (!GetConsoleScreenBufferInfo(out_, &known_)) return;
    SMALL_RECT window = known_.srWindow;
    COORD& cursor = known_.dwCursorPosition;
    SHORT last = static_cast<SHORT>(known_.dwSize.Y - 1);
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
        known_.srWindow = window;
    }
    row_ = window.Bottom;
}

// The whole row, the last column too.
void ConsoleCallsRow::draw() {
    if (row_ < 0) return;
    std::string text = line_;
    size_t width = static_cast<size_t>(window_width(known_.srWindow));
    text.resize(width, ' ');
    COORD at = {known_.srWindow.Left, row_};
    DWORD n = 0;
    FillConsoleOutputAttribute(out_, known_.wAttributes, static_cast<DWORD>(width), at, &n);
    WriteConsoleOutputCharacterA(out_, text.data(), static_cast<DWORD>(width), at, &n);
}

// Rows `first` to `last` of the buffer, blank in the text's colours.
void ConsoleCallsRow::clear(SHORT first, SHORT last) {
    if (first > last) return;
    DWORD cells = static_cast<DWORD>(known_.dwSize.X) * static_cast<DWORD>(last - first + 1);
    DWORD n = 0;
    FillConsoleOutputCharacterA(out_, ' ', cells, COORD{0, first}, &n);
    FillConsoleOutputAttribute(out_, known_.wAttributes, cells, COORD{0, first}, &n);
}

}  // namespace host
