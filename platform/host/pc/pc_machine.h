// The software PC under the program: two 8250s (COM1 at 0x3F8 on IRQ 4,
// COM2 at 0x2F8 on IRQ 3), the 8259, the vector table, the BIOS serial
// call, a timebase, and the CPU's side of interrupts.
//
// The devices are wired here as on a PC: each UART's request line goes to
// its IRQ input, and after every port access or arriving byte the CPU takes
// whatever interrupt the controller offers by running the handler on its
// vector to completion. With the real clock a byte arriving on a line's
// receive thread runs the handler on that thread, as an interrupt would
// preempt the program; one handler runs at a time (the CPU's interrupt
// flag), and an interrupt that falls due meanwhile is taken when it ends.
//
// Each character the UART's shift register takes goes to its line as soon
// as the PC sees it taken: at the access that took it, or, on the real
// clock, at the end of a wait that the taking cuts short. Each byte from a
// line enters its UART when the UART's receiver can take it: on the real
// clock the line's receive thread waits for that in line_received, on the
// virtual clock the byte waits as an event (next_event_ns).
//
// A UART's line is opened when the program first touches that UART, and
// no lock is held while a line opens or closes (a connect may take
// seconds, a close joins the line's receive thread).
#ifndef KIVRO_PLATFORM_HOST_PC_PC_MACHINE_H
#define KIVRO_PLATFORM_HOST_PC_PC_MACHINE_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class PcMachine final : public PortBus {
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
    void delay_for_answer(uint16_t ms, uint8_t prompt);

    // The lines' side (LineEvents).
    void line_received(int index, uint8_t byte);
    void line_lost(int index, const std::string& reason);
    // For tests: `byte` enters RBR now, whatever came before.
    void receive_now(int index, uint8_t byte);

    // Takes every interrupt that is due, on the calling thread.
    void service_interrupts();
    // Brings UART `index` up to now: hands on what it sent meanwhile, and
    // on the virtual clock takes in the bytes due by now.
    void advance_uart(int index);
    // The next time UART `index` or a byte waiting for it has something to
    // do without an access (the virtual clock's event).
    bool next_event_ns(int index, uint64_t& when);

    Uart8250& uart(int index) { return *uarts_[index]; }
    Pic8259& pic() { return pic_; }
    const VectorTable& vectors() const { return vectors_; }
    Timebase& timebase() { return *timebase_; }
    LineBackend* line(int index) { return lines_[index].get(); }
    uint32_t unexpected_interrupts() const { return unexpected_.load(); }
    uint32_t handled_interrupts() const { return handled_.load(); }

    // Gives every opened line back (also done on exit and by the destructor).
    void close_lines();

private:
    int uart_at(uint16_t port, uint8_t& offset) const;
    void before_access();
    void abort_point_here();
    void wait_until(uint64_t deadline_ns, bool on_time = true);
    void wait_for(const HostLag::Wait& wait);
    uint64_t transmitters_free_ns();
    void ensure_line_open(int index);
    bool open_line(int index, std::string& reason);
    void wait_for_transmitter(int index);
    void carry_out(int index, const UartEffects& effects);
    void hand_over_sent(int index, bool for_program);
    void count_host_io(uint64_t since_ns);
    bool answer_complete(int index, uint64_t quiet_ns, uint64_t& next_look_ns);
    void set_closing(const std::vector<int>& lines, bool closing);
    uint64_t receive_due(int index, uint64_t arrival_ns);
    bool hold_until(int index, uint64_t due_ns);
    void take_in_due(int index);
    void run_vector(uint8_t vector);
    struct FailureText {
        char text[512] = {};
        void set(const std::string& message);
    };
    // Prints the one-line message and ends the program with status 1.
    [[noreturn]] void fail(const FailureText& text);
    std::string describe(int index, const std::string& what) const;

    std::unique_ptr<Timebase> timebase_;
    Pic8259 pic_;
    VectorTable vectors_;
    std::unique_ptr<Uart8250> uarts_[kSerialPorts];
    std::shared_ptr<LineBackend> lines_[kSerialPorts];
    // Shared with the exit hook that closes the line, which may outlive us.
    std::shared_ptr<std::atomic<bool>> line_open_[kSerialPorts];
    // A line's open or close is under way: the others wait for it.
    std::mutex open_mutex_;
    std::condition_variable open_done_;
    bool line_busy_[kSerialPorts] = {};
    // Characters go to a line in the order the UART sent them.
    std::mutex send_mutex_[kSerialPorts];
    // The receivers' pace: when the last byte from each line was due in its
    // UART (the line's receive thread only), the bytes waiting for their
    // time on the virtual clock, and the lines being closed, whose waiting
    // receive threads are let go.
    uint64_t last_due_ns_[kSerialPorts] = {};
    struct Waiting {
        uint8_t byte;
        uint64_t due_ns;
    };
    std::mutex receive_mutex_;
    std::condition_variable receive_changed_;
    std::deque<Waiting> waiting_[kSerialPorts];
    bool closing_[kSerialPorts] = {};

    // The program's thread only.
    HostLag lag_;

    // For the answer wait: when each UART last took a byte from its line,
    // and when the prompt awaited on it came. Written on receive threads.
    std::mutex watch_mutex_;
    uint64_t received_ns_[kSerialPorts] = {};  // when the last byte came in
    uint64_t prompt_ns_[kSerialPorts] = {};    // when the awaited prompt came in
    uint8_t awaited_[kSerialPorts] = {};       // the prompt awaited, 0: none
    std::atomic<int> last_sent_{0};            // the UART that last sent

    std::atomic<InterruptBody> body_{nullptr};
    std::mutex cpu_mutex_;
    bool cpu_in_handler_ = false;  // the interrupt flag is clear
    std::atomic<uint32_t> unexpected_{0};
    std::atomic<uint32_t> handled_{0};
};

}  // namespace host

#endif
