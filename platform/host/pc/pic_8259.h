// A software 8259 interrupt controller (the PC's master, IRQ 0-7), as a
// program can drive it through ports 0x20 and 0x21:
//  - the initialisation sequence: ICW1 at 0x20, then ICW2 (the vector
//    base), ICW3 (unless ICW1 said single) and ICW4 (if ICW1 asked for it)
//    at 0x21, each taken as such and not as the mask; ICW1 clears the mask
//    and the special mask mode, puts the priorities back to IRQ 0 highest
//    and selects IRR for reads; ICW1 chooses edge or level triggering, ICW4
//    automatic end of interrupt;
//  - OCW1, the mask; OCW2: non-specific and specific end of interrupt, each
//    also with rotation, rotation in automatic EOI mode, set priority and
//    no operation; OCW3: the register a read of 0x20 returns and the
//    special mask mode. Polling is not modelled.
//
// As the BIOS leaves it: edge triggered, vector base 0x08, fully nested with
// IRQ 0 highest. With edge triggering a rising line latches a request,
// which stays until it is acknowledged or the line falls again; a line that
// stays high after its end of interrupt raises nothing new, so a handler
// that leaves its source pending is not re-entered.
#ifndef KIVRO_PLATFORM_HOST_PC_PIC_8259_H
#define KIVRO_PLATFORM_HOST_PC_PIC_8259_H

#include <stdint.h>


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

    // What the CPU's interrupt acknowledge gets: the vector of the line to
    // serve, now in service, or -1 when no unmasked request outranks what
    // is in service.
    int acknowledge();

    PicRegisters inspect() const;

private:
    enum class Expecting { command, icw2, icw3, icw4 };

    void initialise(uint8_t icw1);
    void take_init_word(uint8_t value);
    void operation(uint8_t ocw2);
    // The line in `bits` that comes first in the present priority order; 8
    // for none.
    int first_by_priority(uint8_t bits) const;
    void end_of_interrupt(int irq, bool rotate);
    void make_lowest(int irq) { lowest_ = static_cast<uint8_t>(irq & 7); }
    uint8_t mask_ = kPicBiosMask;
    uint8_t requests_ = 0;
    uint8_t in_service_ = 0;
    uint8_t levels_ = 0;
    uint8_t vector_base_ = kPicVectorBase;
    uint8_t lowest_ = 7;            // the line of the lowest priority
    bool level_triggered_ = false;  // ICW1 bit 3
    bool single_ = true;            // ICW1 bit 1: no ICW3
    bool wants_icw4_ = false;       // ICW1 bit 0
    bool auto_eoi_ = false;         // ICW4 bit 1
    bool rotate_on_auto_eoi_ = false;
    bool special_mask_ = false;     // OCW3
    bool read_isr_ = false;         // OCW3: what a read of the command port returns
    Expecting expecting_ = Expecting::command;
};

}  // namespace host

#endif
