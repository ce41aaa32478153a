// The one place where a UART frame becomes termios settings: raw mode, no
// flow control, and the rate, word length, stop bits and parity that the
// divisor latch and LCR say.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_SETTINGS_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_SETTINGS_H

#include <termios.h>

#include <string>

#include "platform/host/pc/uart_frame.h"

namespace host {

struct TtySettings {
    speed_t speed;     // B110 ... B115200
    uint32_t baud;     // the same as a number
    tcflag_t size;     // CS5 ... CS8
    bool two_stop;     // CSTOPB (1.5 stop bits with 5-bit words)
    bool parity;       // PARENB
    bool odd;          // PARODD: odd, or mark with stick parity
    bool stick;        // CMSPAR
};

// The standard rate nearest 115200 / divisor.
TtySettings tty_settings_for(const UartFrame& frame);

// The same frame with 8 data bits and no parity: what a pty can carry.
TtySettings tty_settings_without_parity(const TtySettings& settings);

// Raw mode with `settings` on top of `t`, leaving what it does not need
// (such as HUPCL) as it was.
void tty_make_raw(termios& t, const TtySettings& settings);

// Whether the device took every part of `settings`.
bool tty_took(const termios& t, const TtySettings& settings);

// "7 data bits, even parity, 2 stop bits at 300 baud"
std::string tty_describe(const TtySettings& settings);

}  // namespace host

#endif
