// The line parameters chosen on the command line, and the download file name.
#ifndef KIVRO_APP_LINK_SETTINGS_H
#define KIVRO_APP_LINK_SETTINGS_H

#include <stdint.h>

#include "platform/platform.h"

struct LinkSettings {
    uint8_t port;        // 1 or 2 after the summary; the BIOS index once open
    int16_t baud;
    uint8_t data_bits;
    uint8_t stop_bits;
    uint8_t parity;      // 0 none, 1 odd, 2 even
    uint16_t line_byte;  // BIOS int 14h parameter byte, never above 0xFF
    uint16_t ascii_mode; // 0 Intel HEX, 1 ASCII
};

extern LinkSettings link_settings;

// The download file's name; the entry owns it for the whole run.
extern char file_name[kNameBufferSize];

#endif
