// A software 8259 interrupt controller (the PC's master, IRQ 0-7), as far
// as serial interrupts need it: the mask register, request and in-service
// tracking in fully nested mode, end of interrupt and the OCW3 read select.
//
// Requests are edge-triggered, as the PC programs the part: a rising line
// latches a request, which stays until it is acknowledged or the line falls
// again. A line that stays high after its end of interrupt raises nothing
// new, so a handler that leaves its source pending is not re-entered.
#ifndef KIVRO_PLATFORM_HOST_PC_PIC_8259_H
#define KIVRO_PLATFORM_HOST_PC_PIC_8259_H

#include <stdint.h>

#include <mutex>

namespace host {

const uint16_t kPicCommandPort = 0x20;
const uint16_t kPicDataPort = 0x21;
// The mask a BIOS leaves: timer, keyboard, cascade and diskette open;
// both serial lines, the printer and IRQ 5 masked.
const uint8_t kPicBiosMask = 0xB8;
// Vector of IRQ 0: the BIOS's base for the master controller.
const uint8_t kPicVectorBase = 0x08;

struct PicRegisters {
    uint8_t mask;        // IMR
    uint8_t requests;    // IRR
    uint8_t in_service;  // ISR
};

class Pic8259 {
public:
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    // The level of IRQ line `irq` (0-7).
    void set_line(uint8_t irq, bool level);

    // What the CPU's interrupt acknowledge gets: the line to serve, now in
    // service, or -1 when no unmasked request outranks what is in service.
    int acknowledge();

    PicRegisters inspect() const;

private:
    void end_of_interrupt(uint8_t value);

    mutable std::mutex mutex_;
    uint8_t mask_ = kPicBiosMask;
    uint8_t requests_ = 0;
    uint8_t in_service_ = 0;
    uint8_t levels_ = 0;
    bool read_isr_ = false;  // OCW3: what a read of the command port returns
};

}  // namespace host

#endif
