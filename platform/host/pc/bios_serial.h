// The BIOS's own int 14h, function 0, run on the software PC: what the ROM
// routine does to a serial port for the program's bios_serial_init().
#ifndef KIVRO_PLATFORM_HOST_PC_BIOS_SERIAL_H
#define KIVRO_PLATFORM_HOST_PC_BIOS_SERIAL_H

#include <stdint.h>

#include "platform/host/pc/port_bus.h"

namespace host {

// The base address POST records for serial port `index`; 0 for none.
uint16_t bios_serial_base(uint16_t index);

// Programs the divisor for the rate in bits 7-5 of `params` and LCR
// (params & 0x1F) and clears IER, as the BIOS does, through `bus`. Returns
// the status the BIOS gives back: LSR in the high byte, MSR in the low byte;
// 0 when there is no such port.
uint16_t bios_rom_serial_init(PortBus& bus, uint16_t index, uint8_t params);

}  // namespace host

#endif
