// The answer allowance of a serial device whose adapter's latency timer is
// known: the timer and 10 ms for the USB transfers both ways and the
// board's answer, where that is longer than any serial device's least
// allowance. The same on every host OS.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_LATENCY_ALLOWANCE_H
#define KIVRO_PLATFORM_HOST_RUNTIME_LATENCY_ALLOWANCE_H

#include <stdint.h>

#include "platform/host/pc/line_backend.h"

namespace host {

// What the adapters' drivers accept.
const unsigned long kLongestLatencyTimerMs = 255;

// `timer_ms` 0: no timer known.
inline uint64_t latency_timer_allowance_ns(unsigned long timer_ms) {
    const uint64_t kNsPerMs = 1000000;
    uint64_t for_timer = timer_ms * kNsPerMs + 10 * kNsPerMs;
    return timer_ms > 0 && for_timer > kSerialDeviceAllowanceNs ? for_timer : kSerialDeviceAllowanceNs;
}

}  // namespace host

#endif
