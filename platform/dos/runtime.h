// What the DOS runtime's files share among themselves and with the programs
// built on it (the .COM deliverables and the test programs).
#ifndef KIVRO_PLATFORM_DOS_RUNTIME_H
#define KIVRO_PLATFORM_DOS_RUNTIME_H

#include <stdint.h>

#include "platform/platform.h"

// Each program supplies its own main; the runtime calls it once the machine
// is set up and ends the program with its result.
int program_main(int argc, char** argv);

extern "C" {
// Set up by the startup code and the assembly entries.
extern uint16_t program_segment;
extern volatile uint8_t break_requested;  // set on Ctrl-C / Ctrl-Break
extern volatile uint8_t in_interrupt;     // nonzero inside irq_entry
extern InterruptBody irq_body;
void irq_entry();
void break_entry();
void critical_error_entry();
}

// The address of code of ours, as a vector holds it.
FarPtr our_code(void (*code)());

// Splits the command tail into arguments; argv[0] is the program's path.
int program_arguments(char**& argv);

// Puts our break and critical-error handlers in place, and takes the break
// handler off the vector DOS does not restore at exit.
void break_handlers_install();
void break_handlers_remove();

// Puts our handlers on the processor's fault vectors, and gives them back
// (DOS does not); see fault_handlers.cpp.
void fault_handlers_install();
void fault_handlers_remove();

// Takes a Ctrl-C waiting in the keyboard buffer as a request to break off.
void keyboard_break_check();

// Where the program may be interrupted: runs the abort handler once the
// user has asked to break off (see platform_on_abort).
void abort_now();
inline void abort_point() {
    if (break_requested) abort_now();
}
// Runs the abort handler, if one is set and has not run yet, and ends the
// program with status 255: the way out of a break and of a processor fault.
[[noreturn]] void abort_and_exit();

// The registers of an int 21h call that takes and gives back only AX, BX,
// CX and DX. dos_call returns false when DOS reports an error (carry set),
// its code then in AX.
struct DosRegisters {
    uint16_t ax, bx, cx, dx;
};
bool dos_call(DosRegisters& registers);

// A pointer of ours as the 16-bit offset DOS takes in a register: a .COM is
// one segment, so an address of ours is its offset.
inline uint16_t near_address(const void* data) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data)); }

// A byte at a far address: the PSP's neighbours (the environment block)
// live in other segments.
uint8_t far_byte(uint16_t segment, uint16_t offset);

#endif
