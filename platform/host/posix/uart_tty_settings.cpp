/*
 * Translates a UART frame for the shared tty settings; a stop length over two half bits, such as
 * 1.5 bits, becomes 2 stop bits.
 */
#include "platform/host/posix/uart_tty_settings.h"

namespace host {

TtySettings tty_settings_for(const UartFrame& frame) {
    static const char kParity[] = {'N', 'O', 'E', 'M', 'S'};  // in FrameParity's order
    FrameSettings f = frame_settings(frame);
    TtySettings s;
    tty_settings(tty_nearest_rate(f.rate), f.data_bits, kParity[static_cast<int>(f.parity)],
                 f.stop_half_bits > 2 ? 2 : 1, s);
    return s;
}

}  // namespace host
