// VECCHK.COM: prints what a run of Kivro must leave as it found it, one line
// per serial port, one for the Ctrl-Break vector and one for the processor
// fault vectors the runtime takes, for the test to compare before and after:
//   COM1 vector=F000:FEA5 masked=1 ier=00 mcr=00 dlab=0
//   BREAK vector=F000:FF53
//   FAULTS 00=F000:FF53 04=F000:FF53 06=F000:FF53
#include "platform/dos/runtime.h"

namespace {

struct Line {
    const char* name;
    uint16_t base;
    uint8_t vector;
    uint8_t mask_bit;
};

const Line kLines[2] = {{"COM1", 0x3F8, 0x0C, 0x10}, {"COM2", 0x2F8, 0x0B, 0x08}};
const uint8_t kFaultVectors[] = {0x00, 0x04, 0x06};

void hex(uint16_t value, uint8_t digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        console_char("0123456789ABCDEF"[(value >> shift) & 0x0F]);
}

void far_address(FarPtr p) {
    hex(p.segment, 4);
    console_char(':');
    hex(p.offset, 4);
}

void report(const Line& line) {
    console_text(line.name);
    console_text(" vector=");
    far_address(vector_get(line.vector));
    console_text(" masked=");
    console_char((port_in(0x21) & line.mask_bit) ? '1' : '0');
    console_text(" ier=");
    hex(port_in(static_cast<uint16_t>(line.base + 1)), 2);
    console_text(" mcr=");
    hex(port_in(static_cast<uint16_t>(line.base + 4)), 2);
    console_text(" dlab=");
    console_char((port_in(static_cast<uint16_t>(line.base + 3)) & 0x80) ? '1' : '0');
    console_char('\n');
}

}  // namespace

int program_main(int, char**) {
    // Our own runtime's hooks are not what we look for.
    break_handlers_remove();
    fault_handlers_remove();
    for (const Line& line : kLines) report(line);
    console_text("BREAK vector=");
    far_address(vector_get(0x1B));
    console_text("\nFAULTS");
    for (uint8_t vector : kFaultVectors) {
        console_char(' ');
        hex(vector, 2);
        console_char('=');
        far_address(vector_get(vector));
    }
    console_char('\n');
    return 0;
}
