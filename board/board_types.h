// The board's settings and the timed bytes it exchanges with the PC.
#ifndef KIVRO_BOARD_BOARD_TYPES_H
#define KIVRO_BOARD_BOARD_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

namespace board {

enum class Personality { loader, basic };

// The board's line settings, in plain numbers: the rate it runs at and the
// bits of each character. (The PC's UART holds its own as a divisor and a
// line control register, host::UartFrame.)
struct LineFormat {
    uint32_t baud = 9600;
    uint8_t data_bits = 8;
    uint8_t parity_bits = 0;  // 0 or 1
    uint8_t stop_bits = 1;
};

// Misbehaviour on request, for tests. Negative counts mean "never". A board
// that has gone silent still takes in and stores what it receives, like one
// whose transmitter has failed: the reports show what reached it.
struct Faults {
    bool silent = false;            // never sends anything
    int stop_after_lines = -1;      // goes silent after N lines (CRs) received
    int stop_after_records = -1;    // goes silent after N Intel HEX records
    bool no_prompt = false;         // answers, but never with its prompt
    uint32_t chatter_bytes = 0;     // sends this many bytes once a transfer is under way
    std::string chatter_text;       // or, when set, these bytes once (a terminal's escapes)
    uint64_t slow_answer_ns = 0;    // added to every answer's delay
};

// A stretch of the answer to a carriage return: a pause, then bytes at the
// line's pace.
struct AnswerPiece {
    uint64_t pause_ns = 0;  // after the end of the bytes before it
    std::string text;
};

struct Config {
    Personality personality = Personality::loader;
    LineFormat frame;
    uint64_t answer_delay_ns = 200000;  // from the end of a CR to the first byte of the answer
    // What the board says to a carriage return on its own before its prompt,
    // in place of its CR LF: a monitor's status line, an interpreter's blank
    // lines, with the pauses a slow firmware makes. Empty: CR LF.
    std::vector<AnswerPiece> answer;
    Faults faults;
};

struct TimedByte {
    uint8_t byte;
    uint64_t time_ns;  // when its stop bit ends on the line
};

}  // namespace board

#endif
