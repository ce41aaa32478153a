// The progress line's row on a terminal: the bottom row, kept apart by a
// scroll region, so that the board's output and the program's messages
// scroll above it as they would on the whole screen. Only when standard
// output is a terminal that can show it (progress_line_wanted), and only
// while the program is in the foreground: a background job does not take
// a row of the shell's screen. Output to a file or a pipe stays as it is,
// byte for byte.
//
// Ctrl-Z while the row is kept stops the job at the program's next pause,
// once the row is gone and the whole screen scrolls again, so that the
// shell has its screen as it would without the line; when the job goes on
// in the foreground, the row is made and drawn again.
#include "platform/host/runtime/progress_host.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "platform/common/console_sink.h"
#include "platform/host/posix/console_control.h"
#include "platform/host/posix/real_time.h"
#include "platform/host/runtime/scroll_region_rows.h"

namespace host {

namespace {

// Below this the row would take too much of the screen, or the line say
// too little.
const int kMinRows = 3;
const int kMinColumns = 20;
// How long a window's size must hold before the row is made anew.
const uint64_t kSettleNs = 400000000;

// Each change of the window's size, and when the last came, from the
// program's start: one just before a transfer holds the row back too.
std::atomic<uint64_t> window_changes{0};
std::atomic<uint64_t> last_change_ns{0};
std::atomic<bool> stop_asked{false};
std::atomic<bool> stopped_at_once{false};

extern "C" void on_window_change(int) {
    last_change_ns.store(monotonic_ns());  // clock_gettime: safe in a handler
    window_changes.fetch_add(1);
}

// Ctrl-Z: taken at the program's next pause. Asked twice before the program
// got to it (its console held up, say), the job stops at once instead, the
// row as it is.
extern "C" void on_stop_request(int) {
    if (!stop_asked.exchange(true)) return;
    stop_asked.store(false);
    stopped_at_once.store(true);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // delivered, and the job stopped, as the handler returns
}

bool window_size(int& rows, int& columns) {
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

// True too for a terminal that is not the program's own, whose foreground
// cannot be told.
bool in_foreground() {
    pid_t foreground = tcgetpgrp(STDOUT_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

class TerminalRow final : public ProgressHost {
public:
    TerminalRow() { catch_signal(SIGWINCH, on_window_change, nullptr); }

    bool open_row() override {
        seen_changes_ = window_changes.load();
        if (!window_size(rows_, columns_) || !fits()) return false;
        stops_caught_ = catch_signal(SIGTSTP, on_stop_request, &tstp_before_);
        settled_ns_ = last_change_ns.load() + kSettleNs;
        if (monotonic_ns() >= settled_ns_ && in_foreground()) keep_row();
        return true;
    }

    // Terminals give a resized screen its whole height to scroll again,
    // and the old line may be on any row below the cursor: it goes at once,
    // by moves relative to the cursor alone. The row is made anew once the
    // size has held for a while: until then no row number can be trusted.
    void follow_window() override {
        if (stop_asked.load()) stop_here();
        if (stopped_at_once.exchange(false)) went_on_after_stopping();
        if (!window_changed()) return;
        if (row_kept_) console_control(row_lost());
        row_kept_ = false;
        settled_ns_ = last_change_ns.load() + kSettleNs;
    }

    size_t row_width() override {
        if (!row_kept_ && monotonic_ns() >= settled_ns_ && window_size(rows_, columns_) && fits() && in_foreground())
            keep_row();
        // Not the last column: some terminals wrap at once on it.
        return row_kept_ ? static_cast<size_t>(columns_ - 1) : 0;
    }

    void show(const std::string& line) override {
        if (!row_kept_ || line == shown_ || !console_has_room()) return;
        console_control(row_shown(line));
        shown_ = line;
    }

    void close_row() override {
        if (window_changed()) {
            if (row_kept_) console_control(row_lost());
        } else if (row_kept_) {
            give_row_back();
        }
        row_kept_ = false;
        let_stops_go();
    }

private:
    bool fits() const { return rows_ >= kMinRows && columns_ >= kMinColumns; }

    // Since the last look.
    bool window_changed() {
        uint64_t changes = window_changes.load();
        if (changes == seen_changes_) return false;
        seen_changes_ = changes;
        return true;
    }

    void keep_row() {
        console_control(row_kept(rows_));
        row_kept_ = true;
        shown_.clear();
    }

    void give_row_back() { console_control(row_given_back()); }

    // The screen as it would be without the line, then the stop; the row is
    // made again at the next look (row_width), in the window's size of then.
    // Giving the row back may wait for a console that takes nothing, and a
    // second Ctrl-Z meanwhile stops the job at once: that was the stop, and
    // the job does not stop again once the row is back. SIGTSTP is held off
    // from that look to the stop itself, so that no Ctrl-Z between them
    // stops it twice.
    void stop_here() {
        if (row_kept_) give_row_back();
        row_kept_ = false;
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTSTP);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        signal(SIGTSTP, SIG_DFL);
        stop_asked.store(false);
        if (!stopped_at_once.exchange(false)) raise(SIGTSTP);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);  // the job stops here, and goes on from here
        went_on_after_stopping();
    }

    // The row may be anywhere after the shell has had the screen.
    void went_on_after_stopping() {
        if (stops_caught_) catch_signal(SIGTSTP, on_stop_request, nullptr);
        if (row_kept_) console_control(row_lost());
        row_kept_ = false;
        settled_ns_ = 0;
    }

    // A signal that was ignored when the program started stays ignored.
    // What was there before goes to `before`, when given.
    static bool catch_signal(int signal_number, void (*handler)(int), struct sigaction* before) {
        struct sigaction now = {};
        if (sigaction(signal_number, nullptr, &now) != 0) return false;
        if (before != nullptr) *before = now;
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) return false;
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(signal_number, &action, nullptr) == 0;
    }

    // A Ctrl-Z that came as the row went is not lost: the job stops now,
    // the row gone already.
    void let_stops_go() {
        if (stops_caught_) sigaction(SIGTSTP, &tstp_before_, nullptr);
        stops_caught_ = false;
        stopped_at_once.store(false);
        if (stop_asked.exchange(false)) raise(SIGTSTP);
    }

    int rows_ = 0;
    int columns_ = 0;
    bool row_kept_ = false;   // the scroll region is set, the row ours
    uint64_t settled_ns_ = 0;  // no row before this, after a change of size
    std::string shown_;
    uint64_t seen_changes_ = 0;
    bool stops_caught_ = false;
    struct sigaction tstp_before_ = {};
};

}  // namespace

std::unique_ptr<ProgressHost> console_progress_host() {
    if (!progress_line_wanted(getenv("TERM"), getenv("KIVRO_PROGRESS")) || !console_sink_is_device()) return nullptr;
    return std::make_unique<TerminalRow>();
}

}  // namespace host
