/*
 * Turns a UART frame into termios flags and a standard rate, and checks and describes the result.
 * A frame first becomes a TtySettings, which can be reduced to 8 data bits without parity;
 * tty_make_raw lays it over an existing termios, and tty_took compares a termios with it. Both use
 * frame_flags and the same mask, so what is set and what is checked stay in step.
 */
#include "platform/host/posix/tty_settings.h"

namespace host {

namespace {

struct Rate {
    uint32_t baud;
    speed_t speed;
};

const Rate kRates[] = {{50, B50},     {75, B75},       {110, B110},     {134, B134},   {150, B150},
                       {200, B200},   {300, B300},     {600, B600},     {1200, B1200}, {1800, B1800},
                       {2400, B2400}, {4800, B4800},   {9600, B9600},   {19200, B19200},
                       {38400, B38400}, {57600, B57600}, {115200, B115200}};

// Nearest by ratio: 115200 / 1047 is the BIOS's 110 baud.
Rate nearest_rate(uint32_t divisor) {
    Rate best = kRates[0];
    double wanted = static_cast<double>(kUartBaseRate) / divisor;
    double best_error = 1e30;
    for (const Rate& r : kRates) {
        double error = r.baud > wanted ? r.baud / wanted : wanted / r.baud;
        // Divisor 5 wants 23040 baud: 19200 is off by a factor of 1.2 and 38400 by about 1.67, so
        // 19200 wins. On a tie the earlier, lower rate stays.
        if (error < best_error) {
            best_error = error;
            best = r;
        }
    }
    return best;
}

const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};

const tcflag_t kFrameFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

tcflag_t frame_flags(const TtySettings& s) {
    tcflag_t flags = s.size;
    if (s.two_stop) flags |= CSTOPB;
    if (s.parity) flags |= PARENB;
    if (s.parity && s.odd) flags |= PARODD;
    if (s.parity && s.stick) flags |= CMSPAR;
    return flags;
}

}  // namespace

TtySettings tty_settings_for(const UartFrame& frame) {
    Rate rate = nearest_rate(frame_divisor(frame));
    TtySettings s;
    s.speed = rate.speed;
    s.baud = rate.baud;
    // Lengths 5 to 8 give indexes 0 to 3; any other would read outside the table.
    s.size = kSizes[frame_data_bits(frame) - 5];
    s.two_stop = (frame.lcr & 0x04) != 0;
    s.parity = frame_parity(frame);
    // LCR bit 4 chooses even parity; with stick parity (bit 5) it sends a
    // constant 0 (space), without it a constant 1 (mark).
    s.odd = s.parity && (frame.lcr & 0x10) == 0;
    s.stick = s.parity && (frame.lcr & 0x20) != 0;
    return s;
}

TtySettings tty_settings_without_parity(const TtySettings& settings) {
    TtySettings s = settings;
    s.size = CS8;
    s.parity = s.odd = s.stick = false;
    return s;
}

void tty_make_raw(termios& t, const TtySettings& settings) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(kFrameFlags | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | frame_flags(settings);
    // A blocking read waits for one byte, then returns what is there without a timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, settings.speed);
    cfsetospeed(&t, settings.speed);
}

// tcsetattr reports success when only some of the changes were made, so `t` must be read back from
// the device for this to tell whether the whole frame was taken.
bool tty_took(const termios& t, const TtySettings& settings) {
    return (t.c_cflag & kFrameFlags) == frame_flags(settings) && cfgetospeed(&t) == settings.speed &&
           cfgetispeed(&t) == settings.speed;
}

std::string tty_describe(const TtySettings& settings) {
    // Indexed by stick, then odd.
    static const char* const kParity[2][2] = {{"even", "odd"}, {"space", "mark"}};
    int bits = settings.size == CS5 ? 5 : settings.size == CS6 ? 6 : settings.size == CS7 ? 7 : 8;
    std::string text = std::to_string(bits) + " data bits, ";
    text += settings.parity ? std::string(kParity[settings.stick][settings.odd]) + " parity" : "no parity";
    text += settings.two_stop ? ", 2 stop bits" : ", 1 stop bit";
    return text + " at " + std::to_string(settings.baud) + " baud";
}

}  // namespace host
