// The I/O port space as firmware sees it: what an IN or OUT reaches.
#ifndef KIVRO_PLATFORM_HOST_PC_PORT_BUS_H
#define KIVRO_PLATFORM_HOST_PC_PORT_BUS_H

#include <stdint.h>

namespace host {

class PortBus {
public:
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;

protected:
    ~PortBus() = default;
};

}  // namespace host

#endif
