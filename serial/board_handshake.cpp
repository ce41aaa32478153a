/*
 * Empties the ring, sends a carriage return, waits, then prints what came until the prompt or an
 * empty ring; a line's parameter byte gives a suitable wait.
 */
#include "serial/board_handshake.h"

#include "app/link_settings.h"
#include "platform/bios_serial_params.h"
#include "platform/platform.h"
#include "serial/serial_port.h"

namespace {

// Reads what is waiting, up to and including the prompt.
uint8_t read_answer(uint8_t prompt) {
    for (;;) {
        // Taking does not check for an empty ring: a byte must be waiting.
        uint8_t byte = serial_rx_take();
        console_char(static_cast<char>(byte));
        if (byte == prompt) return 1;
        if (!serial_rx_ready()) return 0;
    }
}

}  // namespace

uint8_t board_ready(uint16_t wait_ms) {
    uint8_t prompt = link_settings.ascii_mode ? '>' : '*';
    while (serial_rx_ready()) serial_rx_take();
    // The ring was emptied first, so an old prompt cannot pass for this answer.
    serial_send('\r');
    delay_for_answer(wait_ms, prompt);
    uint8_t result = 0;
    if (!serial_rx_ready()) {
        console_text("Board NOT Responding... Press RESET on Board\n");
        console_text("Kivro Terminates...\n");
    } else {
        result = read_answer(prompt);
    }
    delay_ms(10);
    return result;
}

uint16_t handshake_wait_ms(uint16_t line_byte) {
    uint32_t rate = bios_rate_baud(static_cast<uint8_t>(line_byte));
    uint32_t bits = 1 + 5 + (line_byte & 0x03)  // start and data bits
                    + ((line_byte & 0x08) ? 1 : 0)    // parity
                    + ((line_byte & 0x04) ? 2 : 1);   // stop bits
    // Rounded up: 10 bits at 300 baud give 200 ms; at 9600 they give 7, so 10 is returned.
    uint32_t six_characters = (6 * bits * 1000 + rate - 1) / rate;
    return static_cast<uint16_t>(six_characters > 10 ? six_characters : 10);
}
