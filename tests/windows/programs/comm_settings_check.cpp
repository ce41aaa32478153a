// Run under Wine by the Windows tests: each UART frame's DCB, from the LCR
// bits as the 8250 defines them, and the device path of each way of naming
// a port. Prints each mismatch; the exit status is their number.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/host/windows/com_line.h"
#include "platform/host/windows/comm_settings.h"

namespace {

struct FrameCase {
    uint16_t divisor;
    uint8_t lcr;
    DWORD baud;
    BYTE bits, parity, stops;
};

// LCR: bits 0-1 word length - 5, bit 2 a second stop bit (1.5 with 5-bit
// words), bit 3 parity on, bit 4 even, bit 5 stick.
const FrameCase kFrames[] = {
    {12, 0x03, 9600, 8, NOPARITY, ONESTOPBIT},
    {48, 0x1E, 2400, 7, EVENPARITY, TWOSTOPBITS},
    {1047, 0x0A, 110, 7, ODDPARITY, ONESTOPBIT},
    {384, 0x2B, 300, 8, MARKPARITY, ONESTOPBIT},
    {96, 0x3B, 1200, 8, SPACEPARITY, ONESTOPBIT},
    {768, 0x04, 150, 5, NOPARITY, ONE5STOPBITS},
    {24, 0x07, 4800, 8, NOPARITY, TWOSTOPBITS},
};

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::printf("MISMATCH: %s\n", what.c_str());
    ++failures;
}

}  // namespace

int main() {
    for (const FrameCase& c : kFrames) {
        host::UartFrame frame;
        frame.divisor = c.divisor;
        frame.lcr = c.lcr;
        DCB dcb = {};
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = TRUE;  // as another program left them
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        host::comm_apply_frame(dcb, frame, false, true);
        std::string what = "LCR " + std::to_string(c.lcr) + " divisor " + std::to_string(c.divisor) + ": " +
                           host::comm_describe(dcb);
        expect(dcb.BaudRate == c.baud && dcb.ByteSize == c.bits && dcb.Parity == c.parity && dcb.StopBits == c.stops,
               what);
        expect(dcb.fParity == (c.parity != NOPARITY) && dcb.fBinary, what + ": parity check, binary");
        expect(!dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow && !dcb.fOutX && !dcb.fInX && !dcb.fDsrSensitivity,
               what + ": flow control");
        expect(dcb.fDtrControl == DTR_CONTROL_DISABLE && dcb.fRtsControl == RTS_CONTROL_ENABLE, what + ": DTR, RTS");
        expect(!dcb.fErrorChar && !dcb.fNull && !dcb.fAbortOnError, what + ": bytes as they come");
    }
    DCB dcb = {};
    host::UartFrame seven_even_two;
    seven_even_two.divisor = 48;
    seven_even_two.lcr = 0x1E;
    host::comm_apply_frame(dcb, seven_even_two, false, false);
    expect(host::comm_describe(dcb) == "7 data bits, even parity, 2 stop bits at 2400 baud", host::comm_describe(dcb));

    const char* const kPaths[][2] = {
        {"COM1", "\\\\.\\COM1"}, {"COM12", "\\\\.\\COM12"}, {"\\\\.\\COM3", "\\\\.\\COM3"}, {"CNCA0", "\\\\.\\CNCA0"}};
    for (const auto& p : kPaths) expect(host::com_device_path(p[0]) == p[1], std::string(p[0]) + " opens as " + p[1]);
    std::printf("%d mismatches\n", failures);
    return failures;
}
