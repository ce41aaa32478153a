// How long a tty line lets an answer take beyond the PC's window: at least
// 40 ms, or an adapter's latency timer plus 10 ms, read from a sysfs tree
// made here for a device reached through symbolic links, as a user's
// /dev/serial/by-id name is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/host/posix/tty_allowance.h"
#include "support/board_process.h"

namespace {

const uint64_t kMs = 1000000;

struct AllowanceCase {
    const char* what;
    const char* timer;  // the latency_timer file's text, nullptr: no such file
    uint64_t allowance;
};

TEST(TtyAllowance, AtLeast40MsOrTheAdaptersLatencyTimerAnd10Ms) {
    const std::vector<AllowanceCase> cases = {
        {"no latency timer (a pty, a serial port)", nullptr, 40 * kMs},
        {"the common default of 16 ms", "16\n", 40 * kMs},
        {"a timer lowered to 1 ms", "1\n", 40 * kMs},
        {"a timer of 32 ms", "32\n", 42 * kMs},
        {"the longest timer", "255\n", 265 * kMs},
        {"something else than a timer", "fast\n", 40 * kMs},
        {"a number out of range", "4000\n", 40 * kMs},
    };
    for (const AllowanceCase& c : cases) {
        testing_support::TempDir dir;
        std::string sys = dir.path("sys");
        for (const char* d : {"dev", "serial", "sys", "sys/class", "sys/class/tty", "sys/class/tty/ttyUSB3",
                                     "sys/class/tty/ttyUSB3/device"})
            ASSERT_EQ(mkdir(dir.path(d).c_str(), 0755), 0);
        std::ofstream(dir.path("dev/ttyUSB3")) << "";
        ASSERT_EQ(symlink("../dev/ttyUSB3", dir.path("serial/adapter").c_str()), 0);
        ASSERT_EQ(symlink(dir.path("serial/adapter").c_str(), dir.path("com1").c_str()), 0);
        if (c.timer != nullptr) std::ofstream(sys + "/class/tty/ttyUSB3/device/latency_timer") << c.timer;
        EXPECT_EQ(host::tty_answer_allowance_ns(dir.path("com1"), sys), c.allowance) << c.what;
    }
    EXPECT_EQ(host::tty_answer_allowance_ns("/dev/kivro-no-such-tty"), 40 * kMs);
}

}  // namespace
