// Faults that fuzzing and the fault soak found, kept as ordinary tests on
// the virtual PC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/link_settings.h"
#include "download/download_ascii.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "serial/serial_port.h"

namespace {

const uint64_t kMs = 1000000;

// Sends `byte` every `period_ns` from `from_ns` until `until_ns`: a line
// that never falls quiet.
void keep_sending(uint8_t byte, uint64_t from_ns, uint64_t period_ns, uint64_t until_ns) {
    if (from_ns >= until_ns) return;
    host::virtual_at(from_ns, [=] {
        host::virtual_inject(1, byte, from_ns + 500);
        keep_sending(byte, from_ns + period_ns, period_ns, until_ns);
    });
}

// A board that keeps talking but never shows its '>' again must not hold
// an ASCII download forever: the prompt wait has a bound of its own, not
// only one on silence.
TEST(Regression, AnAsciiDownloadGivesUpOnABoardThatTalksWithoutPrompting) {
    std::string base = "kivro-regression-" + std::to_string(getpid()) + ".bas";
    std::string path = (std::filesystem::temp_directory_path() / base).string();
    ASSERT_LT(path.size(), kNameBufferSize) << "the temporary directory leaves no room for the name";
    std::ofstream(path) << "10 PRINT 1\n20 END\n";
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "%s", path.c_str());

    const uint64_t give_up_by = 60000 * kMs;
    host::virtual_pc_start({});  // nothing on the line but the noise below
    keep_sending('x', 0, 2 * kMs, 2 * give_up_by);
    uint8_t result = 0xFF;
    uint64_t ended_ns = 0;
    host::console_capture_begin();
    host::run_in_process([&] {
        link_settings = LinkSettings{1, 9600, 8, 1, 0, 0x00E3, 1};
        serial_open();
        result = download_ascii(name);
        ended_ns = host::virtual_now_ns();
        serial_close();
        return 0;
    });
    host::console_capture_end();
    unlink(path.c_str());
    EXPECT_EQ(result, kDownloadBoardSilent);
    EXPECT_LT(ended_ns, give_up_by);
}

}  // namespace
