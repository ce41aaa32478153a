// Interrupt vectors through DOS, and the hardware interrupt entry.
#include "platform/dos/runtime.h"

FarPtr vector_get(uint8_t vector) {
    uint16_t segment;
    uint16_t offset;
    // DOS hands the vector back in ES:BX; the compiled code needs ES = DS.
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %%ax\n\t"
                 "popw %%es"
                 : "=a"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | vector))
                 : "cc");
    return FarPtr{offset, segment};
}

void vector_set(uint8_t vector, FarPtr handler) {
    // DOS takes the handler in DS:DX; DS is ours again right after the call.
    asm volatile("pushw %%ds\n\t"
                 "movw %%cx, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | vector)), "d"(handler.offset),
                   "c"(handler.segment)
                 : "cc", "memory");
}

FarPtr our_code(void (*code)()) {
    return FarPtr{near_address(reinterpret_cast<const void*>(code)), program_segment};
}

FarPtr interrupt_entry(InterruptBody body) {
    irq_body = body;
    return our_code(irq_entry);
}
