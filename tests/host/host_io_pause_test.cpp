// A pause after a send on the software PC counts from before the host's
// write to the line, so that a slow write does not stretch every pause.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/pc/pc_machine.h"
#include "tests/virtual_pc/virtual_time.h"

namespace {

const uint64_t kUs = 1000;
const uint64_t kMs = 1000000;

// A line whose writes cost the host `write_ns` of the clock.
class SlowWriteLine final : public host::LineBackend {
public:
    SlowWriteLine(host::VirtualTime& time, uint64_t write_ns) : time_(time), write_ns_(write_ns) {}
    std::string name() const override { return "slow"; }
    bool open(const host::UartFrame&, const host::LineEvents&, std::string&) override { return true; }
    bool configure(const host::UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    bool transmit(uint8_t, uint64_t) override {
        time_.advance_to(time_.now_ns() + write_ns_);
        return false;
    }
    void close() override {}

private:
    host::VirtualTime& time_;
    uint64_t write_ns_;
};

struct PauseCase {
    const char* what;
    uint64_t write_ns;
    bool wait_between;  // a pause of its own between the send and the one timed
    uint64_t expected_ns;  // from before the OUT (which costs 1 us) to the end
};

TEST(HostIoPause, APauseAfterASendCountsFromBeforeTheWrite) {
    const PauseCase cases[] = {
        {"a write of 40 us", 40 * kUs, false, kUs + 1 * kMs},
        {"a write longer than the pause: it ends at once", 3 * kMs, false, kUs + 3 * kMs},
        {"only the first pause after the write is shorter", 40 * kUs, true, kUs + 2 * kMs},
    };
    for (const PauseCase& c : cases) {
        auto owned = std::make_unique<host::VirtualTime>();
        host::VirtualTime& time = *owned;
        host::PcMachine pc(std::move(owned), std::make_shared<SlowWriteLine>(time, c.write_ns), nullptr);
        pc.out(0x3FB, 0x03);  // opens the line; 8N1 at the reset divisor
        time.advance_to(time.now_ns() + 5 * kMs);  // the transmitter long idle
        uint64_t start = time.now_ns();
        pc.out(0x3F8, 'U');
        if (c.wait_between) pc.delay_ms(1);
        pc.delay_ms(1);
        EXPECT_EQ(time.now_ns() - start, c.expected_ns) << c.what;
    }
}

}  // namespace
