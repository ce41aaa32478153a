#include "platform/host/pc/pc_machine.h"

#include <chrono>
#include <vector>

#include "platform/host/pc/bios_serial.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/transfer_progress.h"

namespace host {

namespace {

const uint64_t kNsPerMs = 1000000;
// How often to look again while a tty still holds output for the wire.
const uint64_t kMinOutputPollNs = 50000;
// The last part of a receive thread's hold, slept on the clock: longer than
// a coarse timer's tick, short enough that a close waits for it unnoticed.
const uint64_t kPreciseHoldNs = 20 * kNsPerMs;

// True while this thread runs an interrupt handler: the program's abort
// handler never runs inside one.
thread_local bool in_handler = false;

}  // namespace

PcMachine::PcMachine(std::unique_ptr<Timebase> timebase, std::shared_ptr<LineBackend> com1,
                     std::shared_ptr<LineBackend> com2)
    : timebase_(std::move(timebase)) {
    lines_[0] = std::move(com1);
    lines_[1] = std::move(com2);
    for (int i = 0; i < kSerialPorts; ++i) {
        uint8_t irq = kSerialWiring[i].irq;
        uarts_[i] = std::make_unique<Uart8250>([this, irq](bool level) { pic_.set_line(irq, level); });
        line_open_[i] = std::make_shared<std::atomic<bool>>(false);
    }
}

PcMachine::~PcMachine() { close_lines(); }

// The lines are closed with no lock held (closing one joins its receive
// thread, whose interrupt handler may be waiting on the PC); an open under
// way on another thread is waited for first.
void PcMachine::close_lines() {
    std::vector<int> closing;
    {
        std::unique_lock<std::mutex> lock(open_mutex_);
        for (int i = 0; i < kSerialPorts; ++i) {
            open_done_.wait(lock, [this, i] { return !line_busy_[i]; });
            if (!line_open_[i]->load()) continue;
            line_busy_[i] = true;
            closing.push_back(i);
        }
    }
    set_closing(closing, true);
    for (int i : closing) lines_[i]->close();
    set_closing(closing, false);
    std::lock_guard<std::mutex> lock(open_mutex_);
    for (int i : closing) {
        line_open_[i]->store(false);
        line_busy_[i] = false;
    }
    open_done_.notify_all();
}

// A receive thread waiting for its byte's time is let go at once, so that
// the line's close can join it; what waited on the virtual clock is gone.
void PcMachine::set_closing(const std::vector<int>& lines, bool closing) {
    {
        std::lock_guard<std::mutex> lock(receive_mutex_);
        for (int i : lines) {
            closing_[i] = closing;
            waiting_[i].clear();
        }
    }
    receive_changed_.notify_all();
}

// --- the program's side ----------------------------------------------------

uint8_t PcMachine::in(uint16_t port) {
    before_access();
    uint8_t offset;
    int index = uart_at(port, offset);
    uint8_t value = 0xFF;  // nothing decodes the port: the bus floats high
    if (index >= 0) {
        ensure_line_open(index);
        if (offset == kUartLsr && !in_handler) wait_for_transmitter(index);
        value = uarts_[index]->read(offset, timebase_->now_ns());
        hand_over_sent(index, true);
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
        ensure_line_open(index);
        uint64_t now = timebase_->now_ns();
        uint64_t at = offset == kUartData && !in_handler ? lag_.exact_ns(now) : now;
        carry_out(index, uarts_[index]->write(offset, value, at));
        hand_over_sent(index, true);
    } else if (port == kPicCommandPort || port == kPicDataPort) {
        pic_.write(port, value);
    }
    service_interrupts();
}

FarPtr PcMachine::vector_get(uint8_t vector) const { return vectors_.get(vector); }

void PcMachine::vector_set(uint8_t vector, FarPtr handler) { vectors_.set(vector, handler); }

FarPtr PcMachine::interrupt_entry(InterruptBody body) {
    body_.store(body);
    return kProgramInterruptEntry;
}

void PcMachine::bios_serial_init(uint16_t index, uint8_t params) {
    abort_point_here();
    bios_rom_serial_init(*this, index, params);
}

// The progress line is drawn within the pause, once its end is fixed.
void PcMachine::delay_ms(uint16_t ms) {
    abort_point_here();
    uint64_t start = timebase_->now_ns();
    if (!in_handler) progress_tick(start);
    uint64_t free = timebase_->is_virtual() ? 0 : transmitters_free_ns();
    wait_for(lag_.pause(start, ms * kNsPerMs, free));
}

// The PC's window first, as on the real machine; then, where the line holds
// bytes back on their way, up to its allowance more, ending once the prompt
// is in and the line has been quiet for two character times.
void PcMachine::delay_for_answer(uint16_t ms, uint8_t prompt) {
    int index = last_sent_.load();
    uint64_t start = lag_.exact_ns(timebase_->now_ns());
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        awaited_[index] = prompt;
        prompt_ns_[index] = 0;
    }
    delay_ms(ms);
    uint64_t allowance = line_open_[index]->load() ? lines_[index]->answer_allowance_ns() : 0;
    uint64_t deadline = start + ms * kNsPerMs + allowance;
    uint64_t quiet = 2 * frame_character_time_ns(uarts_[index]->frame());
    uint64_t next = 0;
    while (timebase_->now_ns() < deadline && !answer_complete(index, quiet, next)) {
        wait_until(next < deadline ? next : deadline);
        lag_.forget();  // it waited for the far end
    }
    std::lock_guard<std::mutex> lock(watch_mutex_);
    awaited_[index] = 0;
}

