#include "support/waiting_connects.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "support/board_process.h"

namespace testing_support {

namespace {

const char kSynSent[] = "02";

// The rows of one of the kernel's tables (/proc/net/tcp, tcp6) whose far
// end is `port_field` (":PORT" in hex) and whose state is SYN_SENT.
int waiting_in(const std::string& table, const std::string& port_field) {
    int count = 0;
    for (const std::string& line : lines_of(read_file(table))) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && state == kSynSent &&
            remote.size() > port_field.size() &&
            remote.compare(remote.size() - port_field.size(), port_field.size(), port_field) == 0)
            ++count;
    }
    return count;
}

}  // namespace

int waiting_connects(uint16_t port) {
    char port_field[8];
    std::snprintf(port_field, sizeof port_field, ":%04X", port);
    return waiting_in("/proc/net/tcp", port_field) + waiting_in("/proc/net/tcp6", port_field);
}

}  // namespace testing_support
