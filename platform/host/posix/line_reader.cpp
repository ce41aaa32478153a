#include "platform/host/posix/line_reader.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "platform/host/posix/real_time.h"

namespace host {

bool LineReader::start(int fd, const LineEvents& events, const std::string& end_of_file) {
    fd_ = fd;
    events_ = events;
    end_of_file_ = end_of_file;
    lost_.store(false);
    stopping_.store(false);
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

void LineReader::run() {
    tighten_timer_slack();
    uint8_t buffer[256];
    while (!lost_.load()) {
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            report_lost(strerror(errno));
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents == 0) continue;
        // Even with a hang-up reported, what arrived before it is read first.
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            deliver(buffer, n);
        } else if (n == 0) {
            report_lost(end_of_file_);
        } else if (errno != EAGAIN && errno != EINTR) {
            report_lost(strerror(errno));
        } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            report_lost("hung up");
        }
    }
}

void LineReader::deliver(const uint8_t* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count && !stopping_.load(); ++i) events_.received(bytes[i]);
}

}  // namespace host
