#include "tests/virtual_pc/virtual_line.h"

namespace host {

VirtualLine::VirtualLine(const std::optional<board::Config>& board_config) {
    if (board_config) board_ = std::make_unique<board::Board>(*board_config);
}

void VirtualLine::transmit(uint8_t byte, uint64_t done_ns) {
    sent_.push_back({byte, done_ns});
    if (board_) board_->receive(byte, done_ns);
}

bool VirtualLine::next_event_ns(uint64_t& when) {
    if (!board_ || !board_->has_output()) return false;
    when = board_->next_output().time_ns;
    return true;
}

void VirtualLine::fire(uint64_t) {
    uint8_t byte = board_->next_output().byte;
    board_->pop_output();
    if (deliver_) deliver_(byte);
}

}  // namespace host