// True once the prompt has come and nothing since for `quiet_ns`; else
// when to look again.
bool PcMachine::answer_complete(int index, uint64_t quiet_ns, uint64_t& next_look_ns) {
    uint64_t now = timebase_->now_ns();
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (prompt_ns_[index] != 0 && received_ns_[index] + quiet_ns <= now) return true;
    uint64_t from = prompt_ns_[index] != 0 ? received_ns_[index] : now;
    next_look_ns = from + quiet_ns;
    return false;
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

void PcMachine::before_access() {
    timebase_->port_access();
    abort_point_here();
}

void PcMachine::abort_point_here() {
    if (!in_handler) host::abort_point();
}

// A wait ends early for one thing only: an abort, taken here. On the real
// clock it also stops short when a UART's transmitter does something the
// line or the CPU must see (the virtual clock fires those as events), and
// then goes on. A wait that need not end `on_time` spares the host the
// effort.
void PcMachine::wait_until(uint64_t deadline_ns, bool on_time) {
    bool real = !timebase_->is_virtual();
    for (;;) {
        uint64_t now = timebase_->now_ns();
        if (now >= deadline_ns) return;
        uint64_t until = deadline_ns;
        for (int i = 0; real && i < kSerialPorts; ++i) {
            uint64_t when;
            if (line_open_[i]->load(std::memory_order_acquire) && uarts_[i]->next_event_ns(when) && when < until)
                until = when;
        }
        if (on_time && until == deadline_ns)
            timebase_->wait_until(until);
        else
            timebase_->wait_about(until);
        for (int i = 0; real && i < kSerialPorts; ++i)
            if (line_open_[i]->load(std::memory_order_acquire)) advance_uart(i);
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
        if (!line_open_[i]->load(std::memory_order_acquire)) continue;
        uint64_t due = uarts_[i]->temt_due_ns();
        if (due > free) free = due;
    }
    return free;
}

void PcMachine::count_host_io(uint64_t since_ns) {
    if (!in_handler) lag_.spent_on_io(timebase_->now_ns() - since_ns);
}

// Like a bus wait state: a look at LSR while THRE is clear waits until it
// sets, as a program polling it would, so the program neither spins nor
// runs ahead of the wire. On the real clock a transmitter gone idle also
// waits for whatever a serial device still queues for its wire: the line
// sets the pace then, not the model.
void PcMachine::wait_for_transmitter(int index) {
    for (;;) {
        advance_uart(index);
        uint64_t now = timebase_->now_ns();
        uint64_t thre = uarts_[index]->thre_at_ns();
        if (thre > lag_.exact_ns(now)) {
            wait_for(lag_.until(now, thre));
            continue;
        }
        if (timebase_->is_virtual() || !lines_[index]->has_wire() || uarts_[index]->temt_due_ns() != 0) return;
        bool pending = lines_[index]->output_pending();
        count_host_io(now);
        if (!pending) return;
        lag_.forget();
        uint64_t poll = frame_character_time_ns(uarts_[index]->frame()) / 4;
        wait_until(now + (poll > kMinOutputPollNs ? poll : kMinOutputPollNs));
    }
}

void PcMachine::carry_out(int index, const UartEffects& effects) {
    if (!line_open_[index]->load(std::memory_order_acquire)) return;  // given up while the run stops
    LineBackend& line = *lines_[index];
    if (effects.frame_changed) {
        FailureText text;
        {
            std::string reason;
            if (!line.configure(uarts_[index]->frame(), reason)) text.set(describe(index, reason));
        }
        if (text.text[0] != '\0') fail(text);
    }
    if (effects.modem_changed) line.set_modem_lines(uarts_[index]->dtr(), uarts_[index]->rts());
}

void PcMachine::advance_uart(int index) {
    uarts_[index]->advance(timebase_->now_ns());
    hand_over_sent(index, true);
    if (!timebase_->runs_on_its_own()) take_in_due(index);
}

bool PcMachine::next_event_ns(int index, uint64_t& when) {
    bool any = uarts_[index]->next_event_ns(when);
    std::lock_guard<std::mutex> lock(receive_mutex_);
    if (!waiting_[index].empty() && (!any || waiting_[index].front().due_ns < when)) {
        when = waiting_[index].front().due_ns;
        any = true;
    }
    return any;
}

// What the host spends on it counts against the program only on the
// program's own side, not on a line's receive thread. A line given up
// while the run stops gets nothing more.
void PcMachine::hand_over_sent(int index, bool for_program) {
    std::lock_guard<std::mutex> lock(send_mutex_[index]);
    UartSent sent;
    while (uarts_[index]->next_sent(sent)) {
        if (!line_open_[index]->load(std::memory_order_acquire)) continue;
        last_sent_.store(index);
        uint64_t start = timebase_->now_ns();
        lines_[index]->transmit(sent.byte, sent.done_ns);
        if (for_program) count_host_io(start);
    }
}

// --- opening lines ----------------------------------------------------------

// The line opens with no lock held; another thread that wants it meanwhile
// waits for the outcome. A failure ends the program once the lock and the
// reason's string are gone (process.h): ending it runs the exit hooks,
// which close lines too. An opening cut short by an interruption (Ctrl-C
// during a connect) ends the run as the interruption does; and while the
// program is being stopped no line is opened at all, so its abort handler
// gives the UART back without connecting again.
void PcMachine::ensure_line_open(int index) {
    if (line_open_[index]->load(std::memory_order_acquire) || host::abort_pending()) return;
    {
        std::unique_lock<std::mutex> lock(open_mutex_);
        open_done_.wait(lock, [this, index] { return !line_busy_[index]; });
        if (line_open_[index]->load()) return;
        line_busy_[index] = true;
    }
    FailureText text;
    bool opened;
    {
        std::string reason;
        opened = open_line(index, reason);
        if (!opened && !host::abort_pending()) text.set(describe(index, reason));
    }
    {
        std::lock_guard<std::mutex> lock(open_mutex_);
        line_busy_[index] = false;
    }
    open_done_.notify_all();
    if (opened) return;
    if (text.text[0] == '\0') {
        abort_point_here();
        return;
    }
    fail(text);
}

bool PcMachine::open_line(int index, std::string& reason) {
    LineEvents events;
    events.received = [this, index](uint8_t byte) { line_received(index, byte); };
    events.lost = [this, index](const std::string& why) { line_lost(index, why); };
    std::shared_ptr<LineBackend> line = lines_[index];
    if (!line->open(uarts_[index]->frame(), events, reason)) return false;
    line->set_modem_lines(uarts_[index]->dtr(), uarts_[index]->rts());
    std::weak_ptr<LineBackend> weak = line;
    std::shared_ptr<std::atomic<bool>> open = line_open_[index];
    host::at_exit([weak, open] {
        if (std::shared_ptr<LineBackend> still = weak.lock()) still->close();
        open->store(false);
    });
    open->store(true, std::memory_order_release);
    return true;
}

// Nothing with a destructor may be alive when the run ends (process.h), so
// the message is kept outside any string.
void PcMachine::FailureText::set(const std::string& message) {
    size_t n = message.copy(text, sizeof text - 1);
    text[n] = '\0';
}

void PcMachine::fail(const FailureText& text) {
    progress_stop();
    console_text(text.text);
    console_char('\n');
    platform_exit(1);
}

std::string PcMachine::describe(int index, const std::string& what) const {
    return "kivro: COM" + std::to_string(index + 1) + " is " + lines_[index]->name() + ": " + what;
}

// --- the lines' side --------------------------------------------------------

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

// On the real clock the line's receive thread waits here for the byte's
// time; on the virtual clock the byte waits among the clock's events.
void PcMachine::line_received(int index, uint8_t byte) {
    uint64_t due = receive_due(index, timebase_->now_ns());
    if (!timebase_->runs_on_its_own()) {
        {
            std::lock_guard<std::mutex> lock(receive_mutex_);
            waiting_[index].push_back({byte, due});
        }
        take_in_due(index);
        return;
    }
    if (hold_until(index, due)) receive_now(index, byte);
}

// False when the line is being closed meanwhile: the byte goes nowhere. A
// timed wait on the condition lets a close end the hold at once, but may
// wake a timer tick late (15.6 ms on Windows at its default period): it
// takes the hold only to kPreciseHoldNs before the byte's time, and the
// clock's own sleep, which a close does not end, the rest.
bool PcMachine::hold_until(int index, uint64_t due_ns) {
    std::unique_lock<std::mutex> lock(receive_mutex_);
    for (;;) {
        if (closing_[index]) return false;
        uint64_t now = timebase_->now_ns();
        if (now >= due_ns) return true;
        uint64_t left = due_ns - now;
        if (left > kPreciseHoldNs) {
            receive_changed_.wait_for(lock, std::chrono::nanoseconds(left - kPreciseHoldNs));
            continue;
        }
        lock.unlock();
        timebase_->hold_for(left);
        lock.lock();
    }
}

void PcMachine::take_in_due(int index) {
    for (;;) {
        Waiting next;
        {
            std::lock_guard<std::mutex> lock(receive_mutex_);
            if (waiting_[index].empty() || waiting_[index].front().due_ns > timebase_->now_ns()) return;
            next = waiting_[index].front();
            waiting_[index].pop_front();
        }
        receive_now(index, next.byte);
    }
}

void PcMachine::receive_now(int index, uint8_t byte) {
    Uart8250& u = *uarts_[index];
    uint64_t now = timebase_->now_ns();
    u.receive(byte, now);
    hand_over_sent(index, false);
    uint8_t kept = static_cast<uint8_t>(byte & frame_data_mask(u.frame()));  // what RBR holds
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        received_ns_[index] = now;
        if (awaited_[index] != 0 && kept == awaited_[index]) prompt_ns_[index] = now;
    }
    service_interrupts();
}

