// Asking the board whether it is listening.
#ifndef KIVRO_SERIAL_BOARD_HANDSHAKE_H
#define KIVRO_SERIAL_BOARD_HANDSHAKE_H

#include <stdint.h>

// How long the handshake listens, from the line's settings.
struct HandshakeTimes {
    // The wait for the answer's first byte, and the silence that ends an
    // answer without its prompt: 10 ms, or six character times of the line
    // when that is longer, so that a board can answer in time at every rate.
    uint16_t window_ms;
    // One character on the line, rounded up.
    uint32_t character_us;
    // How long an answer that has begun may go on in all: a second, or a
    // hundred characters where the line is slower, so that a board that
    // talks without end is still reported.
    uint32_t limit_us;
};

HandshakeTimes handshake_times(uint16_t line_byte);

// Sends a carriage return and hears the board's answer out, printing it:
// nothing within the window reports the board as not responding; else the
// answer goes on while its bytes keep coming, until the mode's prompt ('*',
// or '>' in ASCII mode), a silence of the window (with the line's
// allowance, answer_allowance_ms), or the limit. What follows the prompt
// stays in the ring. Returns 1 when the prompt came, 0 when it did not.
uint8_t board_ready(const HandshakeTimes& times);

#endif
