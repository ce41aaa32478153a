// The one place where a UART frame becomes a COM port's DCB: binary, no
// flow control of any kind, no character replacement, and the rate, word
// length, parity and stop bits that the divisor latch and LCR say.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_COMM_SETTINGS_H
#define KIVRO_PLATFORM_HOST_WINDOWS_COMM_SETTINGS_H

#include <windows.h>

#include <string>

#include "platform/host/pc/uart_frame.h"

namespace host {

// `dcb` with the frame on top, DTR and RTS held as the UART's MCR drives
// them; what the frame does not concern stays as it was.
void comm_apply_frame(DCB& dcb, const UartFrame& frame, bool dtr, bool rts);

// "7 data bits, even parity, 2 stop bits at 300 baud"
std::string comm_describe(const DCB& dcb);

}  // namespace host

#endif
