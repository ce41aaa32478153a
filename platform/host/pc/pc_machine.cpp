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
    lines_[0] = std::move(com1);
    lines_[1] = std::move(com2);
    for (int i = 0; i < kSerialPorts; ++i) {
        uint8_t irq = kSerialWiring[i].irq;
        uarts_[i] = std::make_unique<Uart8250>([this, irq](bool level) { pic_.set_line(irq, level); });
    }
    timebase_->keep_going(this);
}

PcMachine::~PcMachine() {
    timebase_->keep_going(nullptr);
    close_lines();
}

// What waited for a receiver goes with its line.
void PcMachine::close_lines() {
    for (int i = 0; i < kSerialPorts; ++i) {
        if (!line_open_[i]) continue;
        line_open_[i] = false;
        waiting_[i].clear();
        lines_[i]->close();
    }
}

// --- the program's side ----------------------------------------------------

uint8_t PcMachine::in(uint16_t port) {
    before_access();
    uint8_t offset;
    int index = uart_at(port, offset);
    uint8_t value = 0xFF;  // nothing decodes the port: the bus floats high
    if (index >= 0) {
        if (offset == kUartLsr && !in_handler_) wait_for_transmitter(index);
        value = uarts_[index]->read(offset, timebase_->now_ns());
        hand_over_sent(index);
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
        carry_out(index, uarts_[index]->write(offset, value, at));
        hand_over_sent(index);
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
    for (int i = 0; i < kSerialPorts; ++i) take_in_due(i);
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
            if (next_event_ns(i, when) && when < until) until = when;
        }
        if (on_time && until == deadline_ns)
            timebase_->wait_until(until);
        else
            timebase_->wait_about(until);
        for (int i = 0; i < kSerialPorts; ++i) advance_uart(i);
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
        if (!line_open_[i]) continue;
        uint64_t due = uarts_[i]->temt_due_ns();
        if (due > free) free = due;
    }
    return free;
}

