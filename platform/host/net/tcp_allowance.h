// How much later than on a PC's own UART a board's answer may come back
// over a TCP connection (raw, or to a terminal server's COM port): twice
// the connection's measured round trip, as the measure lags a change in
// the network, and 50 ms for the server's own wait before it passes serial
// data on (up to 20 ms) and for an unknown adapter behind it.
#ifndef KIVRO_PLATFORM_HOST_NET_TCP_ALLOWANCE_H
#define KIVRO_PLATFORM_HOST_NET_TCP_ALLOWANCE_H

#include <stdint.h>

namespace host {

const uint64_t kTerminalServerDelayNs = 50000000;

inline uint64_t tcp_answer_allowance_ns(uint64_t round_trip_ns) {
    return 2 * round_trip_ns + kTerminalServerDelayNs;
}

}  // namespace host

#endif
