// Serial line settings through termios: every raw setup and every reading
// of a line's rate and frame goes through here.
#ifndef KIVRO_BOARD_TOOL_LINE_SETTINGS_H
#define KIVRO_BOARD_TOOL_LINE_SETTINGS_H

#include <cstdint>
#include <string>

#include "board/board_types.h"

namespace board_tool {

bool is_standard_rate(uint32_t baud);

// Raw bytes in both directions, no echo, no flow control, the modem lines
// ignored, at the given rate and frame. False when the driver refuses it.
bool set_raw_line(int fd, const board::Frame& frame, bool parity_odd);

// The rate and frame the line is set to now; false when they cannot be read.
bool read_line_frame(int fd, board::Frame& frame);

// "9600 baud 8N1", for messages.
std::string describe_frame(const board::Frame& frame, bool parity_odd);

}  // namespace board_tool

#endif
