// BREAKIN.COM kind ticks: stays resident and, `ticks` timer ticks (55 ms
// each) later, breaks off whatever program runs then, with Ctrl-Break (kind
// B) or a Ctrl-C keystroke (kind C). Lets a test interrupt a Kivro run on
// an emulated PC, where no key can be typed without a display.
#include "platform/dos/runtime.h"

extern "C" {
extern uint16_t break_in_ticks;
extern uint8_t break_in_kind;
extern FarPtr break_in_chain;
void break_in_tick();
extern char __bss_end[];
}

namespace {

const uint8_t kUserTimerVector = 0x1C;

uint16_t decimal(const char* text) {
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    return value;
}

[[noreturn]] void stay_resident() {
    // Code and data stay; the stack at the top of the segment is not needed
    // by the tick handler, which runs on whatever stack it interrupts.
    uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 15) / 16);
    console_flush();
    asm volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc != 3 || (argv[1][0] != 'B' && argv[1][0] != 'C') || decimal(argv[2]) == 0) {
        console_text("use: BREAKIN B|C ticks\n");
        return 1;
    }
    // Leaves the Ctrl-Break and fault vectors as it found them: it stays
    // resident without passing platform_exit.
    break_handlers_remove();
    fault_handlers_remove();
    break_in_kind = static_cast<uint8_t>(argv[1][0]);
    break_in_ticks = decimal(argv[2]);
    break_in_chain = vector_get(kUserTimerVector);
    vector_set(kUserTimerVector, our_code(break_in_tick));
    console_text("armed\n");
    stay_resident();
}
