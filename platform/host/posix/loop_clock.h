// Where the event loop's time comes from. The program's loop keeps the
// host's monotonic clock and lets the system's wait (epoll, ppoll) take
// the time. A clock that jumps instead (the tests' virtual clock) has the
// system only look, and moves itself over the time the wait would have
// slept: the same loop serves the same sources, in no real time.
#ifndef KIVRO_PLATFORM_HOST_POSIX_LOOP_CLOCK_H
#define KIVRO_PLATFORM_HOST_POSIX_LOOP_CLOCK_H

#include <stdint.h>

namespace host {

class LoopClock {
public:
    virtual uint64_t now_ns() = 0;
    // A look found nothing ready: time moves on by up to `timeout_ns`
    // (negative: no limit), stopping at the first moment something of the
    // clock's own comes, so that the loop looks again then.
    virtual void pass(int64_t timeout_ns) = 0;

protected:
    ~LoopClock() = default;
};

// From now on the loop keeps `clock`'s time; null: the host's own.
void set_loop_clock(LoopClock* clock);

}  // namespace host

#endif
