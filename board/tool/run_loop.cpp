#include "board/tool/run_loop.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/adapter_hold.h"
#include "board/tool/line_settings.h"
#include "board/tool/reports.h"
#include "platform/host/base/monotonic_clock.h"

namespace board_tool {

namespace {

volatile sig_atomic_t g_stop = 0;
sigset_t g_wait_mask;  // the mask while waiting: the stop signals let through

void on_stop_signal(int) { g_stop = 1; }

// Times on the board's clock, which starts with the program.
class Clock {
public:
    Clock() : start_(host::monotonic_ns()) {}
    uint64_t now() const { return host::monotonic_ns() - start_; }

private:
    uint64_t start_;
};

bool same_line(const board::LineFormat& a, const board::LineFormat& b) {
    return a.baud == b.baud && a.data_bits == b.data_bits && a.parity_bits == b.parity_bits &&
           a.stop_bits == b.stop_bits;
}

// Says once per setting when the far end set the line differently from the
// board: on a real line neither would understand the other.
class FrameWatch {
public:
    explicit FrameWatch(const Options& options) : options_(options) {}

    void check(Line& line) {
        board::LineFormat peer;
        if (!line.peer_frame(peer) || same_line(peer, options_.board.frame)) return;
        if (reported_ && same_line(peer, last_)) return;
        std::fprintf(stderr, "kivro-board: the line is set to %s, the board runs at %s\n",
                     describe_frame(peer, false).c_str(),
                     describe_frame(options_.board.frame, options_.parity_odd).c_str());
        reported_ = true;
        last_ = peer;
    }

private:
    const Options& options_;
    bool reported_ = false;
    board::LineFormat last_;
};

// The board's output on its way to the line, through what --line-latency
// holds back (a latency of 0 passes each byte at its own time).
class Outgoing {
public:
    explicit Outgoing(uint64_t latency_ns) : hold_(latency_ns) {}

    // Every byte whose time has come goes out; the rest wait.
    void send_due(Line& line, board::Board& b, uint64_t now) {
        while (b.has_output() && b.next_output().time_ns <= now) {
            hold_.take(b.next_output().byte, b.next_output().time_ns);
            b.pop_output();
        }
        while (!hold_.empty() && hold_.front().time_ns <= now) {
            bool on_line = line.connected();
            if (!line.send(hold_.front().byte) && on_line) ++dropped_;
            hold_.pop();
        }
    }

    // When the next byte falls due; false when none waits.
    bool next_due(const board::Board& b, uint64_t& when) const {
        if (!b.has_output() && hold_.empty()) return false;
        when = UINT64_MAX;
        if (b.has_output()) when = b.next_output().time_ns;
        if (!hold_.empty() && hold_.front().time_ns < when) when = hold_.front().time_ns;
        return true;
    }

    // Bytes dropped because the client did not read them in time, since
    // the last call.
    uint64_t take_dropped() {
        uint64_t n = dropped_;
        dropped_ = 0;
        return n;
    }

private:
    board::AdapterHold hold_;
    uint64_t dropped_ = 0;
};

bool wait(Line& line, const board::Board& b, const Outgoing& outgoing, uint64_t now) {
    timespec timeout;
    timespec* limit = nullptr;
    uint64_t due;
    if (outgoing.next_due(b, due)) {
        uint64_t ns = due > now ? due - now : 0;
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000u);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000u);
        limit = &timeout;
    }
    std::vector<pollfd>& fds = line.poll_set();
    int n = ppoll(fds.data(), fds.size(), limit, &g_wait_mask);
    return n >= 0 || errno == EINTR;
}

}  // namespace

void prepare_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
        sigaddset(&stop_signals, s);
    }
    signal(SIGPIPE, SIG_IGN);
    sigprocmask(SIG_BLOCK, &stop_signals, &g_wait_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&g_wait_mask, s);
}

int run_loop(Line& line, board::Board& b, const Options& options) {
    Clock clock;
    FrameWatch frames(options);
    Outgoing outgoing(options.line_latency_ns);
    bool reports_ok = true;
    int status = 0;
    std::string bytes;
    while (!g_stop) {
        outgoing.send_due(line, b, clock.now());
        if (!wait(line, b, outgoing, clock.now())) {
            std::fprintf(stderr, "kivro-board: waiting on the line: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        // Stamped as soon as the wait ends, before the reads and the watch.
        uint64_t arrival = clock.now();
        bytes.clear();
        LineChanges events = line.service(bytes);
        for (char c : bytes) b.receive(static_cast<uint8_t>(c), arrival);
        if (!bytes.empty()) frames.check(line);
        if (events.lost) {
            std::fprintf(stderr, "kivro-board: line lost: %s\n", events.error.c_str());
            status = 1;
            break;
        }
        if (events.client_left) {
            uint64_t dropped = outgoing.take_dropped();
            if (dropped > 0)
                std::fprintf(stderr, "kivro-board: %llu bytes dropped: the client did not read them in time\n",
                             static_cast<unsigned long long>(dropped));
            if (options.once) break;
            reports_ok = write_reports(b, options) && reports_ok;
        }
    }
    reports_ok = write_reports(b, options) && reports_ok;
    return status != 0 || !reports_ok ? 1 : 0;
}

}  // namespace board_tool
