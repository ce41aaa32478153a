// The parameter byte of BIOS int 14h, function 0 (bios_serial_init): bits
// 7-5 choose the rate, bits 4-0 are the UART's line control bits as they
// stand (data bits, stop bits, parity). The program builds the byte; the
// BIOS, or the host's model of it, programs the port from it.
#ifndef KIVRO_PLATFORM_BIOS_SERIAL_PARAMS_H
#define KIVRO_PLATFORM_BIOS_SERIAL_PARAMS_H

#include <stdint.h>

struct BiosRate {
    uint16_t baud;
    // How the settings summary names the rate. The 300 and 600 lines end
    // with a space after their line feed, as they always have.
    char label[12];
};

const uint8_t kBiosRateCount = 8;

// Indexed by bits 7-5 of the parameter byte. Defined once, in
// bios_serial_params.cpp, which every build links: one copy that every
// object refers to, not one per object for the linker to merge.
extern const BiosRate kBiosRates[kBiosRateCount];

inline uint8_t bios_rate_code(uint8_t params) { return static_cast<uint8_t>(params >> 5 & 0x07); }

inline uint8_t bios_rate_bits(uint8_t code) { return static_cast<uint8_t>(code << 5); }

inline uint16_t bios_rate_baud(uint8_t params) { return kBiosRates[bios_rate_code(params)].baud; }

// The divisor the BIOS programs: the UART's 1.8432 MHz clock counts 16
// ticks a bit, so 115200 / rate (1047 for 110 baud).
inline uint16_t bios_rate_divisor(uint8_t params) {
    return static_cast<uint16_t>(115200UL / bios_rate_baud(params));
}

#endif
