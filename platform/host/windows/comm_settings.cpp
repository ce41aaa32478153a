/*
 * Puts a UART frame into a DCB and words a DCB as text. Fields that comm_apply_frame() does not
 * assign keep the caller's values, so it can start from a port's saved state. Neither function
 * touches a device: the caller passes the DCB to SetCommState.
 */
#include "platform/host/windows/comm_settings.h"

namespace host {

namespace {

BYTE parity_of(FrameParity parity) {
    // Indexed by FrameParity's value, so the order here must follow that enum.
    static const BYTE kCodes[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    return kCodes[static_cast<int>(parity)];
}

// Counted in half bits: 2 is one stop bit, 3 is 1.5, and anything else becomes two.
BYTE stop_bits_of(uint8_t half_bits) {
    return half_bits == 2 ? ONESTOPBIT : half_bits == 3 ? ONE5STOPBITS : TWOSTOPBITS;
}

}  // namespace

void comm_apply_frame(DCB& dcb, const UartFrame& frame, bool dtr, bool rts) {
    FrameSettings f = frame_settings(frame);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = f.rate;  // a COM port takes any rate
    dcb.ByteSize = f.data_bits;
    dcb.Parity = parity_of(f.parity);
    dcb.StopBits = stop_bits_of(f.stop_half_bits);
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
    // Both tables are in the order of the DCB's codes: Parity 2 is even, StopBits 1 is 1.5.
    static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    static const char* const kStops[] = {", 1 stop bit", ", 1.5 stop bits", ", 2 stop bits"};
    std::string text = std::to_string(dcb.ByteSize) + " data bits, ";
    text += dcb.Parity <= SPACEPARITY ? kParity[dcb.Parity] : "unknown parity";
    text += dcb.StopBits <= TWOSTOPBITS ? kStops[dcb.StopBits] : "";
    return text + " at " + std::to_string(dcb.BaudRate) + " baud";
}

}  // namespace host
