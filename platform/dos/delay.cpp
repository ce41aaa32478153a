// Millisecond delays, busy-waiting on channel 0 of the interval timer.
//
// The BIOS leaves channel 0 in mode 3 with a reload of 65536: the count falls
// by 2 per input clock (1.193182 MHz) and wraps twice per 54.9 ms. The
// difference of two readings, halved, is the clocks that passed between them,
// as long as they are less than 27 ms apart; the loop reads far more often.
// Each delay is also where a Ctrl-C or Ctrl-Break is acted on.
#include "platform/dos/runtime.h"

namespace {

// Clocks in `ms` milliseconds, rounded up: 1193.182 per millisecond.
uint32_t clocks_for(uint16_t ms) {
    return static_cast<uint32_t>(ms) * 1193u + (static_cast<uint32_t>(ms) * 182u + 999u) / 1000u;
}

// Latches and reads the count. Interrupts are held off only between the
// latch and the second byte, so that nobody else's timer access (the BIOS
// does none, a resident program might) can come in between.
uint16_t read_count() {
    uint16_t count;
    asm volatile("pushfl\n\t"
                 "cli\n\t"
                 "movb $0x00, %%al\n\t"
                 "outb %%al, $0x43\n\t"
                 "inb $0x40, %%al\n\t"
                 "movb %%al, %%ah\n\t"
                 "inb $0x40, %%al\n\t"
                 "popfl\n\t"
                 "xchgb %%al, %%ah"
                 : "=a"(count)
                 :
                 : "cc", "memory");
    return count;
}

}  // namespace

// The UART is on the bus: nothing holds an answer back.
void delay_for_answer(uint16_t ms, uint8_t) { delay_ms(ms); }
uint16_t answer_allowance_ms() { return 0; }

void delay_ms(uint16_t ms) {
    keyboard_break_check();
    abort_point();
    uint32_t wanted = clocks_for(ms);
    uint32_t passed = 0;
    uint16_t last = read_count();
    while (passed < wanted) {
        abort_point();
        uint16_t now = read_count();
        passed += static_cast<uint16_t>(last - now) / 2u;
        last = now;
    }
}
