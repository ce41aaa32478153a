// The 8250 model's registers on their own, with time given by the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/pc/uart_8250.h"

namespace {

using host::Uart8250;

// Drives the UART model through register writes, reads and received bytes, each stamped with a
// time in nanoseconds, so no test waits for a real clock. Results come back through register
// reads, inspect, next_sent for bytes leaving on the line, and the request levels that Chip
// records. Times within a test run forward, because status depends on the moment of the read.
// Tests that set no divisor or LCR rely on the model starting with a ten-bit character at divisor
// 12.
const uint64_t k9600Ns = 1041667;  // ten bits at 115200 / 12

// levels is declared before uart so that it exists before the callback can run. The callback holds
// this, so a copied Chip would still record into the original.
struct Chip {
    std::vector<bool> levels;
    Uart8250 uart{[this](bool level) { levels.push_back(level); }};
};

// Uses inspect because a register read of IIR would itself clear a THR empty indication and change
// what the test observes.
uint8_t iir(Uart8250& u) { return u.inspect(0).iir; }

// Each case makes two indications pending, checks that the higher one is
// reported, clears it the way the part clears it, and checks the other.
struct PriorityCase {
    const char* what;
    uint8_t ier;
    std::function<void(Uart8250&)> make_pending;
    // IIR values: 0x06 line status, 0x04 received data, 0x02 THR empty, 0x00 modem status. Bit 0
    // set, as in 0x01, means nothing is pending, so 0x00 is a real indication.
    uint8_t first;
    std::function<void(Uart8250&)> clear_first;
    uint8_t then;
};

TEST(Uart8250, ReportsTheHighestIndicationAndEachClearsItsOwnWay) {
    // The second byte arrives while the first is still unread, which leaves both an overrun error
    // and a data byte pending.
    auto overrun = [](Uart8250& u) {
        u.receive('a', 10);
        u.receive('b', 20);
    };
    // Two writes are needed: the first enters loopback with DTR low, the second raises DTR, and
    // that change is what sets the modem status indication.
    auto modem_delta = [](Uart8250& u) {
        u.write(host::kUartMcr, 0x10, 0);  // loopback: DTR drives DSR
        u.write(host::kUartMcr, 0x11, 0);
    };
    const std::vector<PriorityCase> cases = {
        {"line status over data, LSR read clears it", 0x05, overrun, 0x06,
         [](Uart8250& u) { u.read(host::kUartLsr, 30); }, 0x04},
        {"data over THR empty, RBR read clears it", 0x03, [](Uart8250& u) { u.receive('a', 10); }, 0x04,
         [](Uart8250& u) { u.read(host::kUartData, 30); }, 0x02},
        {"THR empty over modem status, IIR read clears it", 0x0A, modem_delta, 0x02,
         [](Uart8250& u) { u.read(host::kUartIir, 30); }, 0x00},
        {"THR empty, a THR write clears it", 0x02, [](Uart8250&) {}, 0x02,
         [](Uart8250& u) { u.write(host::kUartData, 'x', 30); }, 0x01},
        {"modem status, MSR read clears it", 0x08, modem_delta, 0x00,
         [](Uart8250& u) { u.read(host::kUartMsr, 30); }, 0x01},
        {"nothing enabled reports nothing", 0x00, overrun, 0x01, [](Uart8250&) {}, 0x01},
    };
    for (const PriorityCase& c : cases) {
        Chip chip;
        // With THR idle, enabling its interrupt is enough to make THR empty pending, which is why
        // one case has nothing to do in make_pending.
        chip.uart.write(host::kUartIer, c.ier, 0);
        c.make_pending(chip.uart);
        EXPECT_EQ(iir(chip.uart), c.first) << c.what;
        c.clear_first(chip.uart);
        EXPECT_EQ(iir(chip.uart), c.then) << c.what;
    }
}

TEST(Uart8250, OverrunKeepsTheNewerByteAndLsrReadClearsOnlyTheError) {
    Chip chip;
    chip.uart.receive('a', 10);
    chip.uart.receive('b', 20);
    EXPECT_EQ(chip.uart.read(host::kUartLsr, 30), 0x63);  // DR, OE, THRE, TEMT
    // The first read took away 0x02, the overrun error; 0x01 stays until 'b' is read, leaving
    // 0x60.
    EXPECT_EQ(chip.uart.read(host::kUartLsr, 31), 0x61);
    EXPECT_EQ(chip.uart.read(host::kUartData, 32), 'b');
    EXPECT_EQ(chip.uart.read(host::kUartLsr, 33), 0x60);
}

TEST(Uart8250, DivisorLatchSitsBehindLcrBit7) {
    Chip chip;
    Uart8250& u = chip.uart;
    u.write(host::kUartIer, 0x01, 0);
    u.write(host::kUartLcr, 0x80, 0);
    // With LCR bit 7 set, the data and IER addresses reach the low and high divisor bytes: 0x17
    // and 0x04 make 0x0417, or 1047.
    u.write(host::kUartData, 0x17, 0);
    u.write(host::kUartIer, 0x04, 0);
    EXPECT_EQ(u.read(host::kUartData, 0), 0x17);
    EXPECT_EQ(u.read(host::kUartIer, 0), 0x04);
    u.write(host::kUartLcr, 0x03, 0);
    EXPECT_EQ(u.read(host::kUartIer, 0), 0x01);  // IER untouched by the latch writes
    EXPECT_EQ(u.inspect(0).divisor, 0x0417);
    EXPECT_EQ(u.inspect(0).thr, 0);  // the latch write sent nothing
}

struct FrameCase {
    uint16_t divisor;
    uint8_t lcr;
    uint64_t character_ns;  // start, data, parity and stop bits at 115200 / divisor
    uint64_t bit_ns;        // 1e9 * divisor / 115200
    // The word length masks the byte in both directions: 7 bits keep 0x7F, 5 bits keep 0x1F.
    uint8_t kept;           // of 0xFF sent and received
};

// The shift register takes the byte at once from an idle THR; THRE comes
// back a bit time later, TEMT with the stop bit.
TEST(Uart8250, ThreAndTemtFollowTheCharacterOfTheFrame) {
    // The character time is rounded once, from the whole character. For divisor 1047, 11 bits give
    // 99973958 ns, whereas 11 times the rounded bit time of 9088542 would give 99973962.
    const std::vector<FrameCase> cases = {
        {12, 0x03, k9600Ns, 104167, 0xFF},             // 9600 8N1: 10 bits
        {48, 0x1A, 4166667, 416667, 0x7F},             // 2400 7E1: 10 bits
        {1047, 0x0E, 99973958, 9088542, 0x7F},         // 110 7O2: 11 bits, at 110.03 baud
        {96, 0x04, 6250000, 833333, 0x1F},             // 1200 5N1.5: 7.5 bits
        {0, 0x03, 5688888889, 568888889, 0xFF},        // divisor 0 divides by 65536
    };
    for (const FrameCase& c : cases) {
        Chip chip;
        Uart8250& u = chip.uart;
        u.write(host::kUartLcr, 0x80, 0);
        u.write(host::kUartData, static_cast<uint8_t>(c.divisor & 0xFF), 0);
        u.write(host::kUartIer, static_cast<uint8_t>(c.divisor >> 8), 0);
        // This also clears bit 7; otherwise the 0xFF below would land in the divisor latch instead
        // of THR.
        u.write(host::kUartLcr, c.lcr, 0);
        u.write(host::kUartData, 0xFF, 1000);
        uint64_t done = 1000 + c.character_ns;
        host::UartSent sent;
        // The byte can be fetched as soon as it is in the shift register, with done_ns still in
        // the future, and is handed out once.
        ASSERT_TRUE(u.next_sent(sent)) << "divisor " << c.divisor;
        EXPECT_EQ(sent.byte, c.kept) << "divisor " << c.divisor;
        EXPECT_EQ(sent.done_ns, done) << "divisor " << c.divisor;
        EXPECT_FALSE(u.next_sent(sent));
        // The four reads sit on either side of each edge. 0x60 masks THRE (0x20) and TEMT (0x40):
        // both are clear up to one bit time, then THRE alone is set until the character ends.
        EXPECT_EQ(u.read(host::kUartLsr, 1000 + c.bit_ns - 1) & 0x60, 0) << "divisor " << c.divisor;
        EXPECT_EQ(u.read(host::kUartLsr, 1000 + c.bit_ns) & 0x60, 0x20) << "divisor " << c.divisor;
        EXPECT_EQ(u.read(host::kUartLsr, done - 1) & 0x60, 0x20) << "divisor " << c.divisor;
        EXPECT_EQ(u.read(host::kUartLsr, done) & 0x60, 0x60) << "divisor " << c.divisor;
        u.receive(0xFF, done + 1);
        EXPECT_EQ(u.read(host::kUartData, done + 2), c.kept) << "divisor " << c.divisor;
    }
}

// Writes at the times given, at 9600 8N1; what reaches the line and when.
struct StagesCase {
    const char* what;
    std::vector<uint64_t> writes_ns;  // of 'A', 'B', ... in turn
    std::string line;
    std::vector<uint64_t> done_ns;
};

TEST(Uart8250, ABytePastAFullHoldingRegisterOverwritesTheOneWaiting) {
    const uint64_t bit = 104167;
    // In the second case 'A' moves to the shift register at 0, leaving THR free for 'B'. 'C' and
    // 'D' then replace it in turn, all before 'A' ends at 1041667, so only 'D' follows.
    const std::vector<StagesCase> cases = {
        {"each write when THRE is back: back to back", {0, bit, k9600Ns + bit}, "ABC",
         {k9600Ns, 2 * k9600Ns, 3 * k9600Ns}},
        {"writes ignoring THRE: the one waiting is lost each time", {0, 1000, 2000, 3000}, "AD",
         {k9600Ns, 2 * k9600Ns}},
        {"a write before THRE is back, with THR already empty: kept", {0, bit / 2}, "AB",
         {k9600Ns, 2 * k9600Ns}},
        {"the line gone idle: the next starts when written", {0, 3 * k9600Ns}, "AB",
         {k9600Ns, 4 * k9600Ns}},
    };
    for (const StagesCase& c : cases) {
        Chip chip;
        Uart8250& u = chip.uart;
        for (size_t i = 0; i < c.writes_ns.size(); ++i)
            u.write(host::kUartData, static_cast<uint8_t>('A' + i), c.writes_ns[i]);
        // Ten character times lie past the latest expected end, 4 * k9600Ns, so a byte waiting in
        // THR has had time to move on.
        u.advance(10 * k9600Ns);
        std::string line;
        std::vector<uint64_t> done;
        for (host::UartSent sent; u.next_sent(sent);) {
            line += static_cast<char>(sent.byte);
            done.push_back(sent.done_ns);
        }
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(done, c.done_ns) << c.what;
    }
}

TEST(Uart8250, Out2GatesTheRequestAndLoopbackCutsItOff) {
    Chip chip;
    Uart8250& u = chip.uart;
    u.write(host::kUartIer, 0x01, 0);
    u.receive('a', 1);
    EXPECT_TRUE(chip.levels.empty()) << "no request without OUT2";
    u.write(host::kUartMcr, 0x08, 2);
    u.read(host::kUartData, 3);
    u.receive('b', 4);
    u.write(host::kUartMcr, 0x18, 5);  // loopback on
    // Setting OUT2 lets the pending request through, reading 'a' drops it, and 'b' raises it
    // again. MCR 0x18 keeps OUT2 set, so the last fall comes from loopback alone.
    EXPECT_EQ(chip.levels, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(iir(u), 0x04) << "still pending inside the chip";
}

TEST(Uart8250, LoopbackBringsTheByteBackAfterOneCharacter) {
    Chip chip;
    Uart8250& u = chip.uart;
    u.write(host::kUartMcr, 0x10, 0);
    u.write(host::kUartData, 'z', 0);
    host::UartSent sent;
    EXPECT_FALSE(u.next_sent(sent)) << "nothing reaches the line";
    EXPECT_EQ(u.read(host::kUartLsr, k9600Ns - 1) & 0x01, 0);
    EXPECT_EQ(u.read(host::kUartLsr, k9600Ns) & 0x01, 0x01);
    // Reading 'z' empties the receiver, so a data ready bit in the last check could only come from
    // 'q'.
    EXPECT_EQ(u.read(host::kUartData, k9600Ns), 'z');
    u.receive('q', k9600Ns + 1);
    EXPECT_EQ(u.read(host::kUartLsr, k9600Ns + 2) & 0x01, 0) << "the line is cut off";
}

}  // namespace
