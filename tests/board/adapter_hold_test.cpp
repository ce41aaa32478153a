// The USB adapter's holding rule: each byte reaches the host when its
// packet goes, the latency after the packet's first byte, or at once with
// the byte that fills it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/adapter_hold.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kLatency = 16 * kMs;

struct HoldCase {
    const char* what;
    std::vector<uint64_t> arrivals;   // when each byte comes in from the line
    std::vector<uint64_t> releases;   // when each goes on to the host
};

std::vector<uint64_t> every(uint64_t first, uint64_t spacing, size_t count) {
    std::vector<uint64_t> times;
    for (size_t i = 0; i < count; ++i) times.push_back(first + i * spacing);
    return times;
}

std::vector<uint64_t> same(uint64_t time, size_t count) { return std::vector<uint64_t>(count, time); }

std::vector<uint64_t> joined(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AdapterHold, EachPacketGoesAtItsTimerOrWhenFull) {
    const std::vector<HoldCase> cases = {
        {"an answer goes the latency after its first byte", {1 * kMs, 2 * kMs, 3 * kMs}, same(17 * kMs, 3)},
        {"a byte as the timer runs out starts the next packet",
         {1 * kMs, 16 * kMs, 17 * kMs, 18 * kMs},
         {17 * kMs, 17 * kMs, 33 * kMs, 33 * kMs}},
        {"62 bytes go with the last of them", every(0, kMs / 10, 62), same(6100000, 62)},
        {"the 63rd byte waits for a timer of its own", every(0, kMs / 10, 63),
         joined(same(6100000, 62), {6200000 + kLatency})},
        {"bytes that come together fill packets one after another", same(5 * kMs, 130),
         joined(same(5 * kMs, 124), same(5 * kMs + kLatency, 6))},
    };
    for (const HoldCase& c : cases) {
        board::AdapterHold hold(kLatency);
        std::vector<uint64_t> releases;
        for (size_t i = 0; i < c.arrivals.size(); ++i) hold.take(static_cast<uint8_t>(i), c.arrivals[i]);
        for (size_t i = 0; !hold.empty(); ++i, hold.pop()) {
            EXPECT_EQ(hold.front().byte, static_cast<uint8_t>(i)) << c.what;
            releases.push_back(hold.front().time_ns);
        }
        EXPECT_EQ(releases, c.releases) << c.what;
    }
}

// What is taken out as its time comes does not change what follows.
TEST(AdapterHold, TakingOutWhatIsDueLeavesTheNextPacketAlone) {
    board::AdapterHold hold(kLatency);
    hold.take('a', 1 * kMs);
    ASSERT_EQ(hold.front().time_ns, 17 * kMs);
    hold.pop();
    hold.take('b', 20 * kMs);
    hold.take('c', 21 * kMs);
    EXPECT_EQ(hold.front().byte, 'b');
    EXPECT_EQ(hold.front().time_ns, 36 * kMs);
}

}  // namespace
