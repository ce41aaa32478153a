// DELAYCHK.COM: how long delay_ms takes, counted in BIOS timer ticks (the
// dword at 0040:006C, 18.2065 a second), which the emulators drive from the
// same emulated clock as the timer channel delay_ms reads. Prints
//   ONE_DELAY ticks=91
//   MANY_DELAYS ticks=36
// for delay_ms(5000) and for two thousand calls of delay_ms(1): 5000 ms are
// 91.03 ticks and 2000 ms 36.41, counted in whole ticks from a tick's edge.
#include "platform/dos/runtime.h"

namespace {

uint16_t bios_ticks() {
    return static_cast<uint16_t>(far_byte(0x40, 0x6C) | far_byte(0x40, 0x6D) << 8);
}

// Starts on a tick's edge, so that the count that follows is not cut short
// by a part of a tick already gone.
uint16_t next_tick() {
    uint16_t start = bios_ticks();
    uint16_t now;
    while ((now = bios_ticks()) == start) {
    }
    return now;
}

void decimal(uint16_t value) {
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) console_char(digits[--n]);
}

void report(const char* name, uint16_t ticks) {
    console_text(name);
    console_text(" ticks=");
    decimal(ticks);
    console_char('\n');
}

}  // namespace

int program_main(int, char**) {
    uint16_t start = next_tick();
    delay_ms(5000);
    report("ONE_DELAY", static_cast<uint16_t>(bios_ticks() - start));

    start = next_tick();
    for (int i = 0; i < 2000; ++i) delay_ms(1);
    report("MANY_DELAYS", static_cast<uint16_t>(bios_ticks() - start));
    return 0;
}
