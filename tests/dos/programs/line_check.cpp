// LINECHK.COM: prints the frame and rate each serial port is left set to,
// for the test to compare with what the command line asked:
//   COM1 lcr=1A divisor=000C
// The divisor latch is opened only for the read, with interrupts held off,
// and the line control register is written back as it was.
#include "platform/dos/runtime.h"

namespace {

struct Line {
    const char* name;
    uint16_t base;
};

const Line kLines[2] = {{"COM1", 0x3F8}, {"COM2", 0x2F8}};
const uint8_t kDivisorLatch = 0x80;

void hex(uint16_t value, uint8_t digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        console_char("0123456789ABCDEF"[(value >> shift) & 0x0F]);
}

uint16_t divisor(uint16_t base, uint8_t lcr) {
    uint16_t line_control = static_cast<uint16_t>(base + 3);
    asm volatile("cli");
    port_out(line_control, static_cast<uint8_t>(lcr | kDivisorLatch));
    uint16_t value = static_cast<uint16_t>(port_in(base) | port_in(static_cast<uint16_t>(base + 1)) << 8);
    port_out(line_control, lcr);
    asm volatile("sti");
    return value;
}

}  // namespace

int program_main(int, char**) {
    for (const Line& line : kLines) {
        uint8_t lcr = port_in(static_cast<uint16_t>(line.base + 3));
        console_text(line.name);
        console_text(" lcr=");
        hex(lcr, 2);
        console_text(" divisor=");
        hex(divisor(line.base, lcr), 4);
        console_char('\n');
    }
    return 0;
}
