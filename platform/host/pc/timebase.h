// How time passes for the program on the software PC: the real clock, or a
// virtual one for tests.
#ifndef KIVRO_PLATFORM_HOST_PC_TIMEBASE_H
#define KIVRO_PLATFORM_HOST_PC_TIMEBASE_H

#include <stdint.h>

namespace host {

class Timebase {
public:
    virtual ~Timebase() = default;

    virtual bool is_virtual() const = 0;
    virtual uint64_t now_ns() = 0;
    // What one I/O instruction costs.
    virtual void port_access() = 0;
    // The program's thread waits until `deadline_ns`. False when it was
    // woken sooner (a signal, or wake()), so that it can look for an abort.
    virtual bool wait_until(uint64_t deadline_ns) = 0;
    // From any thread: ends the program's current wait early.
    virtual void wake() = 0;
};

}  // namespace host

#endif
