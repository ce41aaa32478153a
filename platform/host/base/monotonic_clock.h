// CLOCK_MONOTONIC in nanoseconds: the one clock that kivro's software PC
// and kivro-board keep time by on a POSIX host.
#ifndef KIVRO_PLATFORM_HOST_BASE_MONOTONIC_CLOCK_H
#define KIVRO_PLATFORM_HOST_BASE_MONOTONIC_CLOCK_H

#include <stdint.h>
#include <time.h>

namespace host {

inline uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace host

#endif
