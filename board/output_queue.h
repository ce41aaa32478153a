// The board's transmitter: one byte at a time on the line, each taking a
// whole character time, so an answer can never arrive faster than the line
// carries it.
#ifndef KIVRO_BOARD_OUTPUT_QUEUE_H
#define KIVRO_BOARD_OUTPUT_QUEUE_H

#include <cstdint>
#include <deque>
#include <string>

#include "board/board_types.h"

namespace board {

class OutputQueue {
public:
    explicit OutputQueue(uint64_t character_time_ns) : character_time_ns_(character_time_ns) {}

    // Queues `bytes`; the first starts no earlier than `earliest_start_ns`
    // and none before the byte ahead of it is complete.
    void send(const std::string& bytes, uint64_t earliest_start_ns);

    // When the last byte queued so far is complete on the line.
    uint64_t line_free_ns() const { return line_free_ns_; }

    bool empty() const { return bytes_.empty(); }
    const TimedByte& front() const { return bytes_.front(); }
    void pop() { bytes_.pop_front(); }

private:
    uint64_t character_time_ns_;
    uint64_t line_free_ns_ = 0;  // when the last queued byte's stop bit ends
    std::deque<TimedByte> bytes_;
};

}  // namespace board

#endif
