// The progress line's row on a Windows console: the window's bottom row,
// drawn with virtual terminal sequences where the console takes them, else
// with the console's calls (row_drawing.h). Only when standard output is a
// console, and with the same settings as on any host
// (progress_line_wanted: KIVRO_PROGRESS, and TERM where it is set; a
// console has no TERM of its own). Output to a file or a pipe stays as it
// is, byte for byte.
#include <stdlib.h>
#include <windows.h>

#include <chrono>

#include "platform/common/console_sink.h"
#include "platform/host/runtime/progress_host.h"
#include "platform/host/windows/console_writer.h"
#include "platform/host/windows/row_drawing.h"
#include "platform/host/windows/under_wine.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Below this the row would take too much of the window, or the line say
// too little.
const int kMinRows = 3;
const int kMinColumns = 20;
// A console tells of a change of its window's size only when asked, and
// each asking is a round trip to the console's host.
const std::chrono::milliseconds kLookEvery(50);
// How long a window's size must hold before the row is made anew: while a
// window is being dragged to a new size, no row number holds for long.
const std::chrono::milliseconds kSettle(400);
// What TERM stands for where it is not set: the console itself.
const char kConsoleTerm[] = "console";

bool window_size(HANDLE out, int& rows, int& columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) return false;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    return true;
}

class ConsoleRow final : public ProgressHost {
public:
    ConsoleRow(HANDLE out, std::unique_ptr<RowDrawing> drawing) : out_(out), drawing_(std::move(drawing)) {}

    bool open_row() override {
        if (!window_size(out_, rows_, columns_) || !fits() || !drawing_->begin()) return false;
        next_look_ = Clock::now() + kLookEvery;
        keep_row();
        return true;
    }

    // The old line goes at once; the row is made anew once the size has
    // held for a while.
    void follow_window() override {
        Clock::time_point now = Clock::now();
        if (now < next_look_) return;
        next_look_ = now + kLookEvery;
        int rows = 0;
        int columns = 0;
        if (!window_size(out_, rows, columns) || (rows == rows_ && columns == columns_)) return;
        rows_ = rows;
        columns_ = columns;
        if (row_kept_) drawing_->lose();
        row_kept_ = false;
        settled_ = now + kSettle;
    }

    size_t row_width() override {
        if (!row_kept_ && Clock::now() >= settled_ && fits()) keep_row();
        // Not the last column: a console wraps at once on it.
        return row_kept_ ? static_cast<size_t>(columns_ - 1) : 0;
    }

    void show(const std::string& line) override {
        if (!row_kept_ || line == shown_ || !console_writer_idle()) return;
        size_t width = static_cast<size_t>(columns_ - 1);
        drawing_->show(rows_, line.size() < width ? line + std::string(width - line.size(), ' ') : line);
        shown_ = line;
    }

    // The window looked at once more, not only every 50 ms: a row given
    // back at the old size would land on the program's output.
    void close_row() override {
        if (row_kept_) {
            int rows = 0;
            int columns = 0;
            if (window_size(out_, rows, columns) && rows == rows_ && columns == columns_) drawing_->give_back(rows_);
            else drawing_->lose();
        }
        row_kept_ = false;
        drawing_->end();
    }

private:
    bool fits() const { return rows_ >= kMinRows && columns_ >= kMinColumns; }

    void keep_row() {
        drawing_->keep(rows_);
        row_kept_ = true;
        shown_.clear();
    }

    HANDLE out_;
    std::unique_ptr<RowDrawing> drawing_;
    int rows_ = 0;
    int columns_ = 0;
    bool row_kept_ = false;
    Clock::time_point next_look_;
    Clock::time_point settled_;  // no row before this, after a change of size
    std::string shown_;
};

// Wine's console takes virtual terminal processing but does not act on the
// sequences: it keeps them as text in its buffer, which it draws as it
// pleases. Its own calls it carries out.
bool console_keeps_sequences_as_text() { return under_wine(); }

// Virtual terminal processing where the console takes it: tried once and
// put back, to be taken again while the row is up.
std::unique_ptr<RowDrawing> drawing_for(HANDLE out, DWORD mode) {
    if (console_keeps_sequences_as_text() || !SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return console_calls_row_drawing(out);
    SetConsoleMode(out, mode);
    return sequence_row_drawing(out, mode);
}

}  // namespace

std::unique_ptr<ProgressHost> console_progress_host() {
    const char* term = getenv("TERM");
    if (!progress_line_wanted(term != nullptr ? term : kConsoleTerm, getenv("KIVRO_PROGRESS")) ||
        !console_sink_is_device())
        return nullptr;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return nullptr;  // a device, but not a console (NUL, a port)
    return std::make_unique<ConsoleRow>(out, drawing_for(out, mode));
}

}  // namespace host
