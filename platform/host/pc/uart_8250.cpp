/*
 * Models the 8250's registers against a clock the caller supplies. The calls that take a time
 * first run settle, which moves a due byte from THR to the shift register, raises THRE and
 * delivers looped characters, then do their own work and end in update_irq, which passes on a
 * change of the interrupt level. Characters taken for the line collect in a queue that the caller
 * drains through next_sent. The const queries judge by the last settled time, so they are only as
 * current as the latest timed call.
 */
#include "platform/host/pc/uart_8250.h"

namespace host {

namespace {

const uint8_t kLcrLatch = 0x80;
const uint8_t kIerData = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
const uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
const uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
const uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

}  // namespace

// Starting from the power-up frame means that a program writing that same frame gets frame_set but
// not frame_changed.
Uart8250::Uart8250(IrqLine irq) : irq_(std::move(irq)) { reported_frame_ = frame(); }

uint8_t Uart8250::read(uint8_t offset, uint64_t now_ns) {
    settle(now_ns);
    bool latch = (lcr_ & kLcrLatch) != 0;
    uint8_t value = 0;
    switch (offset & 7) {
    case kUartData:
        if (latch) {
            value = dll_;
        } else {
            value = rbr_;
            // Only the flag is cleared: rbr_ keeps the byte, so a second read returns it again.
            data_ready_ = false;
        }
        break;
    case kUartIer:
        value = latch ? dlm_ : ier_;
        break;
    case kUartIir:
        // A THR-empty cause hidden behind a higher one is not reported here, so its flag survives
        // this read and shows in a later one.
        value = iir_value();
        if (value == 0x02) thre_indication_ = false;  // reading it reported is what clears it
        break;
    case kUartLcr:
        value = lcr_;
        break;
    case kUartMcr:
        value = mcr_;
        break;
    case kUartLsr:
        value = lsr_value();
        line_errors_ = 0;
        break;
    case kUartMsr:
        value = static_cast<uint8_t>(msr_lines_ | msr_delta_);
        msr_delta_ = 0;
        break;
    default:
        value = scr_;
        break;
    }
    // A read can remove the cause of the request, so the line may drop here.
    update_irq();
    return value;
}

UartEffects Uart8250::write(uint8_t offset, uint8_t value, uint64_t now_ns) {
    settle(now_ns);
    UartEffects effects;
    bool latch = (lcr_ & kLcrLatch) != 0;
    switch (offset & 7) {
    case kUartData:
        if (latch) {
            dll_ = value;
        } else {
            transmit(value, now_ns);
            effects.sending = true;
        }
        break;
    case kUartIer:
        if (latch) {
            dlm_ = value;
        } else {
            // Enabling the THR-empty interrupt with the register empty raises it.
            if ((ier_ & kIerThre) == 0 && (value & kIerThre) != 0 && thre_set()) thre_indication_ = true;
            ier_ = static_cast<uint8_t>(value & 0x0F);
        }
        break;
    case kUartLcr:
        lcr_ = value;
        // Divisor bytes written with the latch open are reported only now, when both halves are
        // in.
        effects.frame_set = (lcr_ & kLcrLatch) == 0;
        if (effects.frame_set && frame() != reported_frame_) {
            reported_frame_ = frame();
            effects.frame_changed = true;
        }
        break;
    case kUartMcr:
        write_mcr(value, effects);
        break;
    case kUartScr:
        scr_ = value;
        break;
    default:
        break;  // IIR, LSR and MSR take no writes here
    }
    update_irq();
    return effects;
}

void Uart8250::receive(uint8_t byte, uint64_t now_ns) {
    // Looped characters already due enter RBR first, so this one overruns them if they are unread.
    settle(now_ns);
    if ((mcr_ & kMcrLoop) == 0) take_character(byte);  // loopback cuts the receiver off the line
    update_irq();
}

void Uart8250::advance(uint64_t now_ns) {
    settle(now_ns);
    update_irq();
}

UartRegisters Uart8250::inspect(uint64_t now_ns) {
    settle(now_ns);
    update_irq();
    // Uses the value helpers instead of read, which would clear data ready, the errors and the
    // modem deltas.
    UartRegisters r;
    r.rbr = rbr_;
    r.thr = thr_;
    r.ier = ier_;
    r.iir = iir_value();
    r.lcr = lcr_;
    r.mcr = mcr_;
    r.lsr = lsr_value();
    r.msr = static_cast<uint8_t>(msr_lines_ | msr_delta_);
    r.scr = scr_;
    r.divisor = static_cast<uint16_t>(dlm_ << 8 | dll_);
    return r;
}

bool Uart8250::next_sent(UartSent& sent) {
    if (sent_.empty()) return false;
    sent = sent_.front();
    sent_.pop_front();
    return true;
}

uint64_t Uart8250::thre_at_ns() const {
    // A byte still in THR has yet to be taken, so the answer is a forecast from the present frame.
    return thr_full_ ? take_due_ns() + frame_bit_time_ns(frame()) : thre_ns_;
}

uint64_t Uart8250::temt_due_ns() const {
    // The waiting byte needs a whole character time after its turn comes: at 9600 8N1, with the
    // present character ending at 1042 us, TEMT sets at about 2083 us.
    if (thr_full_) return take_due_ns() + frame_character_time_ns(frame());
    return settled_ns_ >= tsr_done_ns_ ? 0 : tsr_done_ns_;
}

bool Uart8250::next_event_ns(uint64_t& when) const {
    bool any = false;
    auto consider = [&](uint64_t t) {
        if (!any || t < when) when = t;
        any = true;
    };
    // The time may already have passed, which means due at once. With nothing to come, `when` is
    // left untouched.
    if (thr_full_) consider(take_due_ns());
    if (!looped_.empty()) consider(looped_.front().time_ns);
    if ((ier_ & kIerThre) && !thre_risen_) consider(thre_at_ns());
    return any;
}

bool Uart8250::dtr() const {
    return (mcr_ & (kMcrLoop | kMcrDtr)) == kMcrDtr;
}

bool Uart8250::rts() const {
    return (mcr_ & (kMcrLoop | kMcrRts)) == kMcrRts;
}

void Uart8250::settle(uint64_t now_ns) {
    if (now_ns > settled_ns_) settled_ns_ = now_ns;
    // The take is dated when it fell due, not when it was noticed, so late calls do not stretch
    // the line's timing. It comes before the THRE check because it sets thre_ns_, and one long
    // step can pass both.
    if (thr_full_ && take_due_ns() <= settled_ns_) shift_out(take_due_ns());
    if (!thre_risen_ && thre_set()) {
        thre_risen_ = true;
        thre_indication_ = true;
    }
    // Several characters may fall due in one step; those the program had no chance to read count
    // as overruns.
    while (!looped_.empty() && looped_.front().time_ns <= settled_ns_) {
        take_character(looped_.front().byte);
        looped_.pop_front();
    }
}

void Uart8250::take_character(uint8_t byte) {
    if (data_ready_) line_errors_ |= kLsrOe;
    rbr_ = static_cast<uint8_t>(byte & frame_data_mask(frame()));
    data_ready_ = true;
}

// THR takes the byte; one still waiting there for the shift register is
// overwritten, and keeps its turn.
void Uart8250::transmit(uint8_t value, uint64_t now_ns) {
    thr_ = value;
    thre_indication_ = false;
    // A byte written after the shift register has emptied THR, but before THRE is back, comes
    // through here as a new one and overwrites nothing.
    if (!thr_full_) {
        thr_full_ = true;
        thr_written_ns_ = now_ns;
        thre_risen_ = false;
    }
    settle(now_ns);  // an idle shift register takes it at once
}

// The shift register takes THR's byte at `at_ns`: its start bit goes out.
void Uart8250::shift_out(uint64_t at_ns) {
    UartFrame f = frame();
    uint8_t byte = static_cast<uint8_t>(thr_ & frame_data_mask(f));
    thr_full_ = false;
    // For a byte taken at 0 at 9600 8N1, THRE returns at about 104 us and the stop bit ends at
    // about 1042 us.
    tsr_done_ns_ = at_ns + frame_character_time_ns(f);
    thre_ns_ = at_ns + frame_bit_time_ns(f);
    thre_risen_ = false;
    // The route is fixed at the take: changing the loopback bit later does not redirect a
    // character under way.
    if (mcr_ & kMcrLoop)
        looped_.push_back({byte, tsr_done_ns_});
    else
        sent_.push_back({byte, tsr_done_ns_});
}

void Uart8250::write_mcr(uint8_t value, UartEffects& effects) {
    // Loopback counts as both outputs off, so entering it with DTR or RTS on is a change at the
    // connector. Going from 0x0B to 0x1B sets modem_changed, makes the inputs 0xB0 and the deltas
    // 0x0B.
    uint8_t outputs_before = (mcr_ & kMcrLoop) ? 0 : static_cast<uint8_t>(mcr_ & (kMcrDtr | kMcrRts));
    mcr_ = static_cast<uint8_t>(value & 0x1F);
    uint8_t outputs = (mcr_ & kMcrLoop) ? 0 : static_cast<uint8_t>(mcr_ & (kMcrDtr | kMcrRts));
    effects.modem_changed = outputs != outputs_before;
    if (mcr_ & kMcrLoop) {
        uint8_t lines = 0;
        if (mcr_ & kMcrRts) lines |= kMsrCts;
        if (mcr_ & kMcrDtr) lines |= kMsrDsr;
        if (mcr_ & kMcrOut1) lines |= kMsrRi;
        if (mcr_ & kMcrOut2) lines |= kMsrDcd;
        set_modem_inputs(lines);
    } else {
        set_modem_inputs(0);  // no modem inputs come from the host line
    }
}

// Deltas accumulate until MSR is read, even if a line returns to its former level meanwhile.
void Uart8250::set_modem_inputs(uint8_t lines) {
    uint8_t changed = static_cast<uint8_t>(lines ^ msr_lines_);
    if (changed & kMsrCts) msr_delta_ |= 0x01;
    if (changed & kMsrDsr) msr_delta_ |= 0x02;
    if ((changed & kMsrRi) && (lines & kMsrRi) == 0) msr_delta_ |= 0x04;  // trailing edge only
    if (changed & kMsrDcd) msr_delta_ |= 0x08;
    msr_lines_ = lines;
}

// Built from the live registers, so a new frame applies from the next take; the character in the
// shift register keeps its end time.
UartFrame Uart8250::frame() const {
    UartFrame f;
    f.divisor = static_cast<uint16_t>(dlm_ << 8 | dll_);
    f.lcr = lcr_;
    return f;
}

// Priorities from the highest: line status, received data, THR empty,
// modem status; each only when enabled.
uint8_t Uart8250::iir_value() const {
    if ((ier_ & kIerLine) && line_errors_) return 0x06;
    if ((ier_ & kIerData) && data_ready_) return 0x04;
    if ((ier_ & kIerThre) && thre_indication_) return 0x02;
    if ((ier_ & kIerModem) && msr_delta_) return 0x00;
    return 0x01;
}

uint8_t Uart8250::lsr_value() const {
    uint8_t value = line_errors_;
    if (data_ready_) value |= kLsrDr;
    if (thre_set()) value |= kLsrThre;
    // Needs THR empty as well as the shift register done. A fresh chip, with all times 0, gives
    // 0x60.
    if (thre_set() && settled_ns_ >= tsr_done_ns_) value |= kLsrTemt;
    return value;
}

void Uart8250::update_irq() {
    bool level = (iir_value() & 0x01) == 0 && (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
    // When one cause replaces another the level stays high and nothing is reported, so an
    // edge-triggered controller sees no new request.
    if (level == irq_level_) return;
    irq_level_ = level;
    if (irq_) irq_(level);
}

}  // namespace host
