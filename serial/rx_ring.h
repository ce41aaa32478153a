// The receive ring, filled by the interrupt handler, emptied by the program.
//
// The handler alone writes `head` and the slots past it; the program alone
// writes `tail`. Each index is one 16-bit word, read and written in one
// access. The writer publishes with release ordering after the slot it
// covers, the reader loads with acquire ordering, so a byte is always in its
// slot before the index that covers it can be seen, on one CPU or on two.
#ifndef KIVRO_SERIAL_RX_RING_H
#define KIVRO_SERIAL_RX_RING_H

#include <stdint.h>

struct RingIndex {
    uint16_t value;

    uint16_t load_acquire() const { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
    uint16_t load_own() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
    void store_release(uint16_t v) { __atomic_store_n(&value, v, __ATOMIC_RELEASE); }
};

const uint16_t kRingSize = 16384;  // holds kRingSize - 1 unread bytes

struct RxRing {
    uint8_t buffer[kRingSize];
    RingIndex head;  // the slot most recently stored by the handler
    RingIndex tail;  // the slot most recently taken by the program
    // Bytes the handler found no room for since the port was opened; the
    // handler alone writes it, the program reads it once the port is shut.
    uint32_t dropped;
};

extern RxRing rx_ring;

// The index after `index`, from the last slot back to 0.
inline uint16_t ring_next(uint16_t index) { return index >= kRingSize - 1 ? 0 : static_cast<uint16_t>(index + 1); }

#endif
