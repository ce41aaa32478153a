// Opening a TCP connection for a serial line, and what the kernel measures
// of it.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TCP_CONNECT_H
#define KIVRO_PLATFORM_HOST_POSIX_TCP_CONNECT_H

#include <stdint.h>

#include <string>

#include "platform/host/base/host_port.h"

namespace host {

// Connects to each address `where` names in turn, each within a few
// seconds, so that an unreachable host fails in seconds rather than
// minutes; an interruption (Ctrl-C) ends the wait at once. The socket is
// nonblocking, with TCP_NODELAY: each byte goes when it is sent. -1 with a
// short reason when no connection was made ("interrupted" after an
// interruption).
int tcp_connect(const HostPort& where, std::string& reason);

// The connection's smoothed round trip as the kernel has measured it
// (TCP_INFO), 0 when it cannot say.
uint64_t tcp_round_trip_ns(int fd);

}  // namespace host

#endif
