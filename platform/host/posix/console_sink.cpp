// Standard output of the host process, or a capture buffer for tests.
//
// A terminal or a pipe can hold a write up for good (a stalled terminal,
// Ctrl-S, a reader that no longer reads), and the program must stay
// interruptible then. So the console is written through a non-blocking
// open file description of its own, and a write that finds no room waits
// in an interruptible wait: an interruption ends the wait, what was not
// written stays queued, and the program takes the interruption when the
// write returns, as it does after every console write (a board that sends
// faster than the console shows must not keep it from its interruption
// either). Once the program is ending on an interruption, the console gets
// a short time to take what is left and is given up when it takes nothing.
//
// To a terminal the board's bytes that the terminal would act on are shown
// in a visible form (visible_controls.h); to anything else every byte goes
// as it is.
#include "platform/common/console_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/loop/posix_event_loop.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/posix/console_control.h"
#include "platform/host/posix/real_time.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/visible_controls.h"
#include "platform/platform.h"

namespace {

const uint64_t kNsPerMs = 1000000;
// While ending: how long the console may take nothing before it is given
// up, and how long it may take in all.
const uint64_t kEndingStallNs = 200 * kNsPerMs;
const uint64_t kEndingLimitNs = 1000 * kNsPerMs;

bool capturing = false;
std::string captured;

struct Console {
    bool ready = false;
    int fd = STDOUT_FILENO;
    bool terminal = false;
    bool gone = false;         // given up: nothing more is written
    bool is_the_line = false;  // standard output is the board's line
    std::string queued;        // taken from the program, not yet written
    host::VisibleControls visible;
    uint64_t ending_since_ns = 0;
};

Console console;
char last_byte = '\n';  // nothing written yet: at the start of a line

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A terminal, a pipe or another device gets a description of its own, so
// that its writes can be non-blocking without the shell's sharing that
// (a regular file keeps standard output's own, with its offset and its
// append mode; its writes do not hold up). Where none can be had (a socket,
// a terminal of another user) standard output is written as it is, and a
// signal still ends a write that blocks.
void set_up() {
    console.ready = true;
    console.terminal = isatty(STDOUT_FILENO) == 1;
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0 || S_ISREG(info.st_mode)) return;
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    if (same_file(fd, STDOUT_FILENO)) {
        console.fd = fd;
    } else {
        close(fd);
    }
}

void give_up() {
    console.gone = true;
    console.queued.clear();
}

// Until the console can take more: true when it can, false when the write
// is to stop for now (an interruption is pending; the queue stays) or for
// good (the program is ending and the console takes nothing).
bool wait_for_room() {
    pollfd p = {console.fd, POLLOUT, 0};
    if (!host::abort_pending()) return host::wait_interruptible(&p, 1, -1) != host::kWaitInterrupted;
    uint64_t now = host::monotonic_ns();
    if (console.ending_since_ns == 0) console.ending_since_ns = now;
    uint64_t limit = console.ending_since_ns + kEndingLimitNs;
    uint64_t deadline = now + kEndingStallNs < limit ? now + kEndingStallNs : limit;
    while (now < deadline) {
        int ms = static_cast<int>((deadline - now + kNsPerMs - 1) / kNsPerMs);
        if (poll(&p, 1, ms) > 0) return true;
        now = host::monotonic_ns();
    }
    give_up();
    return false;
}

void send_queued() {
    bool blocking = console.fd == STDOUT_FILENO;
    size_t done = 0;
    while (done < console.queued.size()) {
        // A write that may block does not start on a console that takes
        // nothing once an interruption is pending.
        if (blocking && host::abort_pending() && !wait_for_room()) break;
        ssize_t n = write(console.fd, console.queued.data() + done, console.queued.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for_room()) break;
        } else {
            give_up();  // nowhere left to write to; nothing to tell either
            return;
        }
    }
    if (!console.gone) console.queued.erase(0, done);
}

void take(const char* data, uint16_t length) {
    if (!console.ready) set_up();
    if (console.gone) return;
    if (console.terminal) console.visible.convert(data, length, console.queued);
    else console.queued.append(data, length);
    send_queued();
}

}  // namespace

bool console_sink_is_device() { return capturing ? false : isatty(STDOUT_FILENO) == 1; }

// Nothing with a destructor may be alive here at the abort point: it may
// end the program.
void console_sink_write(const char* data, uint16_t length) {
    if (length == 0) return;
    last_byte = data[length - 1];
    if (capturing) captured.append(data, length);
    else take(data, length);
    host::abort_point();
}

namespace host {

bool console_at_line_start() { return last_byte == '\n'; }

void console_control(const std::string& bytes) {
    if (capturing) return;
    if (!console.ready) set_up();
    if (console.gone) return;
    console.queued += bytes;
    send_queued();
}

bool console_has_room() {
    if (capturing) return false;
    if (!console.ready) set_up();
    if (console.gone || !console.queued.empty()) return false;
    pollfd p = {console.fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

void console_finish() {
    if (capturing || !console.ready || console.gone) return;
    console.visible.finish(console.queued);
    send_queued();
}

void console_leave_to_the_line() {
    if (capturing) return;
    if (!console.ready) set_up();
    give_up();
    console.is_the_line = true;
}

void console_failure(const char* message) {
    if (capturing || !console.is_the_line) {
        console_text(message);
        console_char('\n');
        return;
    }
    std::string line = std::string(message) + "\n";
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}

void console_capture_begin() {
    capturing = true;
    captured.clear();
    last_byte = '\n';
}

std::string console_capture_end() {
    console_flush();
    capturing = false;
    std::string out;
    out.swap(captured);
    return out;
}

}  // namespace host
