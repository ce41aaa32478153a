// What a run may not leave behind: processes, file descriptors and changed
// terminal settings, read from /proc and from the terminals themselves.
#ifndef KIVRO_TESTS_SOAK_PROCESS_CHECKS_H
#define KIVRO_TESTS_SOAK_PROCESS_CHECKS_H

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace soak {

// Live processes (zombies included) in process group `group`.
std::vector<pid_t> processes_in_group(pid_t group);
// Live processes (zombies included) whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);
// How many file descriptors this process has open.
int open_descriptor_count();

struct TtySettings {
    bool read = false;  // false: tcgetattr failed (a hung-up line)
    struct termios settings = {};
};

TtySettings read_tty_settings(int fd);
// Settings unlike anything the program would choose, so that a program
// that does not put the line back shows.
bool set_unusual_tty_settings(int fd);
// Whether the terminal is in exclusive mode (TIOCEXCL).
bool tty_exclusive(int fd);
// Empty when the two are the same, else which parts differ.
std::string tty_settings_difference(const TtySettings& before, const TtySettings& after);

}  // namespace soak

#endif
