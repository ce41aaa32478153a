// How much longer than on a PC's own UART an answer may take to reach the
// program over a tty device.
//
// At least 40 ms on any tty or pty: a USB adapter holds what it receives
// for its latency timer (16 ms by default on the most common kind), a pty
// often stands for a bridge to another line, and a busy host runs the far
// end late. Where an adapter's latency timer can be read (sysfs) and is
// longer, that timer plus 10 ms for the USB transfers and the board.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_ALLOWANCE_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_ALLOWANCE_H

#include <stdint.h>

#include <string>

#include "platform/host/pc/line_backend.h"

namespace host {

const uint64_t kTtyAnswerAllowanceNs = kSerialDeviceAllowanceNs;

// For the device at `path` (symbolic links followed to the tty's own name),
// with sysfs mounted at `sysfs`.
uint64_t tty_answer_allowance_ns(const std::string& path, const std::string& sysfs = "/sys");

}  // namespace host

#endif
