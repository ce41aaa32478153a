// A network line's connection on Linux: a nonblocking socket, the line
// reader's thread, and an eventfd that the program's thread waits on with
// the signals let in.
#include "platform/host/net/socket_channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/posix/interruptible_wait.h"
#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/line_write.h"
#include "platform/host/posix/real_time.h"
#include "platform/host/posix/tcp_connect.h"

namespace host {

namespace {

static_assert(kSendStalled == kOutputStalled, "the network line's stall is the tty lines' one");

class PosixSocketChannel : public SocketChannel {
public:
    PosixSocketChannel() : news_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PosixSocketChannel() override {
        close();
        if (news_fd_ >= 0) ::close(news_fd_);
    }

    bool connect(const HostPort& where, std::string& reason) override {
        if (news_fd_ < 0) {
            reason = "cannot make an event descriptor";
            return false;
        }
        fd_ = tcp_connect(where, reason);
        return fd_ >= 0;
    }

    bool start_reading(const LineEvents& events, const std::string& end_of_file) override {
        return reader_.start(fd_, events, end_of_file);
    }

    void report_lost(const std::string& reason) override { reader_.report_lost(reason); }

    // A socket whose peer has gone must not raise SIGPIPE.
    int send_now(std::string& queued) override {
        while (!queued.empty()) {
            ssize_t n = send(fd_, queued.data(), queued.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                queued.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kRoomNeeded;
            return n < 0 ? errno : kNothingWritten;
        }
        return 0;
    }

    void wait_for_room(int ms) override {
        pollfd out = {fd_, POLLOUT, 0};
        poll(&out, 1, ms);
    }

    std::string failure_text(int failure) const override { return write_failure(failure); }

    uint64_t round_trip_ns() override { return tcp_round_trip_ns(fd_); }

    bool wait_for_news(uint64_t until_ns) override {
        uint64_t now = monotonic_ns();
        pollfd news = {news_fd_, POLLIN, 0};
        int ready = wait_interruptible(&news, 1, until_ns > now ? static_cast<int64_t>(until_ns - now) : 0);
        if (ready == kWaitInterrupted) return false;
        if (ready > 0) {
            uint64_t count;
            ssize_t n = read(news_fd_, &count, sizeof count);
            (void)n;
        }
        return true;
    }

    void signal_news() override {
        uint64_t one = 1;
        ssize_t n = write(news_fd_, &one, sizeof one);
        (void)n;
    }

    uint64_t now_ns() override { return monotonic_ns(); }

    void close() override {
        reader_.stop();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int news_fd_;
    LineReader reader_;
};

}  // namespace

std::unique_ptr<SocketChannel> make_socket_channel() { return std::make_unique<PosixSocketChannel>(); }

}  // namespace host
