// Waiting on descriptors in the program's thread so that an interruption
// (Ctrl-C, a termination signal, a lost line) is never missed: a signal
// that arrives after the program last looked for one, but before the wait
// began, still ends the wait at once.
#ifndef KIVRO_PLATFORM_HOST_POSIX_INTERRUPTIBLE_WAIT_H
#define KIVRO_PLATFORM_HOST_POSIX_INTERRUPTIBLE_WAIT_H

#include <poll.h>
#include <stdint.h>

namespace host {

const int kWaitInterrupted = -2;

// poll() on `fds` (none is fine) for up to `timeout_ns` (negative: no
// limit). Returns what poll returns, or kWaitInterrupted when an abort is
// pending, whether it came before the wait or during it.
int wait_interruptible(pollfd* fds, nfds_t count, int64_t timeout_ns);

}  // namespace host

#endif
