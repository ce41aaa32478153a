#include "platform/host/pc/bios_serial.h"

namespace host {

namespace {

// 110, 150, 300, 600, 1200, 2400, 4800 and 9600 baud.
const uint16_t kDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

}  // namespace

uint16_t bios_serial_base(uint16_t index) {
    if (index == 0) return 0x3F8;
    if (index == 1) return 0x2F8;
    return 0;
}

uint16_t bios_serial_divisor(uint8_t params) { return kDivisors[(params >> 5) & 0x07]; }

uint16_t bios_serial_init(PortBus& bus, uint16_t index, uint8_t params) {
    uint16_t base = bios_serial_base(index);
    if (base == 0) return 0;
    uint16_t divisor = bios_serial_divisor(params);
    bus.out(static_cast<uint16_t>(base + 3), 0x80);
    bus.out(base, static_cast<uint8_t>(divisor & 0xFF));
    bus.out(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(divisor >> 8));
    bus.out(static_cast<uint16_t>(base + 3), static_cast<uint8_t>(params & 0x1F));
    bus.out(static_cast<uint16_t>(base + 1), 0);
    uint8_t line_status = bus.in(static_cast<uint16_t>(base + 5));
    uint8_t modem_status = bus.in(static_cast<uint16_t>(base + 6));
    return static_cast<uint16_t>(line_status << 8 | modem_status);
}

}  // namespace host
