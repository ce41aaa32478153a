// Millisecond delays, busy-waiting on channel 0 of the interval timer.
//
// Channel 0 runs at 1.193182 MHz in whatever mode the BIOS left it, and the
// program never changes that: DOS's clock and everyone else's timing hang
// on it. In mode 3 (square wave) the count falls by 2 a clock and runs down
// twice a period; in mode 2 (rate generator, what some BIOSes leave) it
// falls by 1. The 8254's read-back command tells which, so a delay counts
// the count's fall in its own units and compares it with the clocks wanted
// times the step: no division, so a step of 1 between two close readings
// is never rounded away.
//
// Where the count runs down it starts again from the reload. The BIOS's is
// 65536 (read as 0), but a resident program may have sped the clock up, and
// the reload cannot be read back; the highest count seen stands in for it.
// That can only undercount the part of a run-down spent between the last
// reading before it and the first after, a loop's turn, so a delay is never
// short. Readings must be less than one run-down apart (27 ms in mode 3);
// the loop reads far more often.
//
// Each delay is also where a Ctrl-C or Ctrl-Break is acted on.
#include "platform/dos/runtime.h"

namespace {

const uint8_t kReadBackStatus0 = 0xE2;  // read-back: channel 0's status only
const uint8_t kLatchCount0 = 0x00;

// Clocks in `ms` milliseconds, rounded up: 1193.182 per millisecond.
uint32_t clocks_for(uint16_t ms) {
    return static_cast<uint32_t>(ms) * 1193u + (static_cast<uint32_t>(ms) * 182u + 999u) / 1000u;
}

// Interrupts are held off only between a latch and its last byte read, so
// that nobody else's timer access (the BIOS does none, a resident program
// might) can come in between.

// Channel 0's status byte, by the read-back command.
uint8_t read_status() {
    uint8_t status;
    asm volatile("pushfl\n\t"
                 "cli\n\t"
                 "outb %%al, $0x43\n\t"
                 "inb $0x40, %%al\n\t"
                 "popfl"
                 : "=a"(status)
                 : "0"(kReadBackStatus0)
                 : "cc", "memory");
    return status;
}

// Channel 0's count as latched, low byte first.
uint16_t read_raw_count() {
    uint16_t count;
    asm volatile("pushfl\n\t"
                 "cli\n\t"
                 "outb %%al, $0x43\n\t"
                 "inb $0x40, %%al\n\t"
                 "movb %%al, %%ah\n\t"
                 "inb $0x40, %%al\n\t"
                 "popfl\n\t"
                 "xchgb %%al, %%ah"
                 : "=a"(count)
                 : "0"(static_cast<uint16_t>(kLatchCount0))
                 : "cc", "memory");
    return count;
}

// How far the count falls in one clock: bits 3-1 of the status are the
// mode, and modes 3 and 7 (the same square wave) fall by 2.
uint32_t count_step() {
    uint8_t mode = static_cast<uint8_t>((read_status() >> 1) & 7);
    return (mode & 3) == 3 ? 2u : 1u;
}

// The count, with the 0 that stands for 65536 read as such.
uint32_t read_count() {
    uint16_t count = read_raw_count();
    return count == 0 ? 65536u : count;
}

// The highest count seen so far: the reload, near enough (see above).
uint32_t highest_count = 0;

// How far the count fell from `last` to `now`.
uint32_t fall(uint32_t last, uint32_t now) {
    if (now > highest_count) highest_count = now;
    if (now <= last) return last - now;
    return last + (highest_count - now);  // ran down and started again
}

}  // namespace

// The UART is on the bus: nothing holds an answer back.
void delay_for_answer(uint16_t ms, uint8_t) { delay_ms(ms); }
uint16_t answer_allowance_ms() { return 0; }

void delay_ms(uint16_t ms) {
    keyboard_break_check();
    abort_point();
    uint32_t wanted = clocks_for(ms) * count_step();
    uint32_t passed = 0;
    uint32_t last = read_count();
    while (passed < wanted) {
        abort_point();
        uint32_t now = read_count();
        passed += fall(last, now);
        last = now;
    }
}
