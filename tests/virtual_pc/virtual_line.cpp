#include "tests/virtual_pc/virtual_line.h"

#include <cstdint>

namespace host {

VirtualLine::VirtualLine(const std::optional<board::Config>& board_config) {
    if (board_config) board_ = std::make_unique<board::Board>(*board_config);
}

void VirtualLine::transmit(uint8_t byte, uint64_t done_ns) {
    sent_.push_back({byte, done_ns});
    if (board_) board_->receive(byte, done_ns);
}

// Bytes passed on together still reach the UART one character apart, as
// its receiver takes them off a line.
uint64_t VirtualLine::next_delivery_ns() const {
    uint64_t due = hold_.front().time_ns;
    return due > uart_free_ns_ ? due : uart_free_ns_;
}

bool VirtualLine::next_event_ns(uint64_t& when) {
    bool sending = board_ && board_->has_output();
    if (!sending && hold_.empty()) return false;
    when = sending ? board_->next_output().time_ns : UINT64_MAX;
    if (!hold_.empty() && next_delivery_ns() < when) when = next_delivery_ns();
    return true;
}

// A byte the board completes goes into the hold; one whose time has come
// goes on to the UART. Without a latency both happen at the byte's own
// time.
void VirtualLine::fire(uint64_t now_ns) {
    if (board_ && board_->has_output() && board_->next_output().time_ns <= now_ns) {
        hold_.take(board_->next_output().byte, board_->next_output().time_ns);
        board_->pop_output();
    }
    if (hold_.empty() || next_delivery_ns() > now_ns) return;
    uint8_t byte = hold_.front().byte;
    hold_.pop();
    uart_free_ns_ = now_ns + board::character_time_ns(board_->config().frame);
    if (deliver_) deliver_(byte);
}

}  // namespace host
