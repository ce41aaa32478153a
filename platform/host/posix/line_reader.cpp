#include "platform/host/posix/line_reader.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "platform/host/posix/monotonic_clock.h"
#include "platform/host/posix/real_time.h"

namespace host {

bool LineReader::start(int fd, const LineEvents& events, const std::string& end_of_file) {
    fd_ = fd;
    events_ = events;
    end_of_file_ = end_of_file;
    lost_.store(false);
    stopping_.store(false);
    held_.clear();
    ended_.clear();
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) return false;
    // The new thread inherits the mask: every signal stays blocked there.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        close(stop_fd_);
        stop_fd_ = -1;
    }
    return started;
}

void LineReader::stop() {
    if (stop_fd_ < 0) return;
    stopping_.store(true);
    uint64_t one = 1;
    ssize_t n = write(stop_fd_, &one, sizeof one);
    (void)n;
    if (thread_.joinable()) thread_.join();
    close(stop_fd_);
    stop_fd_ = -1;
}

void LineReader::report_lost(const std::string& reason) {
    if (lost_.exchange(true)) return;
    if (events_.lost) events_.lost(reason);
}

// What was read before the line ended is still delivered, in its time,
// before the line is reported lost.
void LineReader::run() {
    tighten_timer_slack();
    while (!lost_.load()) {
        deliver_due();
        if (!ended_.empty() && held_.empty()) {
            report_lost(ended_);
            return;
        }
        bool room = ended_.empty() && held_.size() < kReadAhead;
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        timespec timeout;
        timespec* limit = nullptr;
        if (!held_.empty()) {
            uint64_t now = monotonic_ns();
            uint64_t left = held_.front().due_ns > now ? held_.front().due_ns - now : 0;
            timeout.tv_sec = static_cast<time_t>(left / 1000000000u);
            timeout.tv_nsec = static_cast<long>(left % 1000000000u);
            limit = &timeout;
        }
        if (ppoll(fds, room ? 2 : 1, limit, nullptr) < 0) {
            if (errno == EINTR) continue;
            report_lost(strerror(errno));
            return;
        }
        if (fds[0].revents != 0) return;
        if (room && fds[1].revents != 0) read_some(fds[1].revents);
    }
}

// Each byte gets its time in the UART as it is read, in order, from when
// it was read. Even with a hang-up reported, what arrived before it is
// read first.
void LineReader::read_some(short revents) {
    uint8_t buffer[kReadAhead];
    ssize_t n = read(fd_, buffer, kReadAhead - held_.size());
    if (n > 0) {
        uint64_t arrival = monotonic_ns();
        for (ssize_t i = 0; i < n; ++i) held_.push_back({buffer[i], events_.due(arrival)});
    } else if (n == 0) {
        ended_ = end_of_file_;
    } else if (errno != EAGAIN && errno != EINTR) {
        ended_ = strerror(errno);
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        ended_ = "hung up";
    }
}

void LineReader::deliver_due() {
    while (!held_.empty() && !stopping_.load() && held_.front().due_ns <= monotonic_ns()) {
        uint8_t byte = held_.front().byte;
        held_.pop_front();
        events_.received(byte);
    }
}

}  // namespace host
