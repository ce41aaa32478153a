/*
 * Polls the ring and echoes each byte to the console; two separate counters, never added together,
 * stand in for a clock.
 */
#include "serial/answer_reader.h"

#include "platform/platform.h"
#include "serial/serial_port.h"

uint8_t read_answer(const AnswerBounds& bounds, uint8_t& last) {
    uint32_t waited_us = 0;
    uint32_t carried_us = 0;
    uint16_t quiet_ms = 0;
    last = 0;
    while (carried_us < bounds.limit_us) {
        if (serial_rx_ready()) {
            last = serial_rx_take();
            console_char(static_cast<char>(last));
            if (last == bounds.prompt) return 1;
            // With character_us 0 this stays 0, and only the pauses counted below can reach the
            // limit.
            carried_us += bounds.character_us;
            quiet_ms = 0;
        } else if (quiet_ms >= bounds.quiet_ms || waited_us >= bounds.limit_us) {
            return 0;
        } else {
            delay_ms(1);
            ++quiet_ms;
            waited_us += 1000;
        }
    }
    return 0;
}
