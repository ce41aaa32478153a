#include "platform/host/pc/uart_frame.h"

#include "platform/host/shared/character_time.h"

namespace host {

namespace {

// LCR bits that shape the character; bit 6 (break) and 7 (latch) do not.
const uint8_t kFrameBits = 0x3F;

}  // namespace

bool operator==(const UartFrame& a, const UartFrame& b) {
    return frame_divisor(a) == frame_divisor(b) && (a.lcr & kFrameBits) == (b.lcr & kFrameBits);
}

uint8_t frame_data_bits(const UartFrame& frame) { return static_cast<uint8_t>(5 + (frame.lcr & 0x03)); }

bool frame_parity(const UartFrame& frame) { return (frame.lcr & 0x08) != 0; }

uint8_t frame_stop_half_bits(const UartFrame& frame) {
    if ((frame.lcr & 0x04) == 0) return 2;
    return frame_data_bits(frame) == 5 ? 3 : 4;
}

uint32_t frame_divisor(const UartFrame& frame) { return frame.divisor == 0 ? 65536u : frame.divisor; }

uint8_t frame_data_mask(const UartFrame& frame) {
    return static_cast<uint8_t>((1u << frame_data_bits(frame)) - 1);
}

uint64_t frame_character_time_ns(const UartFrame& frame) {
    uint32_t half_bits = 2u * (1u + frame_data_bits(frame) + (frame_parity(frame) ? 1u : 0u)) +
                         frame_stop_half_bits(frame);
    return character_time_ns(half_bits, kUartBaseRate, frame_divisor(frame));
}

uint64_t frame_bit_time_ns(const UartFrame& frame) { return character_time_ns(2, kUartBaseRate, frame_divisor(frame)); }

}  // namespace host
