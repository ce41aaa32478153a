/*
 * Reads the serial port's dropped-byte count and, unless it is zero, reports it on the console
 * with its digits grouped.
 */
#include "app/unshown_output.h"

#include "platform/platform.h"
#include "serial/serial_port.h"

void format_count(uint32_t count, char* text) {
    char reversed[14];
    int n = 0;
    do {
        // Digits come out lowest first, so each fourth slot takes a comma: 1234 is stored as
        // "432,1", then reversed below.
        if (n % 4 == 3) reversed[n++] = ',';
        reversed[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
    text[n] = '\0';
}

void report_unshown_output() {
    uint32_t dropped = serial_rx_dropped();
    if (dropped == 0) return;
    char count[15];
    format_count(dropped, count);
    console_text("\n");
    console_text(count);
    console_text(dropped == 1 ? " byte" : " bytes");
    console_text(" of the board's output could not be shown: the console did not take it in time\n");
}
