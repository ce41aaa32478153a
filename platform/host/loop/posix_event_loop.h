// The one event loop of the program's thread on Linux. Every wait the
// program makes (a pause, a look at THRE, room on the console or on a line,
// a terminal server's answer, a connect, a name lookup) is a poll here over
// what that wait is for, every line's descriptor and a wake descriptor, so
// that while the program waits for one thing the lines are served, and an
// interruption ends any wait at once. The PC's devices are run there too
// whenever they are due, so that they keep their time whatever the
// program waits for.
//
// An interruption (a signal, request_interruption) writes to the wake
// descriptor, so one that comes after the program last looked for it, but
// before the poll began, still ends the poll: no signal mask changes hands
// around each wait.
#ifndef KIVRO_PLATFORM_HOST_LOOP_POSIX_EVENT_LOOP_H
#define KIVRO_PLATFORM_HOST_LOOP_POSIX_EVENT_LOOP_H

#include <poll.h>
#include <stdint.h>

#include "platform/host/loop/loop_wait.h"
#include "platform/host/loop/timed_devices.h"

namespace host {

// Something the loop serves in every wait: a line's descriptor.
class PollSource {
public:
    // The descriptor and what to wait for on it now; false: nothing now (a
    // line whose PC has no room for more).
    virtual bool wanted(pollfd& entry) = 0;
    // What the poll found on it. Runs within one of the program's waits:
    // it may read, write what goes at once and report, but never wait.
    virtual void ready(short revents) = 0;

protected:
    ~PollSource() = default;
};

// At most a few at once: the PC's two lines.
void add_poll_source(PollSource* source);
void remove_poll_source(PollSource* source);

// The PC's devices, run whenever they are due in any wait (null: none).
void set_loop_devices(TimedDevices* devices);

// Waits up to `timeout_ns` (negative: no limit) for one of `fds` (none is
// fine), serving the sources meanwhile. Returns how many of `fds` are
// ready, 0 at the timeout, or kWaitInterrupted once an abort is pending,
// whether it came before the wait or during it.
int wait_interruptible(pollfd* fds, nfds_t count, int64_t timeout_ns);

// Waits up to `timeout_ns` for news from a source: 1 once one was served,
// 0 at the timeout, or kWaitInterrupted.
int wait_for_sources(int64_t timeout_ns);

}  // namespace host

#endif
