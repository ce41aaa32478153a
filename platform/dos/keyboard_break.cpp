// Ctrl-C typed at the keyboard. DOS notices it only inside its own character
// I/O, and a program that writes to a file (or to the console, on some DOS
// versions) may never come there while it paces a download; so the program
// looks into the BIOS keyboard buffer itself. Other keys are left alone.
#include "platform/dos/runtime.h"

namespace {

const uint8_t kCtrlC = 0x03;

}  // namespace

void keyboard_break_check() {
    uint16_t key = 0x0100;  // int 16h, AH = 1: the next key, left in the buffer
    uint8_t none;
    asm volatile("int $0x16\n\t"
                 "setz %1"
                 : "+a"(key), "=qm"(none)
                 :
                 : "cc");
    if (none || (key & 0xFF) != kCtrlC) return;
    uint16_t take = 0x0000;  // AH = 0: take it out of the buffer
    asm volatile("int $0x16" : "+a"(take) : : "cc");
    break_requested = 1;
}
