// A network line's connection on Linux: a nonblocking socket, served by the
// event loop through a line reader.
#include "platform/host/net/socket_channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/base/monotonic_clock.h"
#include "platform/host/loop/posix_event_loop.h"
#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/line_write.h"
#include "platform/host/posix/tcp_connect.h"

namespace host {

namespace {

// failure_text hands the channel's codes to write_failure, which knows a stall only by
// kOutputStalled's number.
static_assert(kSendStalled == kOutputStalled, "the network line's stall is the tty lines' one");

class PosixSocketChannel : public SocketChannel {
public:
    ~PosixSocketChannel() override { close(); }

    bool connect(const HostPort& where, std::string& reason) override {
        fd_ = tcp_connect(where, reason);
        return fd_ >= 0;
    }

    void start_reading(const LineEvents& events, const std::string& end_of_file) override {
        reader_.start(fd_, events, end_of_file);
    }

    void report_lost(const std::string& reason) override { reader_.report_lost(reason); }

    bool lost() const override { return reader_.lost(); }

    // A socket whose peer has gone must not raise SIGPIPE.
    int send_now(std::string& queued) override {
        // What was sent leaves `queued` at once, so on every return it holds just the unsent rest:
        // if send takes 4 of 10 bytes, the next turn offers the other 6.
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

    bool wait_for_room(int ms) override {
        pollfd out = {fd_, POLLOUT, 0};
        // True also when the time ran out, so room is not promised. The cast comes before the
        // product because 3000 ms is already 3000000000 ns, too much for a 32-bit int.
        return wait_interruptible(&out, 1, static_cast<int64_t>(ms) * 1000000) != kWaitInterrupted;
    }

    std::string failure_text(int failure) const override { return write_failure(failure); }

    uint64_t round_trip_ns() override { return tcp_round_trip_ns(fd_); }

    bool wait_for_news(uint64_t until_ns) override {
        uint64_t now = monotonic_ns();
        // A moment already past gives a wait of 0, a mere look; the unsigned difference would
        // wrap. News and a timeout both return true.
        return wait_for_sources(until_ns > now ? static_cast<int64_t>(until_ns - now) : 0) != kWaitInterrupted;
    }

    uint64_t now_ns() override { return monotonic_ns(); }

    void close() override {
        // The reader stops first, while the descriptor is still open, so that the event loop no
        // longer watches it when it closes. With fd_ back at -1, the destructor's call after an
        // earlier close() closes nothing twice.
        reader_.stop();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    LineReader reader_;
};

}  // namespace

std::unique_ptr<SocketChannel> make_socket_channel() { return std::make_unique<PosixSocketChannel>(); }

}  // namespace host
