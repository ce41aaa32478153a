/*
 * Finds leftovers of a run by scanning /proc and by comparing terminal settings. The two process
 * lists filter the same walk over /proc, taken anew at each call, so they show processes as they
 * were met and not at one instant. The terminal half works in pairs: settings read before and
 * after go to tty_settings_difference(), whose text is empty when nothing changed.
 */
#include "tests/soak/process_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace soak {

namespace {

struct ProcStat {
    pid_t pid;
    pid_t parent;
    pid_t group;
};

// The fields after the command name, which may itself hold spaces and ')'.
// Read with plain read(): a process may end while we look, and then the
// read fails (ESRCH), which a stream would throw for.
bool read_stat(pid_t pid, ProcStat& stat) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) return false;
    std::string text(buffer, size_t(n));
    // The last ')' ends the command name even if the name has one itself: "42 (a) b) S 1 42"
    // leaves " S 1 42", parent 1 and group 42.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    char state = 0;
    int parent = 0;
    int group = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) return false;
    stat = {pid, parent, group};
    return true;
}

std::vector<ProcStat> all_processes() {
    std::vector<ProcStat> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        ProcStat stat;
        // Names such as "self" stop strtol before their end and are passed over, as is a process
        // that ended since readdir gave its name.
        if (*end == '\0' && pid > 0 && read_stat(pid_t(pid), stat)) found.push_back(stat);
    }
    closedir(proc);
    return found;
}

std::string flags_difference(const char* name, tcflag_t before, tcflag_t after) {
    if (before == after) return "";
    char text[96];
    // The leading space lets the pieces be strung together; %#o shows octal, so an iflag going
    // from 0 to 4 reads " iflag 0 -> 04".
    std::snprintf(text, sizeof text, " %s %#o -> %#o", name, unsigned(before), unsigned(after));
    return text;
}

}  // namespace

std::vector<pid_t> processes_in_group(pid_t group) {
    std::vector<pid_t> found;
    for (const ProcStat& p : all_processes())
        if (p.group == group) found.push_back(p.pid);
    return found;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const ProcStat& p : all_processes())
        if (p.parent == parent) found.push_back(p.pid);
    return found;
}

int open_descriptor_count() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    // With descriptors 0, 1 and 2 open, the listing has four names, the fourth being opendir's
    // own, and the result is 3.
    return count - 1;  // the directory's own descriptor
}

TtySettings read_tty_settings(int fd) {
    TtySettings s;
    s.read = tcgetattr(fd, &s.settings) == 0;
    return s;
}

bool set_unusual_tty_settings(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    t.c_cflag |= CSTOPB;
    t.c_iflag |= IGNPAR;
    t.c_cc[VMIN] = 3;
    t.c_cc[VTIME] = 7;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool tty_exclusive(int fd) {
    int exclusive = 0;
    // A failed ioctl gives false as well, the same as a terminal that is not exclusive.
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

std::string tty_settings_difference(const TtySettings& before, const TtySettings& after) {
    // Two failed reads count as equal; a failure on one side alone is a difference.
    if (!before.read || !after.read) return before.read == after.read ? "" : " settings unreadable";
    const termios& a = before.settings;
    const termios& b = after.settings;
    std::string diff = flags_difference("iflag", a.c_iflag, b.c_iflag) +
                       flags_difference("oflag", a.c_oflag, b.c_oflag) +
                       flags_difference("cflag", a.c_cflag, b.c_cflag) +
                       flags_difference("lflag", a.c_lflag, b.c_lflag);
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) diff += " speed";
    if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) diff += " control characters";
    return diff;
}

}  // namespace soak
