// The board's frame as a tty's settings: kivro-board's side of the termios
// setup that it shares with kivro.
#ifndef KIVRO_BOARD_TOOL_LINE_SETTINGS_H
#define KIVRO_BOARD_TOOL_LINE_SETTINGS_H

#include <cstdint>
#include <string>

#include "board/board_types.h"

namespace board_tool {

bool is_standard_rate(uint32_t baud);

// Raw bytes in both directions, no echo, no flow control, the modem lines
// ignored, at the given rate and frame. False when the driver refuses it.
// With `plain_if_refused` (a pty), 8 data bits without parity where the
// frame is refused.
bool set_raw_line(int fd, const board::LineFormat& frame, bool parity_odd, bool plain_if_refused = false);

// The rate and frame the line is set to now; false when they cannot be read.
bool read_line_frame(int fd, board::LineFormat& frame);

// "9600 baud 8N1", for messages.
std::string describe_frame(const board::LineFormat& frame, bool parity_odd);

}  // namespace board_tool

#endif
