// Termios for a serial line, for every program here that sets one up
// (kivro, kivro-board, the tests and the benchmark): raw mode, no flow
// control, a standard rate and a frame; and what a device took, read back.
#ifndef KIVRO_PLATFORM_HOST_BASE_TTY_SETTINGS_H
#define KIVRO_PLATFORM_HOST_BASE_TTY_SETTINGS_H

#include <stdint.h>
#include <termios.h>

#include <string>

namespace host {

struct TtySettings {
    speed_t speed = B9600;  // B50 ... B115200
    uint32_t baud = 9600;   // the same as a number; 0 for a speed not in the table
    tcflag_t size = CS8;    // CS5 ... CS8
    bool two_stop = false;  // CSTOPB (1.5 stop bits with 5-bit words)
    bool parity = false;    // PARENB
    bool odd = false;       // PARODD: odd, or mark with stick parity
    bool stick = false;     // CMSPAR
};

// The standard rate nearest `baud`, by ratio (115200 / 1047 is 110).
uint32_t tty_nearest_rate(double baud);

// A frame at a standard rate: 5 to 8 data bits, parity 'N' (none), 'O',
// 'E', 'M' (mark) or 'S' (space), 1 or 2 stop bits. False when no termios
// speed names the rate.
bool tty_settings(uint32_t baud, int data_bits, char parity, int stop_bits, TtySettings& settings);

// The same frame with 8 data bits and no parity: what a pty can carry.
TtySettings tty_settings_without_parity(const TtySettings& settings);

// Raw mode with `settings` on top of `t`, leaving what it does not need
// (such as HUPCL) as it was.
void tty_make_raw(termios& t, const TtySettings& settings);

// Whether `t` holds every part of `settings`.
bool tty_took(const termios& t, const TtySettings& settings);

// Raw mode with `settings` on top of `base`, set on `fd` and read back:
// false unless the device took every part of it (a pty may drop parity
// without saying so).
bool tty_apply(int fd, const termios& base, const TtySettings& settings);

// tty_apply() on top of what `fd` is set to now.
bool tty_set_raw(int fd, const TtySettings& settings);

// The rate and frame `fd` is set to; false when they cannot be read.
bool tty_read_settings(int fd, TtySettings& settings);

// "7 data bits, even parity, 2 stop bits at 300 baud"
std::string tty_describe(const TtySettings& settings);

}  // namespace host

#endif
