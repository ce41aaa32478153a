// A software 8250 UART: the registers a program reaches through port I/O,
// and the line side that takes and gives characters.
//
// Time comes from the caller: every call says what the time is, and timed state (the transmitter's stages, bytes
// coming round in loopback) is brought up to it first. A time earlier than
// one already seen moves nothing back; a write to THR at such a time counts
// from it (the real clock's program may lag where it would be on a PC).
//
// The transmitter has the part's two stages. A byte written to THR waits
// there until the shift register is free, which takes it at once when idle,
// else when the character before has sent its stop bit. THRE comes back a
// bit time after the shift register has taken the byte; a byte written
// while THRE is still clear and the one before still waits in THR takes its
// place, and that one is lost. TEMT is set when the last stop bit is out.
// Each character that the shift register takes is queued for the caller,
// with the time its stop bit ends (next_sent).
//
// Interrupt request: INTRPT is gated by OUT2 onto the bus, as on PC serial
// cards; in loopback the outputs are forced inactive, so no request leaves
// the chip. The level is reported through `IrqLine` whenever it changes.
#ifndef KIVRO_PLATFORM_HOST_PC_UART_8250_H
#define KIVRO_PLATFORM_HOST_PC_UART_8250_H

#include <stdint.h>

#include <deque>
#include <functional>

#include "platform/host/pc/uart_frame.h"

namespace host {

// Register offsets from the base address.
const uint8_t kUartData = 0;  // RBR / THR; DLL with the latch open
const uint8_t kUartIer = 1;   // DLM with the latch open
const uint8_t kUartIir = 2;
const uint8_t kUartLcr = 3;
const uint8_t kUartMcr = 4;
const uint8_t kUartLsr = 5;
const uint8_t kUartMsr = 6;
const uint8_t kUartScr = 7;

// What a register write asks of the world outside the chip. The caller
// carries it out after the access.
struct UartEffects {
    bool frame_set = false;      // LCR written with the latch closed: the frame is whole
    bool frame_changed = false;  // ... and it is a new one
    bool modem_changed = false;  // DTR or RTS changed on the connector
    bool sending = false;        // THR took a character for the line
};

// A character the shift register has taken for the line.
struct UartSent {
    uint8_t byte;      // its bits (the word length's worth)
    uint64_t done_ns;  // when its stop bit ends
};

// Every register as a read would see it, without the read's effects.
struct UartRegisters {
    uint8_t rbr, thr, ier, iir, lcr, mcr, lsr, msr, scr;
    uint16_t divisor;
};

class Uart8250 {
public:
    using IrqLine = std::function<void(bool level)>;

    explicit Uart8250(IrqLine irq);

    uint8_t read(uint8_t offset, uint64_t now_ns);
    UartEffects write(uint8_t offset, uint8_t value, uint64_t now_ns);

    // A character from the line whose stop bit ended at `now_ns`. Arriving
    // while the last one is unread, it overwrites it and sets overrun.
    void receive(uint8_t byte, uint64_t now_ns);
    void advance(uint64_t now_ns);

    // The oldest character taken for the line and not yet handed on.
    bool next_sent(UartSent& sent);

    // Without side effects beyond time passing.
    UartRegisters inspect(uint64_t now_ns);
    // When THRE came back, or will: set from then on while THR stays empty.
    uint64_t thre_at_ns() const;
    uint64_t temt_due_ns() const;  // when TEMT sets; 0 while it is set
    // The next moment at which the chip does something that shows outside
    // it without an access: the shift register taking a character, a looped
    // character arriving, THRE rising with its interrupt enabled.
    bool next_event_ns(uint64_t& when) const;
    UartFrame frame() const;
    bool dtr() const;  // on the connector: off in loopback
    bool rts() const;

private:
    struct Looped {
        uint8_t byte;
        uint64_t time_ns;
    };

    void settle(uint64_t now_ns);
    void take_character(uint8_t byte);
    void transmit(uint8_t value, uint64_t now_ns);
    void shift_out(uint64_t at_ns);
    uint64_t take_due_ns() const { return thr_written_ns_ > tsr_done_ns_ ? thr_written_ns_ : tsr_done_ns_; }
    bool thre_set() const { return !thr_full_ && settled_ns_ >= thre_ns_; }
    void write_mcr(uint8_t value, UartEffects& effects);
    void set_modem_inputs(uint8_t lines);
    uint8_t iir_value() const;
    uint8_t lsr_value() const;
    void update_irq();

    IrqLine irq_;
    bool irq_level_ = false;

    // As a power-up leaves them, with a 9600 8N1 divisor and frame.
    uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
    uint8_t dll_ = 12, dlm_ = 0;
    uint8_t line_errors_ = 0;  // LSR bits 1-4: overrun, parity, framing, break
    bool data_ready_ = false;
    bool thre_indication_ = false;  // the THR-empty interrupt's own flag
    // The transmitter: THR holding a byte for the shift register since
    // `thr_written_ns_`; the shift register's character ending at
    // `tsr_done_ns_`; THRE back at `thre_ns_` once THR is empty.
    bool thr_full_ = false;
    uint64_t thr_written_ns_ = 0;
    uint64_t tsr_done_ns_ = 0;
    uint64_t thre_ns_ = 0;
    bool thre_risen_ = true;  // the last rise of THRE has set the indication
    uint64_t settled_ns_ = 0;  // the latest time brought up to
    std::deque<UartSent> sent_;
    uint8_t msr_lines_ = 0;  // MSR bits 4-7
    uint8_t msr_delta_ = 0;  // MSR bits 0-3
    UartFrame reported_frame_;
    std::deque<Looped> looped_;
};

}  // namespace host

#endif
