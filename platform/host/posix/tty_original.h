// What a tty device was like before the program took it, and putting it
// back: its termios, and the driver's low-latency flag, which the program
// raises for as long as it has the device (an adapter that holds what it
// receives for its latency timer then passes it on at once).
//
// Putting back makes only system calls that are safe in a child forked
// from a threaded process, so the guardian (tty_guardian.h) does it the
// same way.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_ORIGINAL_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_ORIGINAL_H

#include <termios.h>

namespace host {

struct TtyOriginal {
    termios settings = {};
    bool serial_flags = false;  // the driver has serial flags (TIOCGSERIAL works)
    bool low_latency = false;   // and ASYNC_LOW_LATENCY was among them
};

// False when the termios cannot be read.
bool tty_read_original(int fd, TtyOriginal& original);

// Asks the driver for low latency. A driver that has no such flag or does
// not let this user set it (ENOTTY, EINVAL, EPERM) is used as it is.
void tty_ask_low_latency(int fd, const TtyOriginal& original);

// The termios and the low-latency flag as they were, and the exclusive flag
// off.
void tty_put_back(int fd, const TtyOriginal& original);

}  // namespace host

#endif
