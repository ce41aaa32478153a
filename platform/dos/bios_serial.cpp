// The BIOS serial services: only the line initialisation is used.
#include "platform/dos/runtime.h"

void bios_serial_init(uint16_t port_index, uint8_t params) {
    uint16_t ax = params;  // AH = 0: initialise; AH comes back as line status
    asm volatile("int $0x14" : "+a"(ax) : "d"(port_index) : "cc", "memory");
}
