// How many connects to a port are still waiting for the server's answer,
// as the kernel lists them: a test that must act only once a program's own
// connect is under way counts them before the program starts and waits for
// one more.
#ifndef KIVRO_SUPPORT_WAITING_CONNECTS_H
#define KIVRO_SUPPORT_WAITING_CONNECTS_H

#include <stdint.h>

namespace testing_support {

// Connections to `port` in SYN_SENT, over IPv4 and IPv6.
int waiting_connects(uint16_t port);

}  // namespace testing_support

#endif
