#include "board/tool/line_settings.h"

#include <termios.h>

namespace board_tool {

namespace {

struct Rate {
    uint32_t baud;
    speed_t speed;
};

const Rate kRates[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},   {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400}, {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

bool speed_of(uint32_t baud, speed_t& speed) {
    for (const Rate& r : kRates) {
        if (r.baud != baud) continue;
        speed = r.speed;
        return true;
    }
    return false;
}

tcflag_t size_bits(uint8_t data_bits) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

}  // namespace

bool is_standard_rate(uint32_t baud) {
    speed_t speed;
    return speed_of(baud, speed);
}

bool set_raw_line(int fd, const board::Frame& frame, bool parity_odd) {
    speed_t speed;
    if (!speed_of(frame.baud, speed)) return false;
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | size_bits(frame.data_bits);
    if (frame.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (frame.parity_bits != 0) t.c_cflag |= PARENB | (parity_odd ? PARODD : 0);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool read_line_frame(int fd, board::Frame& frame) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    speed_t speed = cfgetospeed(&t);
    frame.baud = 0;
    for (const Rate& r : kRates)
        if (r.speed == speed) frame.baud = r.baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: frame.data_bits = 5; break;
    case CS6: frame.data_bits = 6; break;
    case CS7: frame.data_bits = 7; break;
    default: frame.data_bits = 8; break;
    }
    frame.parity_bits = (t.c_cflag & PARENB) ? 1 : 0;
    frame.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

std::string describe_frame(const board::Frame& frame, bool parity_odd) {
    char parity = frame.parity_bits == 0 ? 'N' : (parity_odd ? 'O' : 'E');
    return std::to_string(frame.baud) + " baud " + std::to_string(frame.data_bits) + parity +
           std::to_string(frame.stop_bits);
}

}  // namespace board_tool
