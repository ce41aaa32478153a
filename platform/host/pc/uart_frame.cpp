#include "platform/host/pc/uart_frame.h"

#include "platform/host/base/character_time.h"

namespace host {

namespace {

// LCR bits that shape the character; bit 6 (break) and 7 (latch) do not.
const uint8_t kFrameBits = 0x3F;
const uint8_t kLcrParity = 0x08, kLcrEvenParity = 0x10, kLcrStickParity = 0x20;

uint8_t frame_data_bits(const UartFrame& frame) { return static_cast<uint8_t>(5 + (frame.lcr & 0x03)); }

bool frame_parity(const UartFrame& frame) { return (frame.lcr & kLcrParity) != 0; }

// Counting in half bits keeps the 1.5 stop bits of 5-bit words a whole number, 3.
uint8_t frame_stop_half_bits(const UartFrame& frame) {
    if ((frame.lcr & 0x04) == 0) return 2;
    return frame_data_bits(frame) == 5 ? 3 : 4;
}

// 65536 does not fit the 16-bit field, hence the wider result, which is never 0 and so can be
// divided by.
uint32_t frame_divisor(const UartFrame& frame) { return frame.divisor == 0 ? 65536u : frame.divisor; }

// With stick parity the parity bit is constant: 0 (space) where even
// parity is chosen, 1 (mark) where odd.
FrameParity parity_of(const UartFrame& frame) {
    if ((frame.lcr & kLcrParity) == 0) return FrameParity::none;
    bool even = (frame.lcr & kLcrEvenParity) != 0;
    if (frame.lcr & kLcrStickParity) return even ? FrameParity::space : FrameParity::mark;
    return even ? FrameParity::even : FrameParity::odd;
}

}  // namespace

bool operator==(const UartFrame& a, const UartFrame& b) {
    return frame_divisor(a) == frame_divisor(b) && (a.lcr & kFrameBits) == (b.lcr & kFrameBits);
}

uint8_t frame_data_mask(const UartFrame& frame) {
    return static_cast<uint8_t>((1u << frame_data_bits(frame)) - 1);
}

uint64_t frame_character_time_ns(const UartFrame& frame) {
    // With LCR 0x03 this is 2 * (1 + 8 + 0) + 2 = 20 half bits, ten bit times.
    uint32_t half_bits = 2u * (1u + frame_data_bits(frame) + (frame_parity(frame) ? 1u : 0u)) +
                         frame_stop_half_bits(frame);
    return character_time_ns(half_bits, kUartBaseRate, frame_divisor(frame));
}

uint64_t frame_bit_time_ns(const UartFrame& frame) { return character_time_ns(2, kUartBaseRate, frame_divisor(frame)); }

FrameSettings frame_settings(const UartFrame& frame) {
    uint32_t divisor = frame_divisor(frame);
    // Adding half the divisor rounds to nearest: divisor 11 gives 115205 / 11 = 10473, where plain
    // division gives 10472.
    return {(kUartBaseRate + divisor / 2) / divisor, frame_data_bits(frame), parity_of(frame),
            frame_stop_half_bits(frame)};
}

}  // namespace host
