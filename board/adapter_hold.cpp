#include "board/adapter_hold.h"

namespace board {

void AdapterHold::take(uint8_t byte, uint64_t time_ns) {
    // A packet whose timer has run out went before this byte came.
    if (open_count_ > 0 && time_ns >= open_release_ns_) open_count_ = 0;
    if (open_count_ == 0) open_release_ns_ = time_ns + latency_ns_;
    held_.push_back({byte, open_release_ns_});
    if (++open_count_ < kPacketBytes) return;
    // A full packet goes at once, with this byte.
    for (size_t i = 0; i < open_count_ && i < held_.size(); ++i) held_[held_.size() - 1 - i].time_ns = time_ns;
    open_count_ = 0;
}

}  // namespace board
