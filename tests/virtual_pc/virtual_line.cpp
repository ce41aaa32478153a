#include "tests/virtual_pc/virtual_line.h"

#include <cstdint>

namespace host {

VirtualLine::VirtualLine(const std::optional<board::Config>& board_config) {
    if (board_config) board_ = std::make_unique<board::Board>(*board_config);
}

bool VirtualLine::open(const UartFrame& frame, const LineEvents& events, std::string&) {
    events_ = events;
    frame_ = frame;
    open_ = true;
    return true;
}

bool VirtualLine::configure(const UartFrame& frame, std::string&) {
    frame_ = frame;
    return true;
}

void VirtualLine::transmit(uint8_t byte, uint64_t done_ns) {
    sent_.push_back({byte, done_ns});
    if (board_) board_->receive(byte, wire_ ? done_ns : done_ns - frame_character_time_ns(frame_));
}

// Three steps for each of the board's bytes: it goes into the adapter's
// hold when the board has sent it, reaches the host when the hold lets it
// go (at once without a latency), and enters the UART when the PC's
// receiver is due to take it.
bool VirtualLine::next_event_ns(uint64_t& when) {
    if (!open_) return false;
    bool any = false;
    auto consider = [&](uint64_t t) {
        if (!any || t < when) when = t;
        any = true;
    };
    if (board_ && board_->has_output()) consider(board_->next_output().time_ns);
    if (!hold_.empty()) consider(hold_.front().time_ns);
    if (!arrived_.empty()) consider(arrived_.front().time_ns);
    return any;
}

void VirtualLine::fire(uint64_t now_ns) {
    while (board_ && board_->has_output() && board_->next_output().time_ns <= now_ns) {
        hold_.take(board_->next_output().byte, board_->next_output().time_ns);
        board_->pop_output();
    }
    while (!hold_.empty() && hold_.front().time_ns <= now_ns) {
        arrived_.push_back({hold_.front().byte, events_.due(hold_.front().time_ns)});
        hold_.pop();
    }
    if (arrived_.empty() || arrived_.front().time_ns > now_ns) return;
    uint8_t byte = arrived_.front().byte;
    arrived_.pop_front();
    events_.received(byte);
}

}  // namespace host
