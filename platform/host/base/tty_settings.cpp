/*
 * Translates between plain line settings and the termios flags of a serial device. tty_settings
 * builds the record, tty_set_raw and tty_apply put it on an open descriptor in raw mode, and
 * tty_read_settings goes the other way. frame_flags supplies the flags both for setting the line
 * and for checking it afterwards, so the two agree.
 */
#include "platform/host/base/tty_settings.h"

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

const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};

// Must hold every bit frame_flags can set: tty_make_raw clears by this mask and tty_took compares
// through it. A bit left out would survive from the old settings, and the comparison would fail
// whenever it was asked for.
const tcflag_t kFrameFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

tcflag_t frame_flags(const TtySettings& s) {
    tcflag_t flags = s.size;
    if (s.two_stop) flags |= CSTOPB;
    if (s.parity) flags |= PARENB;
    if (s.parity && s.odd) flags |= PARODD;
    if (s.parity && s.stick) flags |= CMSPAR;
    return flags;
}

int data_bits_of(tcflag_t size) {
    for (int i = 0; i < 4; ++i)
        if (kSizes[i] == size) return 5 + i;
    return 8;
}

}  // namespace

uint32_t tty_nearest_rate(double baud) {
    uint32_t best = kRates[0].baud;
    double best_error = 1e30;
    for (const Rate& r : kRates) {
        // The error is a ratio of at least 1, not a difference: 1500 lies 300 from both 1200 and
        // 1800, but 1.2 against 1.25 picks 1800.
        double error = r.baud > baud ? r.baud / baud : baud / r.baud;
        if (error < best_error) {
            best_error = error;
            best = r.baud;
        }
    }
    return best;
}

bool tty_settings(uint32_t baud, int data_bits, char parity, int stop_bits, TtySettings& settings) {
    const Rate* rate = nullptr;
    for (const Rate& r : kRates)
        if (r.baud == baud) rate = &r;
    if (rate == nullptr || data_bits < 5 || data_bits > 8) return false;
    TtySettings s;
    s.speed = rate->speed;
    s.baud = rate->baud;
    s.size = kSizes[data_bits - 5];
    s.two_stop = stop_bits == 2;
    s.parity = parity != 'N';
    // Mark is stick with odd, space is stick without it; a letter other than N, O, M or S comes
    // out as even.
    s.odd = parity == 'O' || parity == 'M';
    s.stick = parity == 'M' || parity == 'S';
    settings = s;
    return true;
}

// Seven data bits with parity become eight without, a frame of the same length, so the parity bit
// arrives as the top data bit.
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
    // A blocking read waits for at least one byte, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, settings.speed);
    cfsetospeed(&t, settings.speed);
}

bool tty_took(const termios& t, const TtySettings& settings) {
    return (t.c_cflag & kFrameFlags) == frame_flags(settings) && cfgetospeed(&t) == settings.speed &&
           cfgetispeed(&t) == settings.speed;
}

bool tty_apply(int fd, const termios& base, const TtySettings& settings) {
    termios t = base;
    tty_make_raw(t, settings);
    termios now;
    // tcsetattr reports success if it could make any of the changes, so the settings are read back
    // and compared. A false result can therefore leave the line already altered.
    return tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &now) == 0 && tty_took(now, settings);
}

bool tty_set_raw(int fd, const TtySettings& settings) {
    termios now;
    return tcgetattr(fd, &now) == 0 && tty_apply(fd, now, settings);
}

bool tty_read_settings(int fd, TtySettings& settings) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    TtySettings s;
    s.speed = cfgetospeed(&t);
    // Stays 0 when the device's speed is not in kRates.
    s.baud = 0;
    for (const Rate& r : kRates)
        if (r.speed == s.speed) s.baud = r.baud;
    s.size = t.c_cflag & CSIZE;
    s.two_stop = (t.c_cflag & CSTOPB) != 0;
    s.parity = (t.c_cflag & PARENB) != 0;
    s.odd = s.parity && (t.c_cflag & PARODD) != 0;
    s.stick = s.parity && (t.c_cflag & CMSPAR) != 0;
    settings = s;
    return true;
}

std::string tty_describe(const TtySettings& settings) {
    static const char* const kParity[2][2] = {{"even", "odd"}, {"space", "mark"}};
    std::string text = std::to_string(data_bits_of(settings.size)) + " data bits, ";
    text += settings.parity ? std::string(kParity[settings.stick][settings.odd]) + " parity" : "no parity";
    text += settings.two_stop ? ", 2 stop bits" : ", 1 stop bit";
    return text + " at " + std::to_string(settings.baud) + " baud";
}

}  // namespace host
