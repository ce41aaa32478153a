// The serial driver over the software PC on the virtual clock: what it
// takes at open, what it gives back at close, and its receive ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/link_settings.h"
#include "app/unshown_output.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "platform/platform.h"
#include "serial/rx_ring.h"
#include "serial/serial_port.h"

namespace {

const uint64_t k9600Ns = 1041667;  // one 8N1 character
const FarPtr kEarlierHandler = {0x0123, 0x0456};

void open_port(uint8_t port, uint16_t line_byte = 0xE3) {
    link_settings = LinkSettings{port, 9600, 8, 1, 0, line_byte, 0};
    serial_open();
}

// `count` bytes arriving back to back from now on; byte k is pattern(k).
uint8_t pattern(uint32_t k) { return static_cast<uint8_t>(k * 7 + k / 256); }

uint64_t arrive_back_to_back(uint32_t first, uint32_t count) {
    uint64_t t = host::virtual_now_ns();
    for (uint32_t k = 0; k < count; ++k) {
        t += k9600Ns;
        host::virtual_inject(1, pattern(first + k), t);
    }
    return t;
}

struct PortCase {
    uint8_t port;
    uint16_t base;
    uint8_t vector;
    uint8_t mask_bit;
    uint8_t mask_before;
};

TEST(SerialDriver, CloseGivesEverythingBackWhateverTheMaskWas) {
    const std::vector<PortCase> cases = {
        {1, 0x3F8, 0x0C, 0x10, host::kPicBiosMask}, {1, 0x3F8, 0x0C, 0x10, 0x00},
        {1, 0x3F8, 0x0C, 0x10, 0xEF},               {2, 0x2F8, 0x0B, 0x08, host::kPicBiosMask},
        {2, 0x2F8, 0x0B, 0x08, 0x00},               {2, 0x2F8, 0x0B, 0x08, 0xFF},
    };
    for (const PortCase& c : cases) {
        std::string what = "COM" + std::to_string(c.port) + " mask " + std::to_string(c.mask_before);
        host::virtual_pc_start();
        port_out(0x21, c.mask_before);
        vector_set(c.vector, kEarlierHandler);
        port_out(static_cast<uint16_t>(c.base + 4), 0x0B);  // DTR, RTS and OUT2 left on before
        open_port(c.port);

        EXPECT_EQ(host::inspect_vector(c.vector), host::program_interrupt_entry()) << what;
        EXPECT_EQ(host::inspect_pic().mask & c.mask_bit, 0) << what;
        host::UartRegisters open = host::inspect_uart(c.port);
        EXPECT_EQ(open.ier, 0x01) << what;
        EXPECT_EQ(open.mcr, 0x08) << what;

        // A byte left waiting in RBR: its interrupt held off at the 8259.
        port_out(0x21, static_cast<uint8_t>(port_in(0x21) | c.mask_bit));
        uint64_t at = host::virtual_now_ns() + 1000;
        host::virtual_inject(c.port, 'x', at);
        host::virtual_run_until(at);
        ASSERT_EQ(host::inspect_uart(c.port).lsr & 0x01, 0x01) << what;

        serial_close();
        host::UartRegisters closed = host::inspect_uart(c.port);
        EXPECT_EQ(host::inspect_vector(c.vector), kEarlierHandler) << what;
        EXPECT_EQ(host::inspect_pic().mask, c.mask_before | c.mask_bit) << what;
        EXPECT_EQ(closed.ier, 0) << what;
        EXPECT_EQ(closed.mcr, 0) << what;
        EXPECT_EQ(closed.lcr & 0x80, 0) << what;
        EXPECT_EQ(closed.lsr & 0x01, 0) << what << ": the waiting byte was read";
        EXPECT_EQ(serial_rx_ready(), 0) << what << ": and dropped";
        EXPECT_EQ(host::inspect_pic().in_service, 0) << what;
    }
}

// Ctrl-C just as a bad port is being refused: the abort handler's close
// finds nothing taken and touches nothing.
TEST(SerialDriver, AnInterruptionWhileAPortIsRefusedGivesNothingBack) {
    host::virtual_pc_start();
    host::console_capture_begin();
    int status = host::run_in_process([] {
        platform_on_abort([] {
            serial_close();
            platform_exit(255);
        });
        host::request_interruption();
        open_port(3);
        return 0;
    });
    host::console_capture_end();
    EXPECT_EQ(status, 255);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(host::inspect_vector(static_cast<uint8_t>(v)), host::bios_default_handler()) << v;
    EXPECT_EQ(host::inspect_pic().mask, host::kPicBiosMask);
    EXPECT_EQ(host::inspect_uart(1).mcr, 0);
    EXPECT_EQ(host::inspect_uart(2).mcr, 0);
}

TEST(SerialDriver, NothingIsReadyRightAfterOpenWhateverWasThereBefore) {
    host::virtual_pc_start();
    rx_ring.head.value = 123;  // left from an earlier run
    rx_ring.tail.value = 7;
    host::virtual_leave_in_rbr(1, 'z');  // and a byte waiting in RBR
    ASSERT_EQ(host::inspect_uart(1).lsr & 0x01, 0x01);
    open_port(1);
    EXPECT_EQ(serial_rx_ready(), 0);
    serial_close();
}

TEST(SerialDriver, KeepsRingSizeLessOneUntakenBytesAndDropsTheRest) {
    host::virtual_pc_start();
    open_port(1);
    const uint32_t kept = kRingSize - 1;
    host::virtual_run_until(arrive_back_to_back(0, kept + 10));
    uint32_t taken = 0;
    while (serial_rx_ready()) {
        uint8_t byte = serial_rx_take();
        ASSERT_EQ(byte, pattern(taken)) << "byte " << taken;
        ++taken;
    }
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(host::inspect_uart(1).lsr & 0x03, 0) << "every dropped byte was read, none overran";
    EXPECT_EQ(serial_rx_dropped(), 10u) << "each dropped byte counted";

    host::virtual_run_until(arrive_back_to_back(100, 3));  // room again
    for (uint32_t k = 100; k < 103; ++k) {
        ASSERT_TRUE(serial_rx_ready());
        EXPECT_EQ(serial_rx_take(), pattern(k));
    }
    EXPECT_FALSE(serial_rx_ready());
    serial_close();
    open_port(1);
    EXPECT_EQ(serial_rx_dropped(), 0u) << "counted afresh for each opening";
    serial_close();
}

// The bytes the ring dropped are said once the port is shut, as the run's
// end does on every way out; none, nothing is said.
TEST(UnshownOutput, WhatTheRingDroppedIsSaidOnceThePortIsShut) {
    struct Case {
        uint32_t beyond_the_ring;
        std::string said;
    } cases[] = {
        {0, ""},
        {1, "\n1 byte of the board's output could not be shown: the console did not take it in time\n"},
        {1234, "\n1,234 bytes of the board's output could not be shown: the console did not take it in time\n"},
    };
    for (const Case& c : cases) {
        host::virtual_pc_start();
        open_port(1);
        host::virtual_run_until(arrive_back_to_back(0, kRingSize - 1 + c.beyond_the_ring));
        serial_close();
        host::console_capture_begin();
        report_unshown_output();
        EXPECT_EQ(host::console_capture_end(), c.said) << c.beyond_the_ring;
    }
}

TEST(UnshownOutput, CountsAreWrittenWithACommaEveryThreeDigits) {
    struct Case {
        uint32_t count;
        const char* text;
    } cases[] = {{0, "0"},           {7, "7"},           {999, "999"},
                 {1000, "1,000"},    {19300, "19,300"},  {1234567, "1,234,567"},
                 {4294967295u, "4,294,967,295"}};
    for (const Case& c : cases) {
        char text[15];
        format_count(c.count, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(SerialDriver, IndicesWrapWithNothingLostOrRepeated) {
    host::virtual_pc_start();
    open_port(1);
    const uint32_t total = kRingSize + 100;
    for (uint32_t k = 0; k < total; k += 4) {
        host::virtual_run_until(arrive_back_to_back(k, 4));  // a few at a time
        for (uint32_t j = k; j < k + 4; ++j) {
            ASSERT_TRUE(serial_rx_ready()) << "byte " << j;
            ASSERT_EQ(serial_rx_take(), pattern(j)) << "byte " << j;
        }
        ASSERT_FALSE(serial_rx_ready());
    }
    EXPECT_EQ(rx_ring.head.value, 100);
    EXPECT_EQ(rx_ring.tail.value, 100);
    serial_close();
}

// The program cannot run ahead of the wire by more than the holding
// register: each byte is written when THRE is back, a bit time after the
// shift register took the one before, and goes out as that one ends; the
// line carries what the frame keeps of it.
TEST(SerialDriver, SendsOneCharacterTimeApartInTheProgrammedFrame) {
    host::virtual_pc_start();
    open_port(1, 0x9A);  // 1200 baud, 7 data bits, even parity, 1 stop bit
    const uint64_t character = 8333333;  // 10 bits at 115200 / 96
    const uint64_t bit = 833333;
    uint64_t start = host::virtual_now_ns();
    for (uint8_t byte : {0x41, 0xC2, 0x43}) serial_send(byte);
    uint64_t after_sends = host::virtual_now_ns();
    EXPECT_EQ(host::virtual_line_log(1).size(), 2u) << "the third still waits in THR";
    host::virtual_run_until(start + 4 * character);
    const std::vector<board::TimedByte>& sent = host::virtual_line_log(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].byte, 0x41);
    EXPECT_EQ(sent[1].byte, 0x42) << "the eighth bit is no part of a 7-bit frame";
    EXPECT_NEAR(static_cast<double>(sent[0].time_ns - start), character, 10000);
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].time_ns - sent[i - 1].time_ns, character) << i;
    // The last write: the THR write's microsecond after THRE came back.
    EXPECT_EQ(after_sends, sent[0].time_ns + bit + 1000);
    serial_close();
}

// A driver that writes THR without looking at THRE loses every byte that
// finds the one before still waiting there, as on the part.
TEST(SerialDriver, ADriverThatSkipsTheThrePollLosesBytes) {
    struct Case {
        const char* what;
        bool polls;
        std::string line;
    };
    const Case cases[] = {{"polling THRE", true, "HELLO"}, {"not polling", false, "HO"}};
    for (const Case& c : cases) {
        host::virtual_pc_start();
        open_port(1);
        for (char byte : std::string("HELLO")) {
            if (c.polls)
                serial_send(static_cast<uint8_t>(byte));
            else
                port_out(0x3F8, static_cast<uint8_t>(byte));
        }
        host::virtual_run_until(host::virtual_now_ns() + 10 * k9600Ns);
        std::string line;
        for (const board::TimedByte& b : host::virtual_line_log(1)) line += static_cast<char>(b.byte);
        EXPECT_EQ(line, c.line) << c.what;
        serial_close();
    }
}

}  // namespace
