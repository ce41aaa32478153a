#include "tests/virtual_pc/virtual_line.h"

#include <cstdint>

namespace host {

VirtualLine::VirtualLine(const std::optional<board::Config>& board_config, VirtualTime& clock) : clock_(clock) {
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

size_t VirtualLine::output_queued() { return wire_ && wire_stalled_.covers(clock_.now_ns()) ? 1 : 0; }

// Each of the board's bytes goes into the adapter's hold when the board
// has sent it, and on to the PC when the hold lets it go (at once without
// a latency); the PC's receiver takes it in when it can.
bool VirtualLine::next_event_ns(uint64_t& when) {
    if (!open_ || events_.room() == 0) return false;
    bool sending = board_ && board_->has_output();
    if (!sending && hold_.empty()) return false;
    when = sending ? board_->next_output().time_ns : UINT64_MAX;
    if (!hold_.empty() && hold_.front().time_ns < when) when = hold_.front().time_ns;
    return true;
}

void VirtualLine::fire(uint64_t now_ns) {
    while (board_ && board_->has_output() && board_->next_output().time_ns <= now_ns) {
        hold_.take(board_->next_output().byte, board_->next_output().time_ns);
        board_->pop_output();
    }
    while (!hold_.empty() && hold_.front().time_ns <= now_ns && events_.room() > 0) {
        uint8_t byte = hold_.front().byte;
        hold_.pop();
        events_.received(byte);
    }
}

}  // namespace host