void PcMachine::line_lost(int index, const std::string& reason) {
    host::request_abort(describe(index, "line lost: " + reason));
    timebase_->wake();
}

// --- the CPU's side of interrupts ---------------------------------------------

void PcMachine::service_interrupts() {
    for (;;) {
        int vector;
        {
            std::lock_guard<std::mutex> lock(cpu_mutex_);
            if (cpu_in_handler_) return;  // taken when the running handler returns
            vector = pic_.acknowledge();
            if (vector < 0) return;
            cpu_in_handler_ = true;
        }
        in_handler = true;
        run_vector(static_cast<uint8_t>(vector));
        in_handler = false;
        std::lock_guard<std::mutex> lock(cpu_mutex_);
        cpu_in_handler_ = false;
    }
}

// The program's entry runs its body. Anything else stands for the BIOS's
// handler: it ends the interrupt and is counted, as no interrupt should
// ever reach it while the program owns a line.
void PcMachine::run_vector(uint8_t vector) {
    FarPtr handler = vectors_.get(vector);
    InterruptBody body = body_.load();
    if (handler == kProgramInterruptEntry && body != nullptr) {
        ++handled_;
        body();
        return;
    }
    ++unexpected_;
    pic_.write(kPicCommandPort, 0x20);
}

}  // namespace host
