// The simulated target board: a loader ('*') or a BASIC interpreter ('>')
// at the far end of the serial line.
//
// The board does no I/O of its own. Bytes come in with the time their stop
// bit ended; bytes go out queued with the time their stop bit will end on
// the line. Whoever drives it (the kivro-board program on a real line, or
// the host PC model in-process on a virtual clock) moves the bytes.
#ifndef KIVRO_BOARD_BOARD_H
#define KIVRO_BOARD_BOARD_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace board {

enum class Personality { loader, basic };

// The line's frame: what one character costs on the wire.
struct Frame {
    uint32_t baud = 9600;
    uint8_t data_bits = 8;
    uint8_t parity_bits = 0;  // 0 or 1
    uint8_t stop_bits = 1;
};

// Start, data, parity and stop bits over the rate, in nanoseconds.
uint64_t character_time_ns(const Frame& frame);

// Misbehaviour on request, for tests. Negative counts mean "never".
struct Faults {
    bool silent = false;            // never sends anything
    int stop_after_lines = -1;      // goes silent after N lines (CRs) received
    int stop_after_records = -1;    // goes silent after N Intel HEX records
    bool no_prompt = false;         // answers, but never with its prompt
    uint32_t chatter_bytes = 0;     // sends this many bytes once a transfer is under way
    uint64_t slow_answer_ns = 0;    // added to every answer's delay
};

struct Config {
    Personality personality = Personality::loader;
    Frame frame;
    uint64_t answer_delay_ns = 200000;  // from the end of a CR to the first byte of the answer
    Faults faults;
};

struct TimedByte {
    uint8_t byte;
    uint64_t time_ns;  // when its stop bit ends on the line
};

class Board {
public:
    explicit Board(const Config& config);

    // A byte from the PC whose stop bit ended at `time_ns`. Times never go back.
    void receive(uint8_t byte, uint64_t time_ns);

    // The next byte the board sends and when it is complete on the line.
    bool has_output() const;
    TimedByte next_output() const;  // only when has_output()
    void pop_output();

    // Reports.
    const std::vector<TimedByte>& received() const;  // every byte, as it arrived
    std::string memory_as_hex() const;               // the loaded image, canonical Intel HEX
    // The loaded bytes from the lowest to the highest address written (holes
    // as 0xFF); false when nothing was loaded.
    bool memory_as_binary(std::vector<uint8_t>& bytes, uint32_t& first_address) const;
    std::string program_text() const;  // the stored BASIC program, lines in number order
    std::string received_report() const;  // the raw bytes with their arrival times, one a line

    // ... the implementation's own state follows.
private:
    Config config_;
    std::deque<TimedByte> output_;
    std::vector<TimedByte> received_;
};

}  // namespace board

#endif
