/*
 * Prints the chosen settings and, in the same pass, packs them into the BIOS line byte. Each
 * helper except the port's returns its own bits, which do not overlap, so they can be joined with
 * OR. For example, 7 data bits, 2 stop bits and even parity give 0x02 | 0x04 | 0x18 = 0x1E before
 * the rate bits are added.
 */
#include "app/settings_summary.h"

#include <stdint.h>

#include "app/link_settings.h"
#include "platform/bios_serial_params.h"
#include "platform/platform.h"

namespace {

void summarise_port() {
    if (link_settings.port == 1) {
        console_text(" Serial Port 1 ");
    } else if (link_settings.port == 2) {
        console_text(" Serial Port 2 ");
    } else {
        console_text("Error: Serial Port Must be 1 or 2 - default 1 will be used\n");
        // The port has no place in the line byte, so its default must be written back to the
        // field. This is also where a run without -c gets port 1, as the field starts at 0.
        link_settings.port = 1;
    }
}

uint16_t summarise_data_bits() {
    if (link_settings.data_bits == 7) {
        console_text(" 7 Data Bits, ");
        return 2;
    }
    if (link_settings.data_bits == 8)
        console_text(" 8 Data Bits, ");
    else
        console_text("Error: Data length must be 7 or 8 - default 8 will be used\n");
    // Shared by 8 and by any refused length; data_bits itself is not changed.
    return 3;
}

uint16_t summarise_stop_bits() {
    if (link_settings.stop_bits == 2) {
        console_text(" 2 Stop Bits, ");
        return 0x04;
    }
    if (link_settings.stop_bits == 1)
        console_text(" 1 Stop Bit, ");
    else
        console_text("Error: Stop bits must be 1 or 2 - default 1 will be used\n");
    return 0;
}

uint16_t summarise_parity() {
    switch (link_settings.parity) {
    case 0: console_text(" No Parity, "); return 0;
    case 1: console_text(" Odd Parity, "); return 0x08;
    case 2: console_text(" Even Parity, "); return 0x18;
    default:
        console_text("Error: Parity must be 0 (no parity), 1 (odd parity) or 2 (even parity)\n");
        console_text("       default 0 (no parity) will be used\n");
        return 0;
    }
}

uint16_t summarise_rate() {
    // The table index is also the BIOS rate code, so the order of kBiosRates matters.
    for (uint8_t code = 0; code < kBiosRateCount; ++code) {
        if (kBiosRates[code].baud == link_settings.baud) {
            console_text(kBiosRates[code].label);
            return bios_rate_bits(code);
        }
    }
    console_text("Error: Baud Rate must be 110, 150, 300, 600, 1200, 2400, 4800, or 9600\n");
    console_text("       default 9600 will be used\n");
    return bios_rate_bits(kBiosRateCount - 1);  // 9600, the last
}

}  // namespace

void print_settings_summary() {
    console_text("\nCurrently Selected Options:\n");
    summarise_port();
    uint16_t line_byte = summarise_data_bits();
    line_byte |= summarise_stop_bits();
    line_byte |= summarise_parity();
    line_byte |= summarise_rate();
    link_settings.line_byte = line_byte;
    console_text(link_settings.ascii_mode ? " Downloading ASCII file\n" : " Downloading Intel Hex file\n");
}
