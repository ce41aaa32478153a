// The DOS function calls that take and give back only AX, BX, CX and DX.
#include "platform/dos/runtime.h"

bool dos_call(DosRegisters& registers) {
    uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "setc %4"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "=m"(failed)
                 :
                 : "cc", "memory");  // DOS reads and writes the buffers DX points at
    return !failed;
}
