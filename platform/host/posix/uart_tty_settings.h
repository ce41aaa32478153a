// The tty settings that carry a UART's frame: the standard rate nearest
// the UART's, and its word length, stop bits and parity.
#ifndef KIVRO_PLATFORM_HOST_POSIX_UART_TTY_SETTINGS_H
#define KIVRO_PLATFORM_HOST_POSIX_UART_TTY_SETTINGS_H

#include "platform/host/base/tty_settings.h"
#include "platform/host/pc/uart_frame.h"

namespace host {

TtySettings tty_settings_for(const UartFrame& frame);

}  // namespace host

#endif
