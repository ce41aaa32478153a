#include "platform/host/posix/uart_tty_settings.h"

namespace host {

// LCR bit 4 chooses even parity; with stick parity (bit 5) it sends a
// constant 0 (space), without it a constant 1 (mark).
TtySettings tty_settings_for(const UartFrame& frame) {
    bool even = (frame.lcr & 0x10) != 0;
    bool stick = (frame.lcr & 0x20) != 0;
    char parity = !frame_parity(frame) ? 'N' : stick ? (even ? 'S' : 'M') : (even ? 'E' : 'O');
    uint32_t baud = tty_nearest_rate(static_cast<double>(kUartBaseRate) / frame_divisor(frame));
    TtySettings s;
    tty_settings(baud, frame_data_bits(frame), parity, (frame.lcr & 0x04) != 0 ? 2 : 1, s);
    return s;
}

}  // namespace host
