/*
 * Translates between the board's LineFormat and the termios settings of the host layer, in both
 * directions. Setting a line and checking a rate both go through host::tty_settings, so a rate
 * passes the check only if that function takes it with 8N1. Odd or even travels beside the frame,
 * which holds just the number of parity bits.
 */
#include "board/tool/line_settings.h"

#include "platform/host/base/tty_settings.h"

namespace board_tool {

namespace {

bool settings_for(const board::LineFormat& frame, bool parity_odd, host::TtySettings& settings) {
    char parity = frame.parity_bits == 0 ? 'N' : parity_odd ? 'O' : 'E';
    return host::tty_settings(frame.baud, frame.data_bits, parity, frame.stop_bits, settings);
}

}  // namespace

bool is_standard_rate(uint32_t baud) {
    host::TtySettings settings;
    return host::tty_settings(baud, 8, 'N', 1, settings);
}

bool set_raw_line(int fd, const board::LineFormat& frame, bool parity_odd, bool plain_if_refused) {
    host::TtySettings settings;
    if (!settings_for(frame, parity_odd, settings)) return false;
    if (host::tty_set_raw(fd, settings)) return true;
    // A frame that settings_for refuses has already returned; this second try is for a descriptor
    // that would not take the settings.
    return plain_if_refused && host::tty_set_raw(fd, host::tty_settings_without_parity(settings));
}

bool read_line_frame(int fd, board::LineFormat& frame) {
    host::TtySettings settings;
    if (!host::tty_read_settings(fd, settings)) return false;
    frame.baud = settings.baud;
    // CS5 to CS7 are termios flag values, not bit counts; whatever else is found counts as 8.
    frame.data_bits = settings.size == CS5 ? 5 : settings.size == CS6 ? 6 : settings.size == CS7 ? 7 : 8;
    frame.parity_bits = settings.parity ? 1 : 0;
    frame.stop_bits = settings.two_stop ? 2 : 1;
    return true;
}

std::string describe_frame(const board::LineFormat& frame, bool parity_odd) {
    char parity = frame.parity_bits == 0 ? 'N' : (parity_odd ? 'O' : 'E');
    return std::to_string(frame.baud) + " baud " + std::to_string(frame.data_bits) + parity +
           std::to_string(frame.stop_bits);
}

}  // namespace board_tool
