// BIOS int 14h function 0 on the software PC: divisor and LCR for every
// parameter byte, IER cleared, and only the port asked for.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/virtual_pc/virtual_pc.h"

namespace {

// The 8250 divides its 1.8432 MHz clock by 16 and then by the divisor: 110,
// 150, 300, 600, 1200, 2400, 4800 and 9600 baud, by bits 7-5 of the byte.
const uint16_t kDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

TEST(BiosSerialInit, SetsDivisorAndLcrForEveryParameterByte) {
    for (int params = 0; params < 256; ++params) {
        for (int com = 1; com <= 2; ++com) {
            host::virtual_pc_start();
            uint16_t base = com == 1 ? 0x3F8 : 0x2F8;
            port_out(static_cast<uint16_t>(base + 1), 0x0F);  // left enabled by someone before
            bios_serial_init(static_cast<uint16_t>(com - 1), static_cast<uint8_t>(params));
            host::UartRegisters r = host::inspect_uart(com);
            EXPECT_EQ(r.divisor, kDivisors[params >> 5]) << "params " << params << " COM" << com;
            EXPECT_EQ(r.lcr, params & 0x1F) << "params " << params << " COM" << com;
            EXPECT_EQ(r.ier, 0) << "params " << params << " COM" << com;
            host::UartRegisters other = host::inspect_uart(3 - com);
            EXPECT_EQ(other.divisor, 12) << "the other port is untouched";
            EXPECT_EQ(other.lcr, 0x03) << "the other port is untouched";
        }
    }
}

TEST(BiosSerialInit, IgnoresAPortThatIsNotThere) {
    host::virtual_pc_start();
    bios_serial_init(2, 0x83);
    EXPECT_EQ(host::inspect_uart(1).divisor, 12);
    EXPECT_EQ(host::inspect_uart(2).divisor, 12);
}

}  // namespace
