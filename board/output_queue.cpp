/*
 * Stamps bytes with their finish times in one unbroken chain, where the end of one is the start of
 * the next.
 */
#include "board/output_queue.h"

#include <algorithm>

namespace board {

void OutputQueue::send(const std::string& bytes, uint64_t earliest_start_ns) {
    uint64_t start = std::max(earliest_start_ns, line_free_ns_);
    for (char c : bytes) {
        uint64_t end = start + character_time_ns_;
        bytes_.push_back({static_cast<uint8_t>(c), end});
        start = end;
    }
    if (!bytes.empty()) line_free_ns_ = start;
}

}  // namespace board
