#include "platform/host/pc/pic_8259.h"

namespace host {

namespace {

const uint8_t kIcw1 = 0x10;          // command port, bit 4: ICW1
const uint8_t kIcw1Level = 0x08;     // level triggered
const uint8_t kIcw1Single = 0x02;    // no cascade: no ICW3
const uint8_t kIcw1WantsIcw4 = 0x01;
const uint8_t kIcw4AutoEoi = 0x02;
const uint8_t kOcw3 = 0x08;          // bits 4-3 = 01
const uint8_t kOcw3ReadSelect = 0x02, kOcw3ReadIsr = 0x01;
const uint8_t kOcw3MaskSelect = 0x40, kOcw3SpecialMask = 0x20;

uint8_t bit(int irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

}  // namespace

uint8_t Pic8259::read(uint16_t port) {
    if (port == kPicDataPort) return mask_;
    return read_isr_ ? in_service_ : requests_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
    if (port == kPicDataPort) {
        if (expecting_ == Expecting::command)
            mask_ = value;  // OCW1
        else
            take_init_word(value);
        return;
    }
    if (value & kIcw1) {
        initialise(value);
    } else if ((value & 0x18) == kOcw3) {
        if (value & kOcw3ReadSelect) read_isr_ = (value & kOcw3ReadIsr) != 0;
        if (value & kOcw3MaskSelect) special_mask_ = (value & kOcw3SpecialMask) != 0;
    } else {
        operation(value);  // OCW2
    }
}

// What ICW1 resets, whatever the controller was doing.
void Pic8259::initialise(uint8_t icw1) {
    level_triggered_ = (icw1 & kIcw1Level) != 0;
    single_ = (icw1 & kIcw1Single) != 0;
    wants_icw4_ = (icw1 & kIcw1WantsIcw4) != 0;
    if (!wants_icw4_) auto_eoi_ = false;  // what ICW4 chooses is then all off
    mask_ = 0;
    lowest_ = 7;
    special_mask_ = false;
    read_isr_ = false;
    // The edge detectors start afresh: a line already high must fall and
    // rise again to request.
    requests_ = level_triggered_ ? levels_ : 0;
    expecting_ = Expecting::icw2;
}

void Pic8259::take_init_word(uint8_t value) {
    switch (expecting_) {
    case Expecting::icw2:
        vector_base_ = static_cast<uint8_t>(value & 0xF8);
        expecting_ = !single_ ? Expecting::icw3 : wants_icw4_ ? Expecting::icw4 : Expecting::command;
        break;
    case Expecting::icw3:  // the cascade wiring: the PC's master has no slave to serve here
        expecting_ = wants_icw4_ ? Expecting::icw4 : Expecting::command;
        break;
    case Expecting::icw4:
        auto_eoi_ = (value & kIcw4AutoEoi) != 0;
        expecting_ = Expecting::command;
        break;
    case Expecting::command:
        break;
    }
}

// OCW2: bits 7-5 say what (R, SL, EOI), bits 2-0 which line where SL is set.
void Pic8259::operation(uint8_t ocw2) {
    int level = ocw2 & 7;
    switch (ocw2 & 0xE0) {
    case 0x20: end_of_interrupt(first_by_priority(in_service_), false); break;  // non-specific
    case 0xA0: end_of_interrupt(first_by_priority(in_service_), true); break;   // ... and rotate
    case 0x60: end_of_interrupt(level, false); break;                          // specific
    case 0xE0: end_of_interrupt(level, true); break;                           // ... and rotate
    case 0xC0: make_lowest(level); break;                                      // set priority
    case 0x80: rotate_on_auto_eoi_ = true; break;
    case 0x00: rotate_on_auto_eoi_ = false; break;
    default: break;  // 0x40: no operation
    }
}

void Pic8259::end_of_interrupt(int irq, bool rotate) {
    if (irq >= 8) return;  // nothing in service: a non-specific EOI does nothing
    in_service_ = static_cast<uint8_t>(in_service_ & ~bit(irq));
    if (rotate) make_lowest(irq);
}

int Pic8259::first_by_priority(uint8_t bits) const {
    for (int step = 1; step <= 8; ++step) {
        int irq = (lowest_ + step) & 7;
        if (bits & bit(irq)) return irq;
    }
    return 8;
}

void Pic8259::set_line(uint8_t irq, bool level) {
    uint8_t b = bit(irq);
    if (level_triggered_) {
        requests_ = static_cast<uint8_t>(level ? requests_ | b : requests_ & ~b);
    } else {
        if (level && (levels_ & b) == 0) requests_ |= b;
        if (!level) requests_ = static_cast<uint8_t>(requests_ & ~b);
    }
    levels_ = static_cast<uint8_t>(level ? levels_ | b : levels_ & ~b);
}

// A line in service holds off itself and every line of lower priority; in
// the special mask mode only while it is not masked, so that a handler
// that masks its own line lets all the others in.
int Pic8259::acknowledge() {
    int irq = first_by_priority(static_cast<uint8_t>(requests_ & ~mask_));
    if (irq >= 8) return -1;
    uint8_t holding = special_mask_ ? static_cast<uint8_t>(in_service_ & ~mask_) : in_service_;
    int served = first_by_priority(static_cast<uint8_t>(holding | bit(irq)));
    if (served != irq || (holding & bit(irq))) return -1;
    if (!level_triggered_) requests_ = static_cast<uint8_t>(requests_ & ~bit(irq));
    if (auto_eoi_) {
        if (rotate_on_auto_eoi_) make_lowest(irq);
    } else {
        in_service_ |= bit(irq);
    }
    return vector_base_ + irq;
}

PicRegisters Pic8259::inspect() const {
    return {mask_, requests_, in_service_};
}

}  // namespace host
