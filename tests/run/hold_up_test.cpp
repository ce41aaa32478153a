// A hold-up of the host's program in the middle of a download (stopped,
// starved of CPU, throttled), on the host's clock over a line without a
// wire, as a pty or a socket is: once the program runs again the download
// goes on at the line's pace. Nothing that fell due while it was held is
// handed to the line in a burst, which a far end reading at the line's
// rate would lose. Built once per pacing profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "support/workload.h"
#include "tests/run/run_fixture.h"
#include "tests/virtual_pc/virtual_pc.h"

namespace run_test {
namespace {

using board::Personality;

const uint64_t kLateness = 30 * kUs;  // how late the host's clock wakes
const uint64_t kHoldUp = 3000 * kMs;

std::string basic_lines(int lines) {
    std::string file;
    for (int l = 1; l <= lines; ++l) file += std::to_string(l * 10) + " PRINT \"A LINE OF THE PROGRAM, LONG\"\n";
    return file;
}

struct HoldUpCase {
    const char* what;
    uint32_t baud;
    uint16_t line_byte;  // the BIOS call's parameter byte: the rate, 8N1
    bool ascii;
    std::string file;
    uint64_t held_at_ns;  // from the start of the run
};

class HoldUp : public RunFixture {};

// After the resume no two characters reach the line closer than 0.9
// character times, and the download ends as it should. Where the line sets
// the pace (Intel HEX, and ASCII at 300 with the short pauses) the hold-up
// falls in a wait for the transmitter, whose lateness is owed; elsewhere in
// one of the program's own pauses, which owes nothing.
TEST_F(HoldUp, AfterAHoldUpTheLineGoesOnAtItsPace) {
    const HoldUpCase cases[] = {
        {"Intel HEX at 9600", 9600, 0xE3, false, testing_support::hex_image(40), 600 * kMs},
        {"Intel HEX at 300", 300, 0x43, false, testing_support::hex_image(2), 1000 * kMs},
        {"ASCII at 9600", 9600, 0xE3, true, basic_lines(3), 700 * kMs},
        {"ASCII at 300", 300, 0x43, true, basic_lines(2), 800 * kMs},
    };
    for (const HoldUpCase& c : cases) {
        board::Config config = board_config(c.ascii ? Personality::basic : Personality::loader);
        config.frame.baud = c.baud;
        start_pc(config);
        host::virtual_line_without_wire(1);
        host::virtual_clock_as_host(kLateness);
        host::virtual_hold_up(c.held_at_ns, kHoldUp);
        const char* name = c.ascii ? "f.bas" : "f.hex";
        write_file(name, c.file);
        RunResult r = run(name, c.ascii, c.line_byte);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.console;

        const uint64_t resumed = c.held_at_ns + kHoldUp;
        const uint64_t character = 10 * 1000000000ull / c.baud;
        const std::vector<board::TimedByte>& handed = host::virtual_line_handed(1);
        size_t before = 0, bunched = 0, after = 0;
        for (size_t i = 1; i < handed.size(); ++i) {
            if (handed[i].time_ns < resumed) {
                ++before;
                continue;
            }
            ++after;
            if (handed[i].time_ns - handed[i - 1].time_ns < character * 9 / 10) ++bunched;
        }
        EXPECT_GT(before, 5u) << c.what << ": the hold-up falls in the download";
        EXPECT_GT(after, 5u) << c.what;
        EXPECT_EQ(bunched, 0u) << c.what << ": of " << after << " characters after the resume";
    }
}

// A host that runs a little late (here held up for three character times)
// still makes it up, as the line's own pace would have: the download ends
// as soon as without the hold-up.
TEST_F(HoldUp, AHostALittleLateStillCatchesUp) {
    uint64_t ended[2] = {};
    for (uint64_t held : {uint64_t{0}, 3 * kMs}) {
        start_pc(board_config(Personality::loader));
        host::virtual_line_without_wire(1);
        host::virtual_clock_as_host(kLateness);
        if (held != 0) host::virtual_hold_up(600 * kMs, held);
        write_file("f.hex", testing_support::hex_image(40));
        RunResult r = run("f.hex", false);
        ASSERT_EQ(r.status, 0) << r.console;
        ended[held != 0] = r.ended_ns;
    }
    EXPECT_LE(ended[1], ended[0] + 2 * kLateness);
}

}  // namespace
}  // namespace run_test
