// The way from a received byte to the program's handler: IER, OUT2, the
// 8259's mask and in-service state, end of interrupt, and the vector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/virtual_pc/virtual_pc.h"
#include "platform/platform.h"

namespace {

const uint16_t kCom1 = 0x3F8;
const uint8_t kCom1Vector = 0x0C;
const uint8_t kCom1Mask = 0x10;
const uint64_t kCharacterNs = 1041667;  // 8N1 at the reset divisor's 9600 baud

int handler_runs = 0;
bool handler_sends_eoi = true;
uint8_t handler_eoi = 0x20;

// A handler in the usual shape: read every received byte, then EOI.
void test_handler() {
    ++handler_runs;
    while ((port_in(kCom1 + 2) & 0x01) == 0) port_in(kCom1);
    if (handler_sends_eoi) port_out(0x20, handler_eoi);
}

// Its line open (the frame set), so that what arrives reaches the UART.
void fresh_pc() {
    host::virtual_pc_start();
    port_out(kCom1 + 3, 0x03);
    handler_runs = 0;
    handler_sends_eoi = true;
    handler_eoi = 0x20;
}

// A character time after what came before it, as a line brings them.
void arrive(uint8_t byte) {
    uint64_t at = host::virtual_now_ns() + kCharacterNs;
    host::virtual_inject(1, byte, at);
    host::virtual_run_until(at + 1000);
}

struct GateCase {
    const char* what;
    uint8_t ier;
    uint8_t mcr;
    uint8_t pic_mask;
    int runs;
};

TEST(InterruptPath, RunsTheHandlerOnlyWhenEveryGateIsOpen) {
    const uint8_t open_mask = static_cast<uint8_t>(host::kPicBiosMask & ~kCom1Mask);
    const std::vector<GateCase> cases = {
        {"all open", 0x01, 0x08, open_mask, 1},
        {"received-data interrupt not enabled", 0x0C, 0x08, open_mask, 0},
        {"OUT2 off", 0x01, 0x03, open_mask, 0},
        {"masked at the 8259", 0x01, 0x08, host::kPicBiosMask, 0},
        {"loopback cuts the request off", 0x01, 0x18, open_mask, 0},
    };
    for (const GateCase& c : cases) {
        fresh_pc();
        vector_set(kCom1Vector, interrupt_entry(test_handler));
        port_out(kCom1 + 1, c.ier);
        port_out(kCom1 + 4, c.mcr);
        port_out(0x21, c.pic_mask);
        arrive('a');
        EXPECT_EQ(handler_runs, c.runs) << c.what;
        EXPECT_EQ(host::inspect_pic().in_service, 0) << c.what;
    }
}

TEST(InterruptPath, InServiceHoldsTheNextInterruptUntilTheEndOfInterrupt) {
    fresh_pc();
    vector_set(kCom1Vector, interrupt_entry(test_handler));
    port_out(kCom1 + 1, 0x01);
    port_out(kCom1 + 4, 0x08);
    port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~kCom1Mask));
    handler_sends_eoi = false;
    arrive('a');
    EXPECT_EQ(host::inspect_pic().in_service, kCom1Mask);
    handler_sends_eoi = true;
    arrive('b');
    EXPECT_EQ(handler_runs, 1) << "IRQ 4 is still in service";
    EXPECT_EQ(host::inspect_pic().requests, kCom1Mask);
    port_out(0x20, 0x20);
    EXPECT_EQ(handler_runs, 2) << "taken right after the end of interrupt";
    EXPECT_EQ(host::inspect_pic().in_service, 0);
    EXPECT_EQ(host::inspect_uart(1).lsr & 0x01, 0) << "the second byte was read";
}

struct EoiCase {
    uint8_t eoi;
    int runs;  // of three bytes, one after the other
};

// A handler that ends its interrupt with the wrong command, or the right
// level's EOI in any of its forms.
TEST(InterruptPath, AWrongEndOfInterruptStopsFurtherInterrupts) {
    const std::vector<EoiCase> cases = {
        {0x20, 3}, {0x64, 3}, {0xA0, 3}, {0xE4, 3},  // non-specific, specific, and with rotation
        {0x63, 1}, {0x60, 1}, {0x40, 1},             // another level's, IRQ 0's, no operation
    };
    for (const EoiCase& c : cases) {
        fresh_pc();
        handler_eoi = c.eoi;
        vector_set(kCom1Vector, interrupt_entry(test_handler));
        port_out(kCom1 + 1, 0x01);
        port_out(kCom1 + 4, 0x08);
        port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~kCom1Mask));
        for (uint8_t byte : {'a', 'b', 'c'}) arrive(byte);
        EXPECT_EQ(handler_runs, c.runs) << "EOI " << int(c.eoi);
    }
}

TEST(InterruptPath, ARequestWaitsBehindTheMaskAndIsTakenWhenItOpens) {
    fresh_pc();
    vector_set(kCom1Vector, interrupt_entry(test_handler));
    port_out(kCom1 + 1, 0x01);
    port_out(kCom1 + 4, 0x08);
    arrive('a');
    EXPECT_EQ(handler_runs, 0);
    port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~kCom1Mask));
    EXPECT_EQ(handler_runs, 1);
}

// A source the BIOS's handler does not clear stays pending, but with
// edge-triggered requests it is not taken again and again.
TEST(InterruptPath, TheDefaultHandlerEndsTheInterruptAndCountsIt) {
    fresh_pc();
    EXPECT_EQ(host::inspect_vector(kCom1Vector), host::bios_default_handler());
    port_out(kCom1 + 1, 0x03);  // received data and THR empty
    port_out(kCom1 + 4, 0x08);
    port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~kCom1Mask));
    arrive('a');
    EXPECT_EQ(host::unexpected_interrupts(), 1u);
    EXPECT_EQ(host::handled_interrupts(), 0u);
    EXPECT_EQ(host::inspect_pic().in_service, 0);
    EXPECT_EQ(host::inspect_uart(1).iir, 0x04) << "the byte is still there";
}

TEST(InterruptPath, OnlyTheVectorOfTheRequestingLineIsUsed) {
    fresh_pc();
    vector_set(0x0B, interrupt_entry(test_handler));  // COM2's vector, COM1 raises
    port_out(kCom1 + 1, 0x01);
    port_out(kCom1 + 4, 0x08);
    port_out(0x21, 0x00);
    arrive('a');
    EXPECT_EQ(handler_runs, 0);
    EXPECT_EQ(host::unexpected_interrupts(), 1u);
}

}  // namespace
