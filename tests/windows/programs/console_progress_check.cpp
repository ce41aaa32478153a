// Run under Wine by the Windows tests, in a terminal (a console to make
// screen buffers in): the progress row of kivro.exe on a screen buffer of
// its own, whose window is smaller than the buffer as a Windows console's
// is, the text going out through the console's writer as the program's
// does. Its rows are read back and compared with a second buffer that took
// the same text without the row; then the window shrinks under the row.
// Prints each mismatch; the exit status is their number.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/common/console_sink.h"
#include "platform/host/runtime/progress_host.h"

namespace {

const SHORT kColumns = 60;
const SHORT kRows = 30;    // the buffer's
const SHORT kWindow = 10;  // the window's

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::printf("MISMATCH: %s\n", what.c_str());
    ++failures;
}

HANDLE screen_buffer() {
    HANDLE b = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    SMALL_RECT window = {0, 0, kColumns - 1, kWindow - 1};
    if (b == INVALID_HANDLE_VALUE || !SetConsoleWindowInfo(b, TRUE, &window) ||
        !SetConsoleScreenBufferSize(b, COORD{kColumns, kRows}))
        return INVALID_HANDLE_VALUE;
    return b;
}

CONSOLE_SCREEN_BUFFER_INFO info_of(HANDLE b) {
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(b, &info);
    return info;
}

std::string row_of(HANDLE b, SHORT row) {
    char text[kColumns];
    DWORD n = 0;
    ReadConsoleOutputCharacterA(b, text, kColumns, COORD{0, row}, &n);
    std::string s(text, n);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The text rows up to the cursor's, the last `count` of them.
std::string text_above_cursor(HANDLE b, int count) {
    SHORT cursor = info_of(b).dwCursorPosition.Y;
    std::string rows;
    for (int row = cursor - count + 1; row <= cursor; ++row) rows += (row >= 0 ? row_of(b, row) : "") + "|";
    return rows;
}

int rows_holding(HANDLE b, const std::string& text) {
    int n = 0;
    for (SHORT row = 0; row < kRows; ++row) n += row_of(b, row).find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The same text to the row's buffer, through the program's console, and
// straight to the other.
void write_both(HANDLE plain, const std::string& text) {
    console_sink_write(text.data(), static_cast<uint16_t>(text.size()));
    DWORD n = 0;
    WriteFile(plain, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void write_lines(HANDLE plain, host::ProgressHost& row, int from, int to) {
    for (int i = from; i < to; ++i) {
        std::string text = "text line " + std::to_string(i);
        if (i % 7 == 3) text += std::string(kColumns + 20, 'w');  // wraps onto the next row
        write_both(plain, text + "\r\n");
        row.show("progress " + std::to_string(i));
    }
}

// The line on the window's bottom row, below the cursor's, and the text
// above it as the plain buffer has it.
void expect_row_below_text(HANDLE screen, HANDLE plain, const std::string& line, const std::string& when) {
    CONSOLE_SCREEN_BUFFER_INFO info = info_of(screen);
    expect(row_of(screen, info.srWindow.Bottom) == line, when + ": bottom row is \"" + row_of(screen, info.srWindow.Bottom) + "\"");
    expect(info.dwCursorPosition.Y < info.srWindow.Bottom, when + ": the cursor above the row");
    expect(rows_holding(screen, "progress") == 1, when + ": one line");
    int rows = info.srWindow.Bottom - info.srWindow.Top;
    expect(text_above_cursor(screen, rows) == text_above_cursor(plain, rows), when + ": " + text_above_cursor(screen, rows) +
                                                                              " against " + text_above_cursor(plain, rows));
}

}  // namespace

int main() {
    HANDLE screen = screen_buffer();
    HANDLE plain = screen_buffer();
    if (screen == INVALID_HANDLE_VALUE || plain == INVALID_HANDLE_VALUE) {
        std::printf("MISMATCH: no screen buffers of %dx%d with a window of %d rows\n", kColumns, kRows, kWindow);
        return 1;
    }
    _putenv("TERM=xterm");
    _putenv("KIVRO_PROGRESS=");
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    std::unique_ptr<host::ProgressHost> row = host::console_progress_host();
    if (!row) {
        std::printf("MISMATCH: no progress row on a console\n");
        return 1;
    }

    write_lines(plain, *row, 0, 3);
    expect(row->open_row(), "the row opens");
    expect(row->row_width() == static_cast<size_t>(kColumns - 1), "the row's width");
    row->show("progress first");
    expect_row_below_text(screen, plain, "progress first", "at the start");
    write_lines(plain, *row, 3, 12);
    expect_row_below_text(screen, plain, "progress 11", "with the window gone down");
    write_lines(plain, *row, 12, 40);
    expect_row_below_text(screen, plain, "progress 39", "at the buffer's end");

    // A smaller window: the line gone at once, and back on the new bottom
    // row once the size has held.
    SMALL_RECT smaller = info_of(screen).srWindow;
    smaller.Top = static_cast<SHORT>(smaller.Top + 4);
    smaller.Right = static_cast<SHORT>(smaller.Right - 10);
    expect(SetConsoleWindowInfo(screen, TRUE, &smaller), "the window made smaller");
    Sleep(100);
    row->follow_window();
    expect(row->row_width() == 0, "no row while the size settles");
    expect(rows_holding(screen, "progress") == 0, "the old line gone");
    write_lines(plain, *row, 40, 42);
    Sleep(500);
    row->follow_window();
    expect(row->row_width() == static_cast<size_t>(kColumns - 11), "the row's new width");
    row->show("progress settled");
    expect_row_below_text(screen, plain, "progress settled", "in the smaller window");

    row->close_row();
    expect(rows_holding(screen, "progress") == 0, "the line gone at the end");
    // All but the buffer's first row, which the row's own took at its end.
    expect(text_above_cursor(screen, kRows - 1) == text_above_cursor(plain, kRows - 1), "the text as without the row");
    std::printf("mismatches: %d\n", failures);
    return failures;
}
