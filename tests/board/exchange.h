// Drives a board with bytes at chosen times and builds the timed bytes a
// test expects back, for the library's tests.
#ifndef KIVRO_TESTS_BOARD_EXCHANGE_H
#define KIVRO_TESTS_BOARD_EXCHANGE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "board/board.h"

namespace board_test {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kUs = 1000;

// One character at 9600 baud, 8N1: ten bits.
inline uint64_t char_ns() { return board::character_time_ns(board::LineFormat{}); }

// Sends `text` from `first_ns` on, one byte every `spacing_ns`; returns the
// time of the last byte.
inline uint64_t send(board::Board& b, const std::string& text, uint64_t first_ns, uint64_t spacing_ns) {
    uint64_t t = first_ns;
    for (size_t i = 0; i < text.size(); ++i) {
        t = first_ns + i * spacing_ns;
        b.receive(static_cast<uint8_t>(text[i]), t);
    }
    return t;
}

inline std::vector<board::TimedByte> drain(board::Board& b) {
    std::vector<board::TimedByte> out;
    while (b.has_output()) {
        out.push_back(b.next_output());
        b.pop_output();
    }
    return out;
}

// What the board should send: bytes back to back from `start_ns` (the first
// start bit), each one character long.
class Expected {
public:
    Expected& burst(const std::string& text, uint64_t start_ns) {
        for (size_t i = 0; i < text.size(); ++i)
            bytes.push_back({static_cast<uint8_t>(text[i]), start_ns + (i + 1) * char_ns()});
        return *this;
    }
    std::vector<board::TimedByte> bytes;
};

inline std::string text_of(const std::vector<board::TimedByte>& bytes) {
    std::string text;
    for (const board::TimedByte& b : bytes) text += static_cast<char>(b.byte);
    return text;
}

}  // namespace board_test

namespace board {
inline bool operator==(const TimedByte& a, const TimedByte& b) { return a.byte == b.byte && a.time_ns == b.time_ns; }
inline std::ostream& operator<<(std::ostream& os, const TimedByte& b) {
    return os << "{0x" << std::hex << int(b.byte) << std::dec << " @" << b.time_ns << "}";
}
}  // namespace board

#endif
