// The processor's faults while a program of ours runs. DOS's own handlers
// (where it has any) end the program with the serial interrupt still on and
// its vector pointing into memory DOS then gives away, or return to the
// faulting instruction for ever; ours give the port back through the abort
// handler, as a Ctrl-C does, and end with status 255.
//
// Only vectors that no hardware interrupt shares are taken. In real mode
// the 8259 delivers IRQ 0-7 on vectors 08h-0Fh, so the faults that land
// there (a stack fault or a general protection fault, from an operand that
// crosses the end of the segment) cannot be told from an IRQ by the vector
// alone and are left to whatever is there. Vector 05h is also the BIOS's
// print-screen call, which a key starts: a BOUND fault (which our compiler
// never emits) is not worth a run ended by that key. Vectors 01h and 03h
// are a debugger's, 02h the NMI's; 07h comes only from x87 instructions
// with the processor's emulation bits set, and there are none of those.
#include "platform/dos/runtime.h"

extern "C" {
void divide_error_entry();
void overflow_entry();
void invalid_opcode_entry();
extern uint8_t fault_vector;
extern uint16_t fault_ip;
extern uint16_t fault_cs;
[[noreturn]] void processor_fault();
}

namespace {

struct Fault {
    uint8_t vector;
    void (*entry)();
    const char* name;
};

const Fault kFaults[] = {
    {0x00, divide_error_entry, "Divide Error"},
    {0x04, overflow_entry, "Overflow"},
    {0x06, invalid_opcode_entry, "Invalid Opcode"},
};
const uint8_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

FarPtr saved_vectors[kFaultCount];
bool fault_vectors_taken = false;

const uint16_t kPicCommand = 0x20;
const uint8_t kEndOfInterrupt = 0x20;

void hex_word(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) console_char("0123456789ABCDEF"[(value >> shift) & 0x0F]);
}

const char* fault_name() {
    for (const Fault& fault : kFaults)
        if (fault.vector == fault_vector) return fault.name;
    return "Fault";
}

}  // namespace

// DOS does not put these vectors back at exit: platform_exit does.
void fault_handlers_install() {
    for (uint8_t i = 0; i < kFaultCount; ++i) {
        saved_vectors[i] = vector_get(kFaults[i].vector);
        vector_set(kFaults[i].vector, our_code(kFaults[i].entry));
    }
    fault_vectors_taken = true;
}

void fault_handlers_remove() {
    if (!fault_vectors_taken) return;
    for (uint8_t i = 0; i < kFaultCount; ++i) vector_set(kFaults[i].vector, saved_vectors[i]);
    fault_vectors_taken = false;
}

extern "C" void processor_fault() {
    console_text("\nKivro Terminates... Processor Fault: ");
    console_text(fault_name());
    console_text(" at ");
    hex_word(fault_cs);
    console_char(':');
    hex_word(fault_ip);
    console_char('\n');
    // A fault in the serial interrupt's body came before its end of
    // interrupt: without one the 8259 would hold back IRQs of lower
    // priority (the floppy's among them) after we are gone.
    if (in_interrupt) {
        in_interrupt = 0;
        port_out(kPicCommand, kEndOfInterrupt);
    }
    abort_and_exit();
}
