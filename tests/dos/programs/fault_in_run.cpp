// FAULTRUN.COM kind: opens COM1 as a Kivro run does (through the same driver
// and runtime, with an abort handler that gives the port back) and then
// makes the processor fault: a divide by zero (kind D), an invalid opcode
// (U) or an overflow trap (O). The runtime must give the port back and end
// the program with status 255; nothing after the fault may run.
#include "app/link_settings.h"
#include "platform/dos/runtime.h"
#include "serial/serial_port.h"

namespace {

void abort_run() {
    serial_close();
    console_text("Serial Port Closed\n");
    platform_exit(255);
}

void fault(char kind) {
    if (kind == 'D')
        asm volatile("xorw %%cx, %%cx\n\t"
                     "divw %%cx"
                     :
                     :
                     : "ax", "cx", "dx", "cc");
    if (kind == 'U') asm volatile("ud2");
    if (kind == 'O')
        asm volatile("movb $0x7F, %%al\n\t"
                     "incb %%al\n\t"
                     "into"
                     :
                     :
                     : "ax", "cc");
}

}  // namespace

int program_main(int argc, char** argv) {
    char kind = argc > 1 ? argv[1][0] : 'D';
    link_settings.port = 1;
    link_settings.line_byte = 0xE3;  // 9600 8N1
    platform_on_abort(abort_run);
    serial_open();
    console_text("PORT OPEN\n");
    fault(kind);
    console_text("FAULT DID NOT END THE RUN\n");
    serial_close();
    return 0;
}
