// A far end that stops taking what the program sends, on the host's clock:
// for a while (the pauses after it are the program's own again), or for
// good (the run ends within about a second, as a lost line). Built once per
// pacing profile.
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

#ifdef KIVRO_PACING_SHORT
const uint64_t kPerByte = 15 * kMs;
#else
const uint64_t kPerByte = 50 * kMs;
#endif
const uint64_t kLateness = 30 * kUs;  // how late the host's clock wakes

class StalledLine : public RunFixture {};

// The time the line held the program is the far end's: no pause after it is
// cut to make it up. A short stall (less than the few character times a
// late host may make up) as well as a long one.
TEST_F(StalledLine, AWaitForRoomLeavesThePausesAfterIt) {
    const uint64_t stalls[] = {3 * kMs, 300 * kMs};
    const uint64_t stalled_at = 150 * kMs;  // in the first line
    for (uint64_t stall : stalls) {
        start_pc(board_config(Personality::basic));
        host::virtual_line_without_wire(1);
        host::virtual_clock_as_host(kLateness);
        host::virtual_line_stall_writes(1, stalled_at, stall);
        write_file("p.bas", "10 PRINT \"A LINE OF THE PROGRAM\"\n20 END\n");
        ASSERT_EQ(run("p.bas", true).status, 0) << stall;
        const std::vector<board::TimedByte>& handed = host::virtual_line_handed(1);
        size_t paced = 0;
        for (size_t i = 2; i < handed.size(); ++i) {
            if (handed[i - 1].time_ns < stalled_at + stall) continue;
            if (handed[i - 1].byte == '\n' || handed[i - 1].byte == '\r') continue;  // not a byte's own pause
            ++paced;
            EXPECT_GE(handed[i].time_ns - handed[i - 1].time_ns, kPerByte)
                << "stall " << stall / kMs << " ms: character " << i << " '" << handed[i].byte << "'";
        }
        EXPECT_GT(paced, 10u) << stall;
    }
}

// A device that stops taking data holds what the host queued for its wire:
// the program's look at LSR waits for it, and gives up as a write that
// finds no room does, with the same words.
TEST_F(StalledLine, AWireThatDrainsNothingEndsTheRunWithinASecond) {
    start_pc(board_config(Personality::loader));
    host::virtual_clock_as_host(kLateness);
    const uint64_t stalled_at = 200 * kMs;
    host::virtual_line_stall_wire(1, stalled_at, 10000 * kMs);
    write_file("t.hex", testing_support::hex_image(20));
    RunResult r = run("t.hex", false);
    EXPECT_NE(r.status, 0);
    EXPECT_GE(r.ended_ns, stalled_at + 1000 * kMs);
    EXPECT_LT(r.ended_ns, stalled_at + 1100 * kMs);
    EXPECT_NE(r.console.find("line lost: output stalled"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace run_test
