// Asking the board whether it is listening.
#ifndef KIVRO_SERIAL_BOARD_HANDSHAKE_H
#define KIVRO_SERIAL_BOARD_HANDSHAKE_H

#include <stdint.h>

// Sends a carriage return and looks for the mode's prompt ('*', or '>' in
// ASCII mode) among the bytes in the ring after `wait_ms`, printing them.
// Returns 1 when the prompt came, 0 when it did not.
uint8_t board_ready(uint16_t wait_ms);

// The wait to give board_ready: 10 ms, or six character times of the line
// that `line_byte` sets up when that is longer, so that a board's answer can
// be back in time at every rate.
uint16_t handshake_wait_ms(uint16_t line_byte);

#endif
