#include "serial/board_handshake.h"

#include "app/link_settings.h"
#include "platform/bios_serial_params.h"
#include "platform/platform.h"
#include "serial/answer_reader.h"
#include "serial/serial_port.h"

namespace {

const uint32_t kAnswerLimitUs = 1000000;
const uint32_t kAnswerLimitCharacters = 100;

// The window was already waited for the first byte; each silence after it
// may be as long again, and as long as the line may hold bytes back.
uint8_t hear_out(uint8_t prompt, const HandshakeTimes& times) {
    uint32_t quiet_ms = static_cast<uint32_t>(times.window_ms) + answer_allowance_ms();
    const AnswerBounds bounds = {prompt, static_cast<uint16_t>(quiet_ms > 0xFFFF ? 0xFFFF : quiet_ms),
                                 times.limit_us, times.character_us};
    uint8_t last;
    if (read_answer(bounds, last)) return 1;
    // The message that follows starts a line of its own.
    if (last != '\n') console_char('\n');
    return 0;
}

}  // namespace

uint8_t board_ready(const HandshakeTimes& times) {
    uint8_t prompt = link_settings.ascii_mode ? '>' : '*';
    while (serial_rx_ready()) serial_rx_take();
    serial_send('\r');
    delay_for_answer(times.window_ms, prompt);
    uint8_t result = 0;
    if (!serial_rx_ready()) {
        console_text("Board NOT Responding... Press RESET on Board\n");
        console_text("Kivro Terminates...\n");
    } else {
        result = hear_out(prompt, times);
    }
    delay_ms(10);
    return result;
}

HandshakeTimes handshake_times(uint16_t line_byte) {
    uint32_t rate = bios_rate_baud(static_cast<uint8_t>(line_byte));
    uint32_t bits = 1 + 5 + (line_byte & 0x03)  // start and data bits
                    + ((line_byte & 0x08) ? 1 : 0)    // parity
                    + ((line_byte & 0x04) ? 2 : 1);   // stop bits
    uint32_t six_characters = (6 * bits * 1000 + rate - 1) / rate;
    HandshakeTimes times;
    times.window_ms = static_cast<uint16_t>(six_characters > 10 ? six_characters : 10);
    times.character_us = (bits * 1000000 + rate - 1) / rate;
    uint32_t characters_us = kAnswerLimitCharacters * times.character_us;
    times.limit_us = characters_us > kAnswerLimitUs ? characters_us : kAnswerLimitUs;
    return times;
}
