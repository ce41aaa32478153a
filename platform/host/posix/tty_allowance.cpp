#include "platform/host/posix/tty_allowance.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/host/runtime/latency_allowance.h"

namespace host {

namespace {

// The timer in milliseconds, or 0 when the file is not there or says
// something else than a timer.
unsigned long latency_timer_ms(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[16];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    unsigned long ms = strtoul(text, &end, 10);
    if (end == text || (*end != '\0' && *end != '\n') || ms > kLongestLatencyTimerMs) return 0;
    return ms;
}

}  // namespace

uint64_t tty_answer_allowance_ns(const std::string& path, const std::string& sysfs) {
    char device[PATH_MAX];
    if (realpath(path.c_str(), device) == nullptr) return kTtyAnswerAllowanceNs;
    std::string name = device;
    name = name.substr(name.rfind('/') + 1);
    return latency_timer_allowance_ns(latency_timer_ms(sysfs + "/class/tty/" + name + "/device/latency_timer"));
}

}  // namespace host
