// x86 port input and output. Every access is also a point where a pending
// Ctrl-C or Ctrl-Break is acted on, so a program busy on the UART can still
// be broken off (never inside the interrupt handler: see abort_now).
#include "platform/dos/runtime.h"

uint8_t port_in(uint16_t port) {
    abort_point();
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    abort_point();
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
