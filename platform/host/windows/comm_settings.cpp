#include "platform/host/windows/comm_settings.h"

namespace host {

namespace {

// A COM port takes any rate: the one the divisor gives, to the nearest
// whole baud (115200 / 1047 is the BIOS's 110).
DWORD rate_of(const UartFrame& frame) {
    uint32_t divisor = frame_divisor(frame);
    return (kUartBaseRate + divisor / 2) / divisor;
}

// LCR bit 4 chooses even parity; with stick parity (bit 5) it sends a
// constant 0 (space), without it a constant 1 (mark).
BYTE parity_of(const UartFrame& frame) {
    if (!frame_parity(frame)) return NOPARITY;
    bool even_bit = (frame.lcr & 0x10) != 0;
    if (frame.lcr & 0x20) return even_bit ? SPACEPARITY : MARKPARITY;
    return even_bit ? EVENPARITY : ODDPARITY;
}

BYTE stop_bits_of(const UartFrame& frame) {
    uint8_t halves = frame_stop_half_bits(frame);
    return halves == 2 ? ONESTOPBIT : halves == 3 ? ONE5STOPBITS : TWOSTOPBITS;
}

}  // namespace

void comm_apply_frame(DCB& dcb, const UartFrame& frame, bool dtr, bool rts) {
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = rate_of(frame);
    dcb.ByteSize = frame_data_bits(frame);
    dcb.Parity = parity_of(frame);
    dcb.StopBits = stop_bits_of(frame);
    dcb.fBinary = TRUE;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
}

std::string comm_describe(const DCB& dcb) {
    static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    static const char* const kStops[] = {", 1 stop bit", ", 1.5 stop bits", ", 2 stop bits"};
    std::string text = std::to_string(dcb.ByteSize) + " data bits, ";
    text += dcb.Parity <= SPACEPARITY ? kParity[dcb.Parity] : "unknown parity";
    text += dcb.StopBits <= TWOSTOPBITS ? kStops[dcb.StopBits] : "";
    return text + " at " + std::to_string(dcb.BaudRate) + " baud";
}

}  // namespace host
