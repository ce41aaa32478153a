// From the BIOS parameter byte, through the divisor and LCR it programs, to
// the termios settings a host serial device gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_serial_params.h"
#include "platform/host/posix/uart_tty_settings.h"

namespace {

// Checks the chain from a BIOS line byte to host terminal settings in two ways: as termios fields
// and as words for messages. from_line_byte builds the UART frame, tty_settings_for turns it into
// settings, and tty_make_raw applies those to a termios. Frames the BIOS byte cannot express, such
// as stick parity or 115200 baud, are given directly as divisor and LCR.
struct MappingCase {
    host::UartFrame frame;
    speed_t speed;
    tcflag_t frame_flags;  // CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
};

// The top three bits choose the rate and the low five are already laid out as in LCR. 0x9E splits
// into rate 4, which is 1200 baud, and LCR 0x1E: 7 data bits, even parity, 2 stop bits.
host::UartFrame from_line_byte(uint8_t line_byte) {
    host::UartFrame f;
    f.divisor = bios_rate_divisor(line_byte);
    f.lcr = static_cast<uint8_t>(line_byte & 0x1F);
    return f;
}

TEST(TtySettings, MapsEveryRateAndFrameToRawTermios) {
    const tcflag_t kFrameFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    const std::vector<MappingCase> cases = {
        {from_line_byte(0xE3), B9600, CS8},
        {from_line_byte(0xE2), B9600, CS7},
        {from_line_byte(0xE7), B9600, CS8 | CSTOPB},
        {from_line_byte(0xEB), B9600, CS8 | PARENB | PARODD},
        {from_line_byte(0xFB), B9600, CS8 | PARENB},
        {from_line_byte(0x9E), B1200, CS7 | CSTOPB | PARENB},
        {from_line_byte(0x0E), B110, CS7 | CSTOPB | PARENB | PARODD},
        {from_line_byte(0x23), B150, CS8},
        {from_line_byte(0x43), B300, CS8},
        {from_line_byte(0x63), B600, CS8},
        {from_line_byte(0xA3), B2400, CS8},
        {from_line_byte(0xC3), B4800, CS8},
        {{12, 0x2B}, B9600, CS8 | PARENB | PARODD | CMSPAR},  // stick parity: mark
        {{12, 0x3B}, B9600, CS8 | PARENB | CMSPAR},           // stick parity: space
        {{1, 0x03}, B115200, CS8},
        {{12, 0x83}, B9600, CS8},  // the latch bit is no part of the frame
    };
    for (const MappingCase& c : cases) {
        termios t = {};
        // Starts from settings that are wrong on purpose. With an all-zero termios, a flag that
        // tty_make_raw failed to clear would go unnoticed; PARENB and CS5 do the same for the
        // frame bits.
        t.c_iflag = IXON | IXOFF | ICRNL | ISTRIP | INPCK;
        t.c_oflag = OPOST;
        t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        t.c_cflag = CRTSCTS | HUPCL | PARENB | CS5;
        host::tty_make_raw(t, host::tty_settings_for(c.frame));
        std::string what = "divisor " + std::to_string(c.frame.divisor) + " lcr " + std::to_string(c.frame.lcr);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << what;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << what;
        EXPECT_EQ(t.c_cflag & kFrameFlags, c.frame_flags) << what;
        // CRTSCTS is in the mask but not in the expected value, so it must be cleared. CREAD and
        // CLOCAL were not set above and must be added, while HUPCL has to remain.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CRTSCTS | HUPCL), CREAD | CLOCAL | HUPCL) << what;
        EXPECT_EQ(t.c_iflag, 0u) << what;  // no flow control, no translation, no parity check
        EXPECT_EQ(t.c_oflag, 0u) << what;
        EXPECT_EQ(t.c_lflag, 0u) << what;
        EXPECT_EQ(t.c_cc[VMIN], 1) << what;
        EXPECT_EQ(t.c_cc[VTIME], 0) << what;
        // Feeds the finished termios back, so tty_took has to accept settings that were applied in
        // full.
        EXPECT_TRUE(host::tty_took(t, host::tty_settings_for(c.frame))) << what;
    }
}

// The two frames differ in data bits, parity, stop bits and rate, so no part of the text can be a
// constant.
TEST(TtySettings, DescribesTheFrameForMessages) {
    EXPECT_EQ(host::tty_describe(host::tty_settings_for(from_line_byte(0x9E))),
              "7 data bits, even parity, 2 stop bits at 1200 baud");
    EXPECT_EQ(host::tty_describe(host::tty_settings_for(from_line_byte(0xE3))),
              "8 data bits, no parity, 1 stop bit at 9600 baud");
}

}  // namespace
