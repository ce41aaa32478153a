// What one character costs on a serial line: its start, data, parity and
// stop bits at the line's bit rate. The PC's UART and the board at the far
// end of the line both reckon with it, each from its own settings.
#ifndef KIVRO_PLATFORM_HOST_BASE_CHARACTER_TIME_H
#define KIVRO_PLATFORM_HOST_BASE_CHARACTER_TIME_H

#include <stdint.h>

namespace host {

// `half_bits` / 2 bits at `rate` / `divisor` bits a second, rounded to the
// nearest nanosecond. The rate is kept as a fraction so that a UART's stays
// exact to its divisor: 115200 / 1047 is 110.03 baud, not 110.
inline uint64_t character_time_ns(uint32_t half_bits, uint32_t rate, uint32_t divisor) {
    const uint64_t kNsPerSecond = 1000000000;
    uint64_t numerator = static_cast<uint64_t>(half_bits) * divisor * kNsPerSecond;
    uint64_t denominator = 2u * static_cast<uint64_t>(rate);
    return denominator == 0 ? 0 : (numerator + denominator / 2) / denominator;
}

}  // namespace host

#endif
