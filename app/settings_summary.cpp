#include "app/settings_summary.h"

#include <stdint.h>

#include "app/link_settings.h"
#include "platform/platform.h"

namespace {

struct RateEntry {
    int16_t baud;
    uint8_t code;  // bits 7-5 of the line byte
    const char* label;
};

// The labels for 300 and 600 carry a space after their line end, as they
// always have.
const RateEntry kRates[] = {
    {110, 0x00, " 110 Baud\n"},   {150, 0x20, " 150 Baud\n"},
    {300, 0x40, " 300 Baud\n "},  {600, 0x60, " 600 Baud\n "},
    {1200, 0x80, " 1200 Baud\n"}, {2400, 0xA0, " 2400 Baud\n"},
    {4800, 0xC0, " 4800 Baud\n"}, {9600, 0xE0, " 9600 Baud\n"},
};

void summarise_port() {
    if (link_settings.port == 1) {
        console_text(" Serial Port 1 ");
    } else if (link_settings.port == 2) {
        console_text(" Serial Port 2 ");
    } else {
        console_text("Error: Serial Port Must be 1 or 2 - default 1 will be used\n");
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
    for (const RateEntry& rate : kRates) {
        if (rate.baud == link_settings.baud) {
            console_text(rate.label);
            return rate.code;
        }
    }
    console_text("Error: Baud Rate must be 110, 150, 300, 600, 1200, 2400, 4800, or 9600\n");
    console_text("       default 9600 will be used\n");
    return 0xE0;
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