// The program keeps one time for both lines: it may make up no more than
// the faster of them allows.
void PcMachine::limit_catch_up() {
    uint64_t limit = 0;
    for (int i = 0; i < kSerialPorts; ++i) {
        if (!line_open_[i]) continue;
        uint64_t line_limit = catch_up_limit_ns(frame_character_time_ns(uarts_[i]->frame()));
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
    size_t queued_before = 0;
    uint64_t drained_ns = 0;  // when the queue last moved
    for (;;) {
        advance_uart(index);
        uint64_t now = timebase_->now_ns();
        uint64_t thre = uarts_[index]->thre_at_ns();
        if (thre > lag_.exact_ns(now)) {
            wait_for(lag_.until(now, thre));
            continue;
        }
        if (!line_open_[index] || lost_[index] || !lines_[index]->has_wire() || uarts_[index]->temt_due_ns() != 0)
            return;
        size_t queued = lines_[index]->output_queued();
        count_host_io(now);
        if (queued == 0) return;
        lag_.forget();
        if (queued != queued_before) {
            drained_ns = now;
            queued_before = queued;
        } else if (now - drained_ns >= kMostOutputStallNs) {
            line_lost(index, kOutputStalledReason);
            return;
        }
        uint64_t poll = frame_character_time_ns(uarts_[index]->frame()) / 4;
        wait_until(now + (poll > kMinOutputPollNs ? poll : kMinOutputPollNs));
    }
}

// A line opened here has the UART's frame and modem lines already.
void PcMachine::carry_out(int index, const UartEffects& effects) {
    if (!line_open_[index]) {
        if (effects.frame_set || effects.sending) open_for(index);
        return;
    }
    LineBackend& line = *lines_[index];
    if (effects.frame_changed) {
        char failure[512] = {};
        {
            std::string reason;
            if (!line.configure(uarts_[index]->frame(), reason))
                describe(index, reason).copy(failure, sizeof failure - 1);
        }
        if (failure[0] != '\0') fail_run(failure);
        limit_catch_up();
        abort_point_here();  // the line was lost, or the user gave up, meanwhile
    }
    if (effects.modem_changed) line.set_modem_lines(uarts_[index]->dtr(), uarts_[index]->rts());
}

// --- opening lines ----------------------------------------------------------

// A failure ends the program once the reason's string is gone (process.h).
// An opening cut short by an interruption (Ctrl-C during a connect) ends
// the run as the interruption does; and while the program is being
// stopped no line is opened at all, so its abort handler gives the UART
// back without connecting again.
bool PcMachine::open_for(int index) {
    if (host::abort_pending()) return false;
    char failure[512] = {};
    bool opened;
    {
        std::string reason;
        opened = open_line(index, reason);
        if (!opened && !host::abort_pending()) describe(index, reason).copy(failure, sizeof failure - 1);
    }
    if (opened) return true;
    if (failure[0] != '\0') fail_run(failure);
    abort_point_here();
    return false;
}

bool PcMachine::open_line(int index, std::string& reason) {
    LineEvents events;
    events.room = [this, index] { return line_room(index); };
    events.received = [this, index](uint8_t byte) { line_received(index, byte); };
    events.lost = [this, index](const std::string& why) { line_lost(index, why); };
    LineBackend& line = *lines_[index];
    if (!line.open(uarts_[index]->frame(), events, reason)) return false;
    line.set_modem_lines(uarts_[index]->dtr(), uarts_[index]->rts());
    line_open_[index] = true;
    lost_[index] = false;
    last_due_ns_[index] = 0;
    limit_catch_up();
    std::weak_ptr<bool> alive = alive_;
    host::at_exit([this, alive] {
        if (alive.lock()) close_lines();
    });
    return true;
}

std::string PcMachine::describe(int index, const std::string& what) const {
    return "kivro: COM" + std::to_string(index + 1) + " is " + lines_[index]->name() + ": " + what;
}

// --- sending ------------------------------------------------------------------

// What the host spends on it counts against the program; what a line
// spends waiting for room is the far end's, as the answer wait's is
// (wait_for_line), so no pause after it is cut to make it up. A line given
// up while the run stops gets nothing more. A line that waits for room may
// let time pass, and with it the UART's next character: that one goes
// after it, from the outer call.
void PcMachine::hand_over_sent(int index) {
    if (sending_[index]) return;
    sending_[index] = true;
    UartSent sent;
    while (uarts_[index]->next_sent(sent)) {
        if (!line_open_[index]) continue;
        last_sent_ = index;
        uint64_t start = timebase_->now_ns();
        if (lines_[index]->transmit(sent.byte, sent.done_ns))
            lag_.forget();
        else
            count_host_io(start);
    }
    sending_[index] = false;
}

// --- receiving ----------------------------------------------------------------

size_t PcMachine::line_room(int index) const {
    size_t held = waiting_[index].size();
    return held < kReceiveQueueBytes ? kReceiveQueueBytes - held : 0;
}

// A receiver takes a character in one character time, and one after the
// other: a byte enters RBR no sooner than a character time after the one
// before, and, where no wire took its time on the way (a pty, a socket),
// a character time after it reached the host. So a handler always has a
// character time to read RBR, and a far end that sends faster than the
// line is held to the line's rate.
uint64_t PcMachine::receive_due(int index, uint64_t arrival_ns) {
    uint64_t character = frame_character_time_ns(uarts_[index]->frame());
    uint64_t due = arrival_ns + (lines_[index]->has_wire() ? 0 : character);
    uint64_t after_last = last_due_ns_[index] + character;
    if (last_due_ns_[index] != 0 && due < after_last) due = after_last;
    last_due_ns_[index] = due;
    return due;
}

void PcMachine::line_received(int index, uint8_t byte) {
    if (!line_open_[index]) return;
    waiting_[index].push_back({byte, receive_due(index, timebase_->now_ns())});
}

// Not inside a handler: a byte due meanwhile enters after it, so that a
// host that woke late does not overrun the receiver by catching up.
void PcMachine::take_in_due(int index) {
    while (!in_handler_ && !waiting_[index].empty() && waiting_[index].front().due_ns <= timebase_->now_ns()) {
        uint8_t byte = waiting_[index].front().byte;
        waiting_[index].pop_front();
        receive_now(index, byte);
    }
}

void PcMachine::receive_now(int index, uint8_t byte) {
    Uart8250& u = *uarts_[index];
    uint64_t now = timebase_->now_ns();
    u.receive(byte, now);
    hand_over_sent(index);
    if (watch_ != nullptr) watch_->entered(index, static_cast<uint8_t>(byte & frame_data_mask(u.frame())), now);
    service_interrupts();
}

void PcMachine::line_lost(int index, const std::string& reason) {
    lost_[index] = true;
    host::request_abort(describe(index, "line lost: " + reason));
}

void PcMachine::advance_uart(int index) {
    uarts_[index]->advance(timebase_->now_ns());
    hand_over_sent(index);
    take_in_due(index);
}

bool PcMachine::next_event_ns(int index, uint64_t& when) {
    bool any = uarts_[index]->next_event_ns(when);
    if (!waiting_[index].empty() && (!any || waiting_[index].front().due_ns < when)) {
        when = waiting_[index].front().due_ns;
        any = true;
    }
    return any;
}

// Nothing while they are being run already, or the handler runs: what the
// host waits for then holds the devices until it comes.
bool PcMachine::next_due_ns(uint64_t& when) {
    if (running_due_ || in_handler_) return false;
    bool any = false;
    for (int i = 0; i < kSerialPorts; ++i) {
        uint64_t t;
        if (line_open_[i] && next_event_ns(i, t) && (!any || t < when)) {
            when = t;
            any = true;
        }
    }
    return any;
}

void PcMachine::run_due() {
    running_due_ = true;
    for (int i = 0; i < kSerialPorts; ++i)
        if (line_open_[i]) advance_uart(i);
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
