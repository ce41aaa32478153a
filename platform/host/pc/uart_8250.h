// A software 8250 UART: the registers a program reaches through port I/O,
// and the line side that takes and gives characters.
//
// The chip locks itself, as a bus serialises accesses, so the program and a
// receive thread may use it at once. Time comes from the caller: every call
// says what the time is, and timed state (the transmitter emptying, bytes
// coming round in loopback) is brought up to it first.
//
// Interrupt request: INTRPT is gated by OUT2 onto the bus, as on PC serial
// cards; in loopback the outputs are forced inactive, so no request leaves
// the chip. The level is reported through `IrqLine` whenever it changes,
// with the chip's lock held, so the controller sees levels in order.
#ifndef KIVRO_PLATFORM_HOST_PC_UART_8250_H
#define KIVRO_PLATFORM_HOST_PC_UART_8250_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <mutex>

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
// carries it out after the access, outside the chip's lock.
struct UartEffects {
    bool sent = false;           // a character went onto the line
    uint8_t byte = 0;            // its bits (the word length's worth)
    uint64_t sent_done_ns = 0;   // when its stop bit ends
    bool frame_changed = false;  // the latch is closed on a new frame
    bool modem_changed = false;  // DTR or RTS changed on the connector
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

    // Without side effects beyond time passing.
    UartRegisters inspect(uint64_t now_ns);
    bool holding_byte() const;            // data ready: RBR not read yet
    uint64_t transmitter_due_ns() const;  // when THRE sets; 0 when it is set
    bool next_change_ns(uint64_t& when) const;  // the next timed change, if any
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
    void transmit(uint8_t value, uint64_t now_ns, UartEffects& effects);
    void write_mcr(uint8_t value, UartEffects& effects);
    void set_modem_inputs(uint8_t lines);
    UartFrame frame_locked() const;
    uint8_t iir_locked() const;
    uint8_t lsr_locked() const;
    void update_irq();

    mutable std::mutex mutex_;
    IrqLine irq_;
    bool irq_level_ = false;

    // As a power-up leaves them, with a 9600 8N1 divisor and frame.
    uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
    uint8_t dll_ = 12, dlm_ = 0;
    uint8_t line_errors_ = 0;  // LSR bits 1-4: overrun, parity, framing, break
    bool data_ready_ = false;
    bool thre_indication_ = false;  // the THR-empty interrupt's own flag
    bool transmitting_ = false;     // THRE and TEMT clear
    uint64_t transmit_done_ns_ = 0;
    uint8_t msr_lines_ = 0;  // MSR bits 4-7
    uint8_t msr_delta_ = 0;  // MSR bits 0-3
    UartFrame reported_frame_;
    std::deque<Looped> looped_;
};

}  // namespace host

#endif
