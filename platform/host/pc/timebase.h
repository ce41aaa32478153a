// How time passes for the program on the software PC: the real clock, or a
// virtual one for tests.
#ifndef KIVRO_PLATFORM_HOST_PC_TIMEBASE_H
#define KIVRO_PLATFORM_HOST_PC_TIMEBASE_H

#include <stdint.h>

namespace host {

class Timebase {
public:
    virtual ~Timebase() = default;

    // True for a clock that keeps exact time, as a PC's does: the host's
    // allowances (host_lag.h) are not needed.
    virtual bool is_virtual() const = 0;
    // True for a clock that moves on its own (the real one), so that a
    // line's receive thread can wait on it; the virtual clock moves only as
    // the program does.
    virtual bool runs_on_its_own() const = 0;
    virtual uint64_t now_ns() = 0;
    // What one I/O instruction costs.
    virtual void port_access() = 0;
    // The program's thread waits until `deadline_ns`, or less once an abort
    // is pending (process.h): a wait ends early for that alone, and the
    // caller looks for the abort and, finding none, waits again.
    virtual void wait_until(uint64_t deadline_ns) = 0;
    // The same, for a wait whose lateness costs nothing (the model keeps
    // its times exact whenever the host wakes): it may end later, at less
    // cost to the host than a wait that ends on time.
    virtual void wait_about(uint64_t deadline_ns) = 0;
    // From any thread, after requesting an abort: makes the program's
    // current wait notice it.
    virtual void wake() = 0;
    // A line's receive thread sleeps about `ns` (a few tens of
    // milliseconds at most) before it hands a byte over: as close to on
    // time as the host's sleeps come, and not woken early. Only a clock
    // that runs on its own is asked.
    virtual void hold_for(uint64_t ns) = 0;
};

}  // namespace host

#endif
