#include "tests/virtual_pc/virtual_line.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace host {

VirtualLine::VirtualLine(const std::optional<board::Config>& board_config, VirtualTime& clock) : clock_(clock) {
    if (board_config) board_ = std::make_unique<board::Board>(*board_config);
}

bool VirtualLine::open(const UartFrame& frame, const LineEvents& events, std::string& reason) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        reason = strerror(errno);
        return false;
    }
    host_fd_ = pair[0];
    far_fd_ = pair[1];
    frame_ = frame;
    reader_.start(host_fd_, events, "the far end closed");
    return true;
}

bool VirtualLine::configure(const UartFrame& frame, std::string&) {
    frame_ = frame;
    return true;
}

void VirtualLine::close() {
    reader_.stop();
    for (int* fd : {&host_fd_, &far_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

bool VirtualLine::transmit(uint8_t byte, uint64_t done_ns) {
    bool held = writes_stalled_.length_ns != 0 && clock_.now_ns() >= writes_stalled_.from_ns;
    if (held) {
        clock_.advance_to(clock_.now_ns() + writes_stalled_.length_ns);
        writes_stalled_ = {};
    }
    sent_.push_back({byte, done_ns});
    handed_.push_back({byte, clock_.now_ns()});
    if (board_) board_->receive(byte, wire_ ? done_ns : done_ns - frame_character_time_ns(frame_));
    return held;
}

void VirtualLine::inject(uint8_t byte, uint64_t time_ns) {
    auto later = std::upper_bound(injected_.begin(), injected_.end(), time_ns,
                                  [](uint64_t t, const board::TimedByte& b) { return t < b.time_ns; });
    injected_.insert(later, {byte, time_ns});
}

// A socket's buffer that is full holds the rest back until the reader
// has read some: then there is no event to fire.
bool VirtualLine::host_takes_more() const {
    pollfd out = {far_fd_, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

bool VirtualLine::to_host(uint8_t byte) { return write(far_fd_, &byte, 1) == 1; }

size_t VirtualLine::output_queued() { return wire_ && wire_stalled_.covers(clock_.now_ns()) ? 1 : 0; }

// Each of the board's bytes goes into the adapter's hold when the board
// has sent it, and on to the host when the hold lets it go (at once without
// a latency). The board talks only to an open line; what is injected while
// the line is closed is lost at its time.
bool VirtualLine::next_event_ns(uint64_t& when) {
    bool any = false;
    if (!injected_.empty()) {
        when = injected_.front().time_ns;
        any = true;
    }
    if (far_fd_ < 0) return any;
    if (!host_takes_more()) return false;
    if (board_ && board_->has_output() && (!any || board_->next_output().time_ns < when)) {
        when = board_->next_output().time_ns;
        any = true;
    }
    if (!hold_.empty() && (!any || hold_.front().time_ns < when)) {
        when = hold_.front().time_ns;
        any = true;
    }
    return any;
}

void VirtualLine::fire(uint64_t now_ns) {
    while (!injected_.empty() && injected_.front().time_ns <= now_ns) {
        if (far_fd_ >= 0 && !to_host(injected_.front().byte)) break;
        injected_.pop_front();
    }
    if (far_fd_ < 0) return;
    while (board_ && board_->has_output() && board_->next_output().time_ns <= now_ns) {
        hold_.take(board_->next_output().byte, board_->next_output().time_ns);
        board_->pop_output();
    }
    while (!hold_.empty() && hold_.front().time_ns <= now_ns && to_host(hold_.front().byte)) hold_.pop();
}

}  // namespace host
