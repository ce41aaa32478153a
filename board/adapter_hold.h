// How a USB-serial adapter passes on to its host what comes in on its
// serial line: it holds the bytes until its latency timer has run out since
// the first byte held, or until a full packet (62 bytes) is held, and then
// passes all of them at once. Each byte thus reaches the host up to the
// timer later than it left the board.
//
// Used by kivro-board's --line-latency and by the tests' virtual line, so
// that both show the pattern a real adapter gives, not just a late answer.
#ifndef KIVRO_BOARD_ADAPTER_HOLD_H
#define KIVRO_BOARD_ADAPTER_HOLD_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "board/board_types.h"

namespace board {

class AdapterHold {
public:
    static constexpr size_t kPacketBytes = 62;

    explicit AdapterHold(uint64_t latency_ns) : latency_ns_(latency_ns) {}

    // A byte whose stop bit ended at `time_ns` (never earlier than the last
    // one's) comes in from the line.
    void take(uint8_t byte, uint64_t time_ns);

    bool empty() const { return held_.empty(); }
    // The oldest byte held, with the time it goes on to the host; that time
    // is final once no more bytes can join its packet before it.
    const TimedByte& front() const { return held_.front(); }
    void pop() { held_.pop_front(); }

private:
    uint64_t latency_ns_;
    std::deque<TimedByte> held_;  // each with its packet's time
    size_t open_count_ = 0;       // bytes in the packet still filling (the newest ones)
    uint64_t open_release_ns_ = 0;
};

}  // namespace board

#endif
