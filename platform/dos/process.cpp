// The life of a DOS program of ours: its start after the startup code, how a
// Ctrl-C or Ctrl-Break reaches the program's abort handler, and its end.
#include "platform/dos/runtime.h"

extern "C" {
typedef void (*Constructor)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace {

const uint8_t kBreakVector = 0x1B;          // the BIOS's Ctrl-Break
const uint8_t kCtrlCVector = 0x23;          // DOS's Ctrl-C
const uint8_t kCriticalErrorVector = 0x24;  // DOS's critical error

AbortHandler abort_handler = nullptr;
bool aborting = false;
bool break_vector_taken = false;
FarPtr saved_break_vector;

void run_constructors() {
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

}  // namespace

extern "C" [[noreturn]] void dos_start() {
    run_constructors();
    break_handlers_install();
    fault_handlers_install();
    char** argv;
    int argc = program_arguments(argv);
    platform_exit(static_cast<uint8_t>(program_main(argc, argv)));
}

// DOS puts int 23h and int 24h back from the PSP when the program ends;
// int 1Bh belongs to the BIOS and is ours to put back.
void break_handlers_install() {
    saved_break_vector = vector_get(kBreakVector);
    vector_set(kBreakVector, our_code(break_entry));
    break_vector_taken = true;
    vector_set(kCtrlCVector, our_code(break_entry));
    vector_set(kCriticalErrorVector, our_code(critical_error_entry));
}

void break_handlers_remove() {
    if (!break_vector_taken) return;
    vector_set(kBreakVector, saved_break_vector);
    break_vector_taken = false;
}

void platform_on_abort(AbortHandler handler) { abort_handler = handler; }

// A PC's UART has no connection to lose: only the user stops the program.
bool platform_line_lost() { return false; }

void abort_now() {
    // Not inside the serial interrupt, and only once: the handler's own port
    // accesses while it gives the port back must not start it again.
    if (in_interrupt || aborting) return;
    abort_and_exit();
}

// A fault while the handler runs comes here again, and finds it gone.
void abort_and_exit() {
    aborting = true;
    break_requested = 0;
    AbortHandler handler = abort_handler;
    abort_handler = nullptr;
    if (handler != nullptr) handler();
    platform_exit(255);
}

void platform_exit(uint8_t status) {
    console_flush();
    break_handlers_remove();
    fault_handlers_remove();
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}
