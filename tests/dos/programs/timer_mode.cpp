// TIMERMOD.COM mode [reload]: puts channel 0 of the interval timer in mode 2
// (rate generator, as some BIOSes leave it) or mode 3 (square wave, as
// others do), with the BIOS's reload of 65536 or the one given (as a
// resident program that speeds the clock up would), so that the runs after
// it in the session see that. Prints the channel's read-back status, e.g.
//   TIMER status=34
// The product never does this: it takes the timer as it finds it.
#include "platform/dos/runtime.h"

namespace {

const uint8_t kChannel0LowHigh = 0x30;  // channel 0, low byte then high byte
const uint8_t kReadBackStatus0 = 0xE2;

// A reload of 0 stands for 65536.
void set_mode(uint8_t mode, uint16_t reload) {
    asm volatile("cli\n\t"
                 "outb %%al, $0x43\n\t"
                 "movb %%dl, %%al\n\t"
                 "outb %%al, $0x40\n\t"
                 "movb %%dh, %%al\n\t"
                 "outb %%al, $0x40\n\t"
                 "sti"
                 :
                 : "a"(static_cast<uint8_t>(kChannel0LowHigh | mode << 1)), "d"(reload)
                 : "memory");
}

uint16_t decimal(const char* text) {
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    return value;
}

uint8_t status() {
    uint8_t value;
    asm volatile("cli\n\t"
                 "outb %%al, $0x43\n\t"
                 "inb $0x40, %%al\n\t"
                 "sti"
                 : "=a"(value)
                 : "0"(kReadBackStatus0)
                 : "memory");
    return value;
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2 || (argv[1][0] != '2' && argv[1][0] != '3')) {
        console_text("usage: TIMERMOD 2|3 [reload]\n");
        return 1;
    }
    set_mode(static_cast<uint8_t>(argv[1][0] - '0'), argc > 2 ? decimal(argv[2]) : 0);
    uint8_t s = status();
    console_text("TIMER status=");
    console_char("0123456789ABCDEF"[s >> 4]);
    console_char("0123456789ABCDEF"[s & 0x0F]);
    console_char('\n');
    return 0;
}
