// One serial port of the software PC: its 8250, the line on the far side
// of its connector, that line's life (opened once the frame is whole, lost,
// closed), and the bytes the line brings, queued at the receiver's pace.
//
// The machine wires it (its IRQ input, its place on the bus) and keeps the
// CPU's side: the port tells it, through PortOwner, what the program's
// time and its interrupts must know of.
#ifndef KIVRO_PLATFORM_HOST_PC_COM_PORT_H
#define KIVRO_PLATFORM_HOST_PC_COM_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/pc/line_backend.h"
#include "platform/host/pc/timebase.h"
#include "platform/host/pc/uart_8250.h"

namespace host {

// How many received bytes the PC holds for a UART's receiver at most: a
// USB adapter's packet. The rest waits in the host.
const size_t kReceiveQueueBytes = 64;

// What a port needs of the machine it sits in.
class PortOwner {
public:
    // True while the CPU runs an interrupt handler: nothing enters RBR
    // then, and the program's aborts wait.
    virtual bool in_interrupt() const = 0;
    // The line opened: the machine closes it on every way out. Its pace,
    // as when its frame changes, bounds what the program may catch up.
    virtual void line_opened() = 0;
    virtual void line_frame_changed() = 0;
    // Around each character handed to the line: whether the line waited
    // for room (the far end's time) or the host spent `since_ns` on it.
    virtual void sending(int index) = 0;
    virtual void sent(bool waited_for_room, uint64_t since_ns) = 0;
    // A character entered RBR; `kept` is what RBR holds of it.
    virtual void byte_entered(int index, uint8_t kept, uint64_t now_ns) = 0;

protected:
    ~PortOwner() = default;
};

class ComPort {
public:
    ComPort(int index, Timebase& timebase, PortOwner& owner, std::shared_ptr<LineBackend> line,
            std::function<void(bool level)> irq);
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // The program's accesses to the UART's registers.
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value, uint64_t at_ns);

    Uart8250& uart() { return uart_; }
    LineBackend& line() { return *line_; }
    bool line_open() const { return line_open_; }
    // The line reported its loss: nothing more is waited for.
    bool lost() const { return lost_; }

    // Brings the UART up to now: hands on what it sent meanwhile, and takes
    // in the bytes due by now.
    void advance();
    // What came in and is due by now enters RBR (not inside a handler).
    void take_in_due();
    // The next time the UART or a byte waiting for it has something to do
    // without an access.
    bool next_event_ns(uint64_t& when);
    // When the last byte waiting for the UART is due in it; 0: none waits.
    uint64_t last_queued_due_ns() const { return waiting_.empty() ? 0 : waiting_.back().due_ns; }

    // The line's side (LineEvents).
    size_t line_room() const;
    void line_received(uint8_t byte);
    void line_lost(const std::string& reason);
    // For tests: `byte` enters RBR now, whatever came before.
    void receive_now(uint8_t byte);

    // Gives the line back, and what waited for the receiver with it.
    void close();

private:
    struct Waiting {
        uint8_t byte;
        uint64_t due_ns;
    };

    // Gives each character the shift register took to the line.
    void hand_over_sent();
    void apply_effects(const UartEffects& effects);
    bool open_line_or_end_run();
    bool take_line(std::string& reason);
    uint64_t receive_due(uint64_t arrival_ns);
    void abort_point_here();
    std::string describe(const std::string& what) const;

    const int index_;
    Timebase& timebase_;
    PortOwner& owner_;
    Uart8250 uart_;
    std::shared_ptr<LineBackend> line_;
    bool line_open_ = false;
    bool sending_ = false;  // a character is on its way to the line
    bool lost_ = false;

    // The receiver's pace: when the last byte from the line is due in the
    // UART, and the bytes waiting for their time.
    uint64_t last_due_ns_ = 0;
    std::deque<Waiting> waiting_;
};

}  // namespace host

#endif
