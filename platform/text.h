// The few string operations the program and its console need, without a C
// library.
#ifndef KIVRO_PLATFORM_TEXT_H
#define KIVRO_PLATFORM_TEXT_H

#include <stdint.h>

inline uint16_t text_length(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Copies `source` into `target` (room for `size` bytes, terminator included).
// Returns 0, or 1 without touching `target` when it does not fit.
inline uint8_t text_copy(char* target, uint16_t size, const char* source) {
    uint16_t n = 0;
    while (source[n] != '\0') {
        if (n + 1 >= size) return 1;
        ++n;
    }
    for (uint16_t i = 0; i <= n; ++i) target[i] = source[i];
    return 0;
}

#endif
