// The character frame as an 8250's registers hold it: the divisor latch and
// the line control register, and what one character costs on the wire at
// that divisor. (The board at the far end has its own settings in plain
// numbers, board::LineFormat; both reckon the time with character_time.h.)
#ifndef KIVRO_PLATFORM_HOST_PC_UART_FRAME_H
#define KIVRO_PLATFORM_HOST_PC_UART_FRAME_H

#include <stdint.h>

namespace host {

// The UART's input clock over 16: the rate a divisor of 1 gives.
const uint32_t kUartBaseRate = 115200;

struct UartFrame {
    uint16_t divisor = 12;  // 0 divides by 65536, as on the part
    uint8_t lcr = 0x03;     // only bits 0-5 matter to the frame
};

bool operator==(const UartFrame& a, const UartFrame& b);
inline bool operator!=(const UartFrame& a, const UartFrame& b) { return !(a == b); }

// The bits of a received or sent character that the word length keeps.
uint8_t frame_data_mask(const UartFrame& frame);
// Start, data, parity and stop bits at 115200 / divisor, rounded to the
// nearest nanosecond.
uint64_t frame_character_time_ns(const UartFrame& frame);
// One bit at 115200 / divisor.
uint64_t frame_bit_time_ns(const UartFrame& frame);

// The frame as a serial line's settings: what every host line (a tty, a
// COM port, a terminal server's port) maps to its own terms, so that the
// registers are read in this one place.
enum class FrameParity : uint8_t { none, odd, even, mark, space };
struct FrameSettings {
    uint32_t rate;           // 115200 / divisor to the nearest baud: each BIOS rate itself
    uint8_t data_bits;       // 5 to 8
    FrameParity parity;
    uint8_t stop_half_bits;  // 2, or with LCR bit 2 set 4 (3 for 5-bit words)
};
FrameSettings frame_settings(const UartFrame& frame);

}  // namespace host

#endif
