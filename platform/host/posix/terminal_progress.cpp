// The progress line's row on a terminal: the bottom row, kept apart by a
// scroll region, so that the board's output and the program's messages
// scroll above it as they would on the whole screen. Only when standard
// output is a terminal that can show it: TERM set and not "dumb", and
// KIVRO_PROGRESS not "off". Output to a file or a pipe stays as it is, byte
// for byte.
#include "platform/host/runtime/progress_host.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "platform/common/console_sink.h"
#include "platform/host/posix/console_control.h"
#include "platform/host/posix/real_time.h"

namespace host {

namespace {

// Below this the row would take too much of the screen, or the line say
// too little.
const int kMinRows = 3;
const int kMinColumns = 20;
// How long a window's size must hold before the row is made anew.
const uint64_t kSettleNs = 400000000;

// The cursor saved and put back (DECSC, DECRC) around everything that moves
// it: the program's output goes on where it was.
const char kSave[] = "\0337";
const char kRestore[] = "\0338";
const char kWholeScreen[] = "\0337\033[r\0338";
// A free row below the cursor's line, the cursor where it was: one line
// down (index: the screen scrolls up when the cursor is on the last row),
// then one up.
const char kRowBelow[] = "\033D\033[A";
// The same, everything below the cursor's line cleared on the way: after a
// change of the window's size the old line may be on any row below it, or
// wrapped over two.
const char kClearBelow[] = "\033D\033[2K\033[J\033[A";

std::atomic<bool> window_changed{false};

extern "C" void on_window_change(int) { window_changed.store(true); }

bool window_size(int& rows, int& columns) {
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

// Rows 1 to rows - 1 scroll; setting it puts the cursor home, hence the save.
std::string scroll_above(int rows) { return kSave + ("\033[1;" + std::to_string(rows - 1) + "r") + kRestore; }

std::string go_to_row(int row) { return "\033[" + std::to_string(row) + ";1H"; }

class TerminalRow final : public ProgressHost {
public:
    bool open_row() override {
        if (!window_size(rows_, columns_) || !fits()) return false;
        window_changed.store(false);
        struct sigaction action = {};
        action.sa_handler = on_window_change;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, &before_);
        keep_row();
        return true;
    }

    // Terminals give a resized screen its whole height to scroll again,
    // and the old line may be on any row below the cursor: it goes at once,
    // by moves relative to the cursor alone. The row is made anew once the
    // size has held for a while: a terminal may change its screen before
    // it tells the program (tmux does, by up to a quarter of a second when
    // changes come quickly), and until then no row number can be trusted.
    void follow_window() override {
        if (!window_changed.exchange(false)) return;
        if (row_kept_) console_control(std::string(kWholeScreen) + kClearBelow);
        row_kept_ = false;
        settled_ns_ = monotonic_ns() + kSettleNs;
    }

    size_t row_width() override {
        if (!row_kept_ && monotonic_ns() >= settled_ns_ && window_size(rows_, columns_) && fits()) keep_row();
        // Not the last column: some terminals wrap at once on it.
        return row_kept_ ? static_cast<size_t>(columns_ - 1) : 0;
    }

    void show(const std::string& line) override {
        if (!row_kept_ || line == shown_ || !console_has_room()) return;
        console_control(kSave + go_to_row(rows_) + line + "\033[K" + kRestore);
        shown_ = line;
    }

    void close_row() override {
        if (window_changed.exchange(false)) {
            if (row_kept_) console_control(std::string(kWholeScreen) + kClearBelow);
        } else if (row_kept_) {
            console_control(kSave + go_to_row(rows_) + "\033[2K\033[r" + kRestore);
        }
        row_kept_ = false;
        sigaction(SIGWINCH, &before_, nullptr);
    }

private:
    bool fits() const { return rows_ >= kMinRows && columns_ >= kMinColumns; }

    void keep_row() {
        console_control(kRowBelow + scroll_above(rows_));
        row_kept_ = true;
        shown_.clear();
    }

    int rows_ = 0;
    int columns_ = 0;
    bool row_kept_ = false;   // the scroll region is set, the row ours
    uint64_t settled_ns_ = 0;  // no row before this, after a change of size
    std::string shown_;
    struct sigaction before_ = {};
};

}  // namespace

std::unique_ptr<ProgressHost> console_progress_host() {
    if (!progress_line_wanted(getenv("TERM"), getenv("KIVRO_PROGRESS")) || !console_sink_is_device()) return nullptr;
    return std::make_unique<TerminalRow>();
}

}  // namespace host
