// How time passes for the program on the software PC, and how its thread
// waits: a wait is the host's event loop, which serves the lines as it
// waits; on the virtual clock of the tests the same loop's sleeps jump.
#ifndef KIVRO_PLATFORM_HOST_PC_TIMEBASE_H
#define KIVRO_PLATFORM_HOST_PC_TIMEBASE_H

#include <stdint.h>

namespace host {

// What keeps the PC's devices going while the program's thread waits for
// something else (a console that takes nothing, room on a line): the host's
// event loop runs it whenever it is due, as an emulator's main loop runs
// its devices' timers.
class DeviceClock {
public:
    // When the devices next have something to do; false: nothing now.
    virtual bool next_due_ns(uint64_t& when) = 0;
    // Brings them up to now: bytes into their UARTs, interrupts taken.
    virtual void run_due() = 0;

protected:
    ~DeviceClock() = default;
};

class Timebase {
public:
    virtual ~Timebase() = default;

    // True for a clock that keeps exact time, as a PC's does: then none of
    // the host's allowances (host_lag.h) is needed, since no wait wakes
    // late and no I/O costs the program time.
    virtual bool keeps_exact_time() const = 0;
    virtual uint64_t now_ns() = 0;
    // What one I/O instruction costs.
    virtual void port_access() = 0;
    // The program's thread waits until `deadline_ns`. The lines are served
    // meanwhile (what they bring waits for its UART), and the wait ends
    // early once one of them had news, or an abort is pending (process.h):
    // the caller looks at what came and, finding nothing due, waits again.
    virtual void wait_until(uint64_t deadline_ns) = 0;
    // The same, for a wait whose lateness costs nothing (the model keeps
    // its times exact whenever the host wakes): it may end later, at less
    // cost to the host than a wait that ends on time.
    virtual void wait_about(uint64_t deadline_ns) = 0;
    // Looks at the lines once, without waiting, so that what has reached
    // the host is queued for the UARTs.
    virtual void serve_lines() {}
    // The devices that every wait of the host's keeps going (null: none).
    virtual void keep_going(DeviceClock* devices) { (void)devices; }
};

}  // namespace host

#endif
