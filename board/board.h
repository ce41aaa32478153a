// The simulated target board: a loader ('*') or a BASIC interpreter ('>')
// at the far end of the serial line.
//
// The board does no I/O of its own. Bytes come in with the time their stop
// bit ended; bytes go out queued with the time their stop bit will end on
// the line. Whoever drives it (the kivro-board program on a real line, or
// the tests' virtual PC, in-process on a virtual clock) moves the bytes.
#ifndef KIVRO_BOARD_BOARD_H
#define KIVRO_BOARD_BOARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "board/basic.h"
#include "board/board_types.h"
#include "board/loader.h"
#include "board/output_queue.h"

namespace board {

// Start, data, parity and stop bits at the board's rate, in nanoseconds,
// rounded to the nearest; 0 for a rate of 0.
uint64_t character_time_ns(const LineFormat& frame);

class Board {
public:
    explicit Board(const Config& config);

    // A byte from the PC whose stop bit ended at `time_ns`. Times never go back.
    // With fewer than 8 data bits the bits above them never reach the board.
    void receive(uint8_t byte, uint64_t time_ns);

    // The next byte the board sends and when it is complete on the line.
    bool has_output() const;
    TimedByte next_output() const;  // only when has_output()
    void pop_output();

    const Config& config() const { return config_; }
    // The prompt of this board's personality: '*' or '>'.
    char prompt() const;

    // Reports.
    const std::vector<TimedByte>& received() const;  // every byte, as it arrived
    std::string memory_as_hex() const;               // the loaded image, canonical Intel HEX
    // The loaded bytes from the lowest to the highest address written (holes
    // as 0xFF); false when nothing was loaded.
    bool memory_as_binary(std::vector<uint8_t>& bytes, uint32_t& first_address) const;
    std::string program_text() const;  // the stored BASIC program, lines in number order
    std::string received_report() const;  // the raw bytes with their arrival times, one a line

private:
    bool muted() const;
    void send_reply(const Reply& reply, uint64_t time_ns);

    Config config_;
    OutputQueue output_;
    std::vector<TimedByte> received_;
    Loader loader_;
    Basic basic_;
    uint32_t lines_ = 0;  // CRs received
    bool chattered_ = false;
};

}  // namespace board

#endif
