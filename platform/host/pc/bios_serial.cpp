/*
 * Replays the ROM's serial setup as port accesses in a fixed order: divisor first, then line
 * settings, status last.
 */
#include "platform/host/pc/bios_serial.h"

#include "platform/bios_serial_params.h"

namespace host {

uint16_t bios_serial_base(uint16_t index) {
    if (index == 0) return 0x3F8;
    if (index == 1) return 0x2F8;
    return 0;
}

uint16_t bios_rom_serial_init(PortBus& bus, uint16_t index, uint8_t params) {
    uint16_t base = bios_serial_base(index);
    if (base == 0) return 0;
    uint16_t divisor = bios_rate_divisor(params);
    // Sets DLAB, so that base and base + 1 reach the divisor latch instead of THR and IER.
    bus.out(static_cast<uint16_t>(base + 3), 0x80);
    bus.out(base, static_cast<uint8_t>(divisor & 0xFF));
    bus.out(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(divisor >> 8));
    // The mask drops bit 7, which clears DLAB, so the next write reaches IER.
    bus.out(static_cast<uint16_t>(base + 3), static_cast<uint8_t>(params & 0x1F));
    bus.out(static_cast<uint16_t>(base + 1), 0);
    uint8_t line_status = bus.in(static_cast<uint16_t>(base + 5));
    uint8_t modem_status = bus.in(static_cast<uint16_t>(base + 6));
    return static_cast<uint16_t>(line_status << 8 | modem_status);
}

}  // namespace host
