/*
 * Records a tty's termios and low-latency flag, raises the flag for the time of use, and restores
 * both. tty_read_original has to fill the TtyOriginal first, as the other two calls act on what it
 * recorded.
 */
#include "platform/host/posix/tty_original.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace host {

namespace {

// Only the low-latency bit changes; the rest of the driver's settings go
// back as the driver reports them.
void set_low_latency(int fd, bool on) {
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    bool now = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    if (now == on) return;
    // The bit is known to differ from `on` here, so flipping it gives the wanted state.
    serial.flags ^= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

bool tty_read_original(int fd, TtyOriginal& original) {
    if (tcgetattr(fd, &original.settings) != 0) return false;
    serial_struct serial;
    original.serial_flags = ioctl(fd, TIOCGSERIAL, &serial) == 0;
    // `serial` is filled only if the ioctl worked; the && keeps its flags from being read
    // otherwise.
    original.low_latency = original.serial_flags && (serial.flags & ASYNC_LOW_LATENCY) != 0;
    return true;
}

void tty_ask_low_latency(int fd, const TtyOriginal& original) {
    if (original.serial_flags && !original.low_latency) set_low_latency(fd, true);
}

void tty_put_back(int fd, const TtyOriginal& original) {
    tcsetattr(fd, TCSANOW, &original.settings);
    if (original.serial_flags) set_low_latency(fd, original.low_latency);
    ioctl(fd, TIOCNXCL);
}

}  // namespace host
