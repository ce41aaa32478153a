#include "platform/host/pc/pic_8259.h"

namespace host {

namespace {

// IRQ 0 has the highest priority: the lowest set bit wins.
int highest(uint8_t bits) {
    for (int irq = 0; irq < 8; ++irq)
        if (bits & (1u << irq)) return irq;
    return 8;
}

}  // namespace

uint8_t Pic8259::read(uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port == kPicDataPort) return mask_;
    return read_isr_ ? in_service_ : requests_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port == kPicDataPort) {
        mask_ = value;
        return;
    }
    if (value & 0x10) return;  // ICW1: the BIOS's initialisation stands; not modelled
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        return;
    }
    end_of_interrupt(value);  // OCW2
}

void Pic8259::end_of_interrupt(uint8_t value) {
    uint8_t command = static_cast<uint8_t>(value & 0xE0);
    if (command == 0x20) {  // non-specific: the highest priority in service
        int irq = highest(in_service_);
        if (irq < 8) in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << irq));
    } else if (command == 0x60) {  // specific
        in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << (value & 7)));
    }
    // Rotations are not modelled: the PC runs fully nested.
}

void Pic8259::set_line(uint8_t irq, bool level) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    if (level && (levels_ & bit) == 0) requests_ |= bit;
    if (!level) requests_ = static_cast<uint8_t>(requests_ & ~bit);
    levels_ = static_cast<uint8_t>(level ? levels_ | bit : levels_ & ~bit);
}

int Pic8259::acknowledge() {
    std::lock_guard<std::mutex> lock(mutex_);
    int irq = highest(static_cast<uint8_t>(requests_ & ~mask_));
    if (irq >= 8 || irq >= highest(in_service_)) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    requests_ = static_cast<uint8_t>(requests_ & ~bit);
    in_service_ |= bit;
    return irq;
}

PicRegisters Pic8259::inspect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {mask_, requests_, in_service_};
}

}  // namespace host
