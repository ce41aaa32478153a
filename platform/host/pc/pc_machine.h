// The software PC under the program: two serial ports (COM1 at 0x3F8 on
// IRQ 4, COM2 at 0x2F8 on IRQ 3; com_port.h), the 8259, the vector table,
// the BIOS serial call, a timebase, and the CPU's side of interrupts.
//
// One thread drives it, the program's, as a PC's one CPU runs both the
// program and its handlers. The devices are wired as on a PC: each UART's
// request line goes to its IRQ input, and between two of the program's
// accesses, or while it waits, the CPU takes whatever interrupt the
// controller offers by running the handler on its vector to completion.
//
// Every wait the program makes (a pause, a look at LSR while THRE is
// clear) is the timebase's wait, which on the real clock is the host's
// event loop: the lines are served there, and a byte that a line brings is
// queued, with the time the UART's receiver can take it (one character
// time after the one before; see receive_due). It enters RBR at that time,
// in the wait or at the next access, and the handler runs then, as between
// two instructions. The host's other waits (room on the console, on a
// line) keep the devices going too (TimedDevices): a board that talks while
// the console is held still fills the program's ring. Each character the UART's shift register takes goes to
// its line as soon as the PC sees it taken. The virtual clock of the tests
// is the same loop with time that jumps: the bytes take the same path.
//
// A UART's line opens once the program has set its frame (LCR written
// with the divisor latch closed), or sends before it has: so a line is
// opened, purged and set up once, with the frame the program asked for
// (ComPort). The machine closes them all, on every way out.
#ifndef KIVRO_PLATFORM_HOST_PC_PC_MACHINE_H
#define KIVRO_PLATFORM_HOST_PC_PC_MACHINE_H

#include <stdint.h>

#include <memory>

#include "platform/host/pc/com_port.h"
#include "platform/host/pc/host_lag.h"
#include "platform/host/pc/line_backend.h"
#include "platform/host/pc/pic_8259.h"
#include "platform/host/pc/port_bus.h"
#include "platform/host/pc/timebase.h"
#include "platform/host/pc/uart_8250.h"
#include "platform/host/pc/vector_table.h"
#include "platform/platform.h"

namespace host {

const int kSerialPorts = 2;  // index 0 is COM1

struct SerialPortWiring {
    uint16_t base;
    uint8_t irq;
};
const SerialPortWiring kSerialWiring[kSerialPorts] = {{0x3F8, 4}, {0x2F8, 3}};

// Told of each character as it enters a UART's receiver buffer.
class ReceiveWatch {
public:
    // `kept` is what RBR holds of it (the word length's bits).
    virtual void entered(int index, uint8_t kept, uint64_t now_ns) = 0;

protected:
    ~ReceiveWatch() = default;
};

class PcMachine final : public PortBus, private TimedDevices, private PortOwner {
public:
    PcMachine(std::unique_ptr<Timebase> timebase, std::shared_ptr<LineBackend> com1,
              std::shared_ptr<LineBackend> com2);
    ~PcMachine();
    PcMachine(const PcMachine&) = delete;
    PcMachine& operator=(const PcMachine&) = delete;

    // The program's side: what platform.h's operations do.
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    FarPtr vector_get(uint8_t vector) const;
    void vector_set(uint8_t vector, FarPtr handler);
    FarPtr interrupt_entry(InterruptBody body);
    void bios_serial_init(uint16_t index, uint8_t params);
    void delay_ms(uint16_t ms);

    // For the host's waits beside the PC's own (a board's answer): where
    // the program would be now on a PC, and a wait until `deadline_ns` for
    // the far end, whose time the program does not owe afterwards.
    uint64_t program_now_ns();
    void wait_for_line(uint64_t deadline_ns);
    int last_sender() const { return last_sent_; }
    // Null: nobody is told.
    void watch_receivers(ReceiveWatch* watch) { watch_ = watch; }
    // True while the CPU runs an interrupt handler.
    bool in_interrupt() const override { return in_handler_; }

    // Takes every interrupt that is due.
    void service_interrupts();

    ComPort& port(int index) { return *ports_[index]; }
    Pic8259& pic() { return pic_; }
    const VectorTable& vectors() const { return vectors_; }
    Timebase& timebase() { return *timebase_; }
    uint32_t unexpected_interrupts() const { return unexpected_; }
    uint32_t handled_interrupts() const { return handled_; }

    // Gives every opened line back: the one way a line closes, also taken
    // on exit and by the destructor.
    void close_lines();

private:
    // The host's waits beside the PC's own keep the devices going.
    bool next_due_ns(uint64_t& when) override;
    void run_due() override;

    // What the ports tell the machine.
    void line_opened() override;
    void line_frame_changed() override;
    void sending(int index) override;
    void sent(bool waited_for_room, uint64_t since_ns) override;
    void byte_entered(int index, uint8_t kept, uint64_t now_ns) override;

    int uart_at(uint16_t port, uint8_t& offset) const;
    void before_access();
    void abort_point_here();
    void wait_until(uint64_t deadline_ns, bool on_time = true);
    void wait_for(const HostLag::Wait& wait);
    uint64_t transmitters_free_ns();
    void wait_for_transmitter(int index);
    void limit_catch_up();
    void count_host_io(uint64_t since_ns);
    void run_vector(uint8_t vector);

    std::unique_ptr<Timebase> timebase_;
    Pic8259 pic_;
    VectorTable vectors_;
    std::unique_ptr<ComPort> ports_[kSerialPorts];
    bool running_due_ = false;
    // Lets the exit hooks that close the lines know whether we still exist:
    // their weak pointer expires with us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    HostLag lag_;
    ReceiveWatch* watch_ = nullptr;
    int last_sent_ = 0;  // the UART that last sent

    InterruptBody body_ = nullptr;
    bool in_handler_ = false;  // the interrupt flag is clear
    uint32_t unexpected_ = 0;
    uint32_t handled_ = 0;
};

}  // namespace host

#endif
