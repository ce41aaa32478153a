#include "platform/host/pc/pc_machine.h"

#include "platform/host/pc/bios_serial.h"
#include "platform/host/runtime/process.h"

namespace host {

namespace {

const uint64_t kNsPerMs = 1000000;
// How often to look again while a tty still holds output for the wire.
const uint64_t kMinOutputPollNs = 50000;
// A wire that drains nothing for this long has stalled, as a write that
// finds no room for it has (the lines' own bound).
const uint64_t kMostOutputStallNs = 1000000000;

}  // namespace

PcMachine::PcMachine(std::unique_ptr<Timebase> timebase, std::shared_ptr<LineBackend> com1,
                     std::shared_ptr<LineBackend> com2)
    : timebase_(std::move(timebase)) {
    std::shared_ptr<LineBackend> lines[kSerialPorts] = {std::move(com1), std::move(com2)};
    for (int i = 0; i < kSerialPorts; ++i) {
        uint8_t irq = kSerialWiring[i].irq;
        PortOwner& owner = *this;
        ports_[i] = std::make_unique<ComPort>(i, *timebase_, owner, std::move(lines[i]),
                                              [this, irq](bool level) { pic_.set_line(irq, level); });
    }
    timebase_->run_devices_in_waits(this);
}

PcMachine::~PcMachine() {
    timebase_->run_devices_in_waits(nullptr);
    close_lines();
}

void PcMachine::close_lines() {
    for (int i = 0; i < kSerialPorts; ++i) ports_[i]->close();
}

// --- the program's side ----------------------------------------------------

uint8_t PcMachine::in(uint16_t port) {
    before_access();
    uint8_t offset;
    int index = uart_at(port, offset);
    uint8_t value = 0xFF;  // nothing decodes the port: the bus floats high
    if (index >= 0) {
        if (offset == kUartLsr && !in_handler_) wait_for_transmitter(index);
        value = ports_[index]->read(offset);
    } else if (port == kPicCommandPort || port == kPicDataPort) {
        value = pic_.read(port);
    }
    service_interrupts();
    return value;
}

// A byte for THR counts from where the program would be on a PC.
void PcMachine::out(uint16_t port, uint8_t value) {
    before_access();
    uint8_t offset;
    int index = uart_at(port, offset);
    if (index >= 0) {
        uint64_t now = timebase_->now_ns();
        uint64_t at = offset == kUartData && !in_handler_ ? lag_.exact_ns(now) : now;
        ports_[index]->write(offset, value, at);
    } else if (port == kPicCommandPort || port == kPicDataPort) {
        pic_.write(port, value);
    }
    service_interrupts();
}

FarPtr PcMachine::vector_get(uint8_t vector) const { return vectors_.get(vector); }

void PcMachine::vector_set(uint8_t vector, FarPtr handler) { vectors_.set(vector, handler); }

FarPtr PcMachine::interrupt_entry(InterruptBody body) {
    body_ = body;
    return kProgramInterruptEntry;
}

void PcMachine::bios_serial_init(uint16_t index, uint8_t params) {
    abort_point_here();
    bios_rom_serial_init(*this, index, params);
}

void PcMachine::delay_ms(uint16_t ms) {
    abort_point_here();
    uint64_t start = timebase_->now_ns();
    uint64_t free = timebase_->keeps_exact_time() ? 0 : transmitters_free_ns();
    wait_for(lag_.pause(start, ms * kNsPerMs, free));
}

uint64_t PcMachine::program_now_ns() { return lag_.exact_ns(timebase_->now_ns()); }

void PcMachine::wait_for_line(uint64_t deadline_ns) {
    wait_until(deadline_ns);
    lag_.forget();
}

int PcMachine::uart_at(uint16_t port, uint8_t& offset) const {
    for (int i = 0; i < kSerialPorts; ++i) {
        uint16_t base = kSerialWiring[i].base;
        if (port >= base && port < base + 8) {
            offset = static_cast<uint8_t>(port - base);
            return i;
        }
    }
    return -1;
}

// Between two of the program's instructions: what came in meanwhile
// enters its receiver, and its interrupt is taken first.
void PcMachine::before_access() {
    timebase_->port_access();
    abort_point_here();
    for (int i = 0; i < kSerialPorts; ++i) ports_[i]->take_in_due();
}

void PcMachine::abort_point_here() {
    if (!in_handler_) host::abort_point();
}

// A wait ends early for one thing only: an abort, taken here. It also
// stops short when a UART or a byte waiting for it has something to do, or
// a line had news, and then goes on. A wait that need not end `on_time`
// spares the host the effort.
void PcMachine::wait_until(uint64_t deadline_ns, bool on_time) {
    for (;;) {
        uint64_t now = timebase_->now_ns();
        if (now >= deadline_ns) return;
        uint64_t until = deadline_ns;
        for (int i = 0; i < kSerialPorts; ++i) {
            uint64_t when;
            if (ports_[i]->next_event_ns(when) && when < until) until = when;
        }
        if (on_time && until == deadline_ns)
            timebase_->wait_until(until);
        else
            timebase_->sleep_until(until);
        for (int i = 0; i < kSerialPorts; ++i) ports_[i]->advance();
        service_interrupts();
        abort_point_here();
    }
}

// A wait the transmitter ends may end late: its lateness is owed.
void PcMachine::wait_for(const HostLag::Wait& wait) {
    uint64_t started = timebase_->now_ns();
    wait_until(wait.host_end_ns, !wait.for_transmitter);
    lag_.waited(started, timebase_->now_ns(), wait);
}

// When the transmitters of the open lines will all be idle; 0: they are.
uint64_t PcMachine::transmitters_free_ns() {
    uint64_t free = 0;
    for (int i = 0; i < kSerialPorts; ++i) {
        if (!ports_[i]->line_open()) continue;
        uint64_t due = ports_[i]->uart().temt_due_ns();
        if (due > free) free = due;
    }
    return free;
}

// The program keeps one time for both lines: it may make up no more than
// the faster of them allows.
void PcMachine::limit_catch_up() {
    uint64_t limit = 0;
    for (int i = 0; i < kSerialPorts; ++i) {
        if (!ports_[i]->line_open()) continue;
        uint64_t line_limit = catch_up_limit_ns(frame_character_time_ns(ports_[i]->uart().frame()));
        if (limit == 0 || line_limit < limit) limit = line_limit;
    }
    lag_.set_limit(limit);
}

void PcMachine::count_host_io(uint64_t since_ns) {
    if (!in_handler_) lag_.spent_on_io(timebase_->now_ns() - since_ns);
}

// Like a bus wait state: a look at LSR while THRE is clear waits until it
// sets, as a program polling it would, so the program neither spins nor
// runs ahead of the wire. A transmitter gone idle also waits for whatever
// a serial device still queues for its wire: the line sets the pace then,
// not the model; and a device that stops taking it (a board that no longer
// reads its USB port) ends the run as a write that finds no room does.
void PcMachine::wait_for_transmitter(int index) {
    ComPort& port = *ports_[index];
    size_t queued_before = 0;
    uint64_t drained_ns = 0;  // when the queue last moved
    for (;;) {
        port.advance();
        uint64_t now = timebase_->now_ns();
        uint64_t thre = port.uart().thre_at_ns();
        if (thre > lag_.exact_ns(now)) {
            wait_for(lag_.until(now, thre));
            continue;
        }
        if (!port.line_open() || port.lost() || !port.line().has_wire() || port.uart().temt_due_ns() != 0) return;
        size_t queued = port.line().output_queued();
        count_host_io(now);
        if (queued == 0) return;
        lag_.forget();
        if (queued != queued_before) {
            drained_ns = now;
            queued_before = queued;
        } else if (now - drained_ns >= kMostOutputStallNs) {
            port.line_lost(kOutputStalledReason);
            return;
        }
        uint64_t poll = frame_character_time_ns(port.uart().frame()) / 4;
        wait_until(now + (poll > kMinOutputPollNs ? poll : kMinOutputPollNs));
    }
}

// --- what the ports tell the machine ------------------------------------------

// Each line opened registers its own hook: the lines closed through the PC.
void PcMachine::line_opened() {
    limit_catch_up();
    std::weak_ptr<bool> alive = alive_;
    host::at_exit([this, alive] {
        if (alive.lock()) close_lines();
    });
}

void PcMachine::line_frame_changed() { limit_catch_up(); }

void PcMachine::sending(int index) { last_sent_ = index; }

// What the host spends on a character counts against the program; what a
// line spends waiting for room is the far end's, as the answer wait's is
// (wait_for_line), so no pause after it is cut to make it up.
void PcMachine::sent(bool waited_for_room, uint64_t since_ns) {
    if (waited_for_room)
        lag_.forget();
    else
        count_host_io(since_ns);
}

void PcMachine::byte_entered(int index, uint8_t kept, uint64_t now_ns) {
    if (watch_ != nullptr) watch_->entered(index, kept, now_ns);
    service_interrupts();
}

// --- the loop's run of the devices -------------------------------------------

// Nothing while they are being run already, or the handler runs: what the
// host waits for then holds the devices until it comes.
bool PcMachine::next_due_ns(uint64_t& when) {
    if (running_due_ || in_handler_) return false;
    bool any = false;
    for (int i = 0; i < kSerialPorts; ++i) {
        uint64_t t;
        if (ports_[i]->line_open() && ports_[i]->next_event_ns(t) && (!any || t < when)) {
            when = t;
            any = true;
        }
    }
    return any;
}

void PcMachine::run_due() {
    running_due_ = true;
    for (int i = 0; i < kSerialPorts; ++i)
        if (ports_[i]->line_open()) ports_[i]->advance();
    service_interrupts();
    running_due_ = false;
}

// --- the CPU's side of interrupts ---------------------------------------------

// One handler at a time (the CPU's interrupt flag): an interrupt that falls
// due meanwhile is taken when it returns.
void PcMachine::service_interrupts() {
    if (in_handler_) return;
    for (;;) {
        int vector = pic_.acknowledge();
        if (vector < 0) return;
        in_handler_ = true;
        run_vector(static_cast<uint8_t>(vector));
        in_handler_ = false;
    }
}

// The program's entry runs its body. Anything else stands for the BIOS's
// handler: it ends the interrupt and is counted, as no interrupt should
// ever reach it while the program owns a line.
void PcMachine::run_vector(uint8_t vector) {
    FarPtr handler = vectors_.get(vector);
    if (handler == kProgramInterruptEntry && body_ != nullptr) {
        ++handled_;
        body_();
        return;
    }
    ++unexpected_;
    pic_.write(kPicCommandPort, 0x20);
}

}  // namespace host
