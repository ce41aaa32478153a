// Where the build put the programs the DOS tests run.
#ifndef KIVRO_TESTS_DOS_DOS_PROGRAMS_H
#define KIVRO_TESTS_DOS_DOS_PROGRAMS_H

#include <string>

namespace dos_testing {

struct DosPrograms {
    std::string kivro = KIVRO_COM;          // standard pacing
    std::string kivro_short = KIVROS_COM;   // short pacing
    std::string vector_check = VECCHK_COM;
    std::string break_in = BREAKIN_COM;
    std::string delay_check = DELAYCHK_COM;
    std::string wait_ms = WAITMS_COM;
    std::string timer_mode = TIMERMOD_COM;
    std::string fault_run = FAULTRUN_COM;
    std::string line_check = LINECHK_COM;
    std::string power_off = POWEROFF_COM;
    std::string screen_text = SCREEN_COM;
    std::string host_kivro = KIVRO_HOST;
    std::string host_kivro_short = KIVRO_HOST_SHORT;
    std::string board = KIVRO_BOARD;        // "" when the build has none
};

// Each line feed as a carriage return and a line feed, as DOS programs of
// ours write their text.
inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace dos_testing

#endif
