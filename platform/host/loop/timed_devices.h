// The PC's timed devices, as the host's event loop sees them: not a
// clock, but what the loop runs whenever one of them is due.
#ifndef KIVRO_PLATFORM_HOST_LOOP_TIMED_DEVICES_H
#define KIVRO_PLATFORM_HOST_LOOP_TIMED_DEVICES_H

#include <stdint.h>

namespace host {

// What keeps the PC's devices going while the program's thread waits for
// something else (a console that takes nothing, room on a line): the host's
// event loop runs it whenever it is due, as an emulator's main loop runs
// its devices' timers.
class TimedDevices {
public:
    // When the devices next have something to do; false: nothing now.
    virtual bool next_due_ns(uint64_t& when) = 0;
    // Brings them up to now: bytes into their UARTs, interrupts taken.
    virtual void run_due() = 0;

protected:
    ~TimedDevices() = default;
};

}  // namespace host

#endif
