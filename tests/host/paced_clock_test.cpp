// The real clock's sleep-then-spin wait, on a clock of the test's own: its
// sleeps wake a set time late, and each look at the time while spinning
// costs a microsecond. Whatever the host's lateness, the wait learns a
// margin that ends its pauses on time, and a line's news ends it early.
#include <gtest/gtest.h>

#include "platform/host/pc/paced_clock.h"

namespace {

const uint64_t kUs = 1000;
const uint64_t kMs = 1000000;

class ScriptedClock : public host::PacedClock {
public:
    ScriptedClock(const host::SleepLateness& lateness, uint64_t late_ns) : PacedClock(lateness), late_ns_(late_ns) {}

    uint64_t now_ns() override { return now_ += kUs; }  // a look costs a microsecond
    void bring_news() { woken_ = true; }
    int looks() const { return looks_; }

private:
    bool sleep_for(uint64_t ns) override {
        if (woken_) return false;
        if (ns > 0) now_ += ns + late_ns_;  // a look at the lines alone does not sleep
        ++looks_;
        return true;
    }

    uint64_t now_ = 0;
    uint64_t late_ns_;
    int looks_ = 0;
    bool woken_ = false;
};

struct Host {
    const char* name;
    host::SleepLateness lateness;
    uint64_t late_ns;  // how late every sleep wakes
};

TEST(PacedClock, LearnsAMarginThatEndsEachPauseOnTime) {
    const Host hosts[] = {
        {"small lateness", {1 * kMs, 20 * kUs, 2 * kUs, 200 * kUs, 1600}, 10 * kUs},
        {"lateness above the first margin", {1 * kMs, 20 * kUs, 2 * kUs, 200 * kUs, 1600}, 60 * kUs},
        {"a coarse timer", {2 * kMs, 500 * kUs, 2 * kUs, 1500 * kUs, 12 * kUs}, 800 * kUs},
    };
    for (const Host& h : hosts) {
        for (uint64_t pause : {1 * kMs, 50 * kMs}) {
            ScriptedClock clock(h.lateness, h.late_ns);
            uint64_t worst_late = 0;
            for (int i = 0; i < 400; ++i) {
                uint64_t deadline = clock.now_ns() + pause;
                clock.wait_until(deadline);
                uint64_t late = clock.now_ns() - kUs - deadline;
                if (i >= 300 && late > worst_late) worst_late = late;
            }
            // Once learnt, a pause ends within the look that passes its deadline.
            EXPECT_LE(worst_late, 2 * kUs) << h.name << ", " << pause / kMs << " ms";
        }
    }
}

// A host whose sleeps wake later than a pause is long spins the whole
// pause, but still looks at the lines once in it.
TEST(PacedClock, APauseTooShortToSleepInStillLooksAtTheLines) {
    ScriptedClock clock({2 * kMs, 500 * kUs, 2 * kUs, 1500 * kUs, 12 * kUs}, 1400 * kUs);
    for (int i = 0; i < 100; ++i) clock.wait_until(clock.now_ns() + 1 * kMs);
    int before = clock.looks();
    clock.wait_until(clock.now_ns() + 1 * kMs);
    EXPECT_EQ(clock.looks(), before + 1);
}

TEST(PacedClock, ALinesNewsEndsTheWait) {
    ScriptedClock clock({1 * kMs, 20 * kUs, 2 * kUs, 200 * kUs, 1600}, 0);
    clock.bring_news();
    uint64_t deadline = clock.now_ns() + 50 * kMs;
    clock.wait_until(deadline);
    EXPECT_LT(clock.now_ns(), deadline);
}

}  // namespace
