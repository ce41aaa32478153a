#include "platform/host/pc/com_port.h"

#include "platform/host/runtime/process.h"

namespace host {

ComPort::ComPort(int index, Timebase& timebase, PortOwner& owner, std::shared_ptr<LineBackend> line,
                 std::function<void(bool level)> irq)
    : index_(index), timebase_(timebase), owner_(owner), uart_(std::move(irq)), line_(std::move(line)) {}

uint8_t ComPort::read(uint8_t offset) {
    uint8_t value = uart_.read(offset, timebase_.now_ns());
    hand_over_sent();
    return value;
}

void ComPort::write(uint8_t offset, uint8_t value, uint64_t at_ns) {
    apply_effects(uart_.write(offset, value, at_ns));
    hand_over_sent();
}

void ComPort::close() {
    if (!line_open_) return;
    line_open_ = false;
    waiting_.clear();
    line_->close();
}

void ComPort::abort_point_here() {
    if (!owner_.in_interrupt()) host::abort_point();
}

// A line opened here has the UART's frame and modem lines already.
void ComPort::apply_effects(const UartEffects& effects) {
    if (!line_open_) {
        if (effects.frame_set || effects.sending) open_line_or_end_run();
        return;
    }
    if (effects.frame_changed) {
        char failure[512] = {};
        {
            std::string reason;
            if (!line_->configure(uart_.frame(), reason)) describe(reason).copy(failure, sizeof failure - 1);
        }
        if (failure[0] != '\0') fail_run(failure);
        owner_.line_frame_changed();
        abort_point_here();  // the line was lost, or the user gave up, meanwhile
    }
    if (effects.modem_changed) line_->set_modem_lines(uart_.dtr(), uart_.rts());
}

// --- opening the line ---------------------------------------------------------

// A failure ends the program once the reason's string is gone (process.h).
// An opening cut short by an interruption (Ctrl-C during a connect) ends
// the run as the interruption does; and while the program is being
// stopped no line is opened at all, so its abort handler gives the UART
// back without connecting again.
bool ComPort::open_line_or_end_run() {
    if (host::abort_pending()) return false;
    char failure[512] = {};
    bool opened;
    {
        std::string reason;
        opened = take_line(reason);
        if (!opened && !host::abort_pending()) describe(reason).copy(failure, sizeof failure - 1);
    }
    if (opened) return true;
    if (failure[0] != '\0') fail_run(failure);
    abort_point_here();
    return false;
}

bool ComPort::take_line(std::string& reason) {
    LineEvents events;
    events.room = [this] { return line_room(); };
    events.received = [this](uint8_t byte) { line_received(byte); };
    events.lost = [this](const std::string& why) { line_lost(why); };
    if (!line_->open(uart_.frame(), events, reason)) return false;
    line_->set_modem_lines(uart_.dtr(), uart_.rts());
    line_open_ = true;
    lost_ = false;
    last_due_ns_ = 0;
    owner_.line_opened();
    return true;
}

std::string ComPort::describe(const std::string& what) const {
    return "kivro: COM" + std::to_string(index_ + 1) + " is " + line_->name() + ": " + what;
}

// --- sending ------------------------------------------------------------------

// A line given up while the run stops gets nothing more. A line that waits
// for room may let time pass, and with it the UART's next character: that
// one goes after it, from the outer call.
void ComPort::hand_over_sent() {
    if (sending_) return;
    sending_ = true;
    UartSent sent;
    while (uart_.next_sent(sent)) {
        if (!line_open_) continue;
        owner_.sending(index_);
        uint64_t start = timebase_.now_ns();
        bool waited = line_->transmit(sent.byte, sent.done_ns);
        owner_.sent(waited, start);
    }
    sending_ = false;
}

// --- receiving ----------------------------------------------------------------

size_t ComPort::line_room() const {
    size_t held = waiting_.size();
    return held < kReceiveQueueBytes ? kReceiveQueueBytes - held : 0;
}

// A receiver takes a character in one character time, and one after the
// other: a byte enters RBR no sooner than a character time after the one
// before, and, where no wire took its time on the way (a pty, a socket),
// a character time after it reached the host. So a handler always has a
// character time to read RBR, and a far end that sends faster than the
// line is held to the line's rate.
uint64_t ComPort::receive_due(uint64_t arrival_ns) {
    uint64_t character = frame_character_time_ns(uart_.frame());
    uint64_t due = arrival_ns + (line_->has_wire() ? 0 : character);
    uint64_t after_last = last_due_ns_ + character;
    if (last_due_ns_ != 0 && due < after_last) due = after_last;
    last_due_ns_ = due;
    return due;
}

void ComPort::line_received(uint8_t byte) {
    if (!line_open_) return;
    waiting_.push_back({byte, receive_due(timebase_.now_ns())});
}

// Not inside a handler: a byte due meanwhile enters after it, so that a
// host that woke late does not overrun the receiver by catching up.
void ComPort::take_in_due() {
    while (!owner_.in_interrupt() && !waiting_.empty() && waiting_.front().due_ns <= timebase_.now_ns()) {
        uint8_t byte = waiting_.front().byte;
        waiting_.pop_front();
        receive_now(byte);
    }
}

void ComPort::receive_now(uint8_t byte) {
    uint64_t now = timebase_.now_ns();
    uart_.receive(byte, now);
    hand_over_sent();
    owner_.byte_entered(index_, static_cast<uint8_t>(byte & frame_data_mask(uart_.frame())), now);
}

void ComPort::line_lost(const std::string& reason) {
    lost_ = true;
    host::request_abort(describe("line lost: " + reason));
}

void ComPort::advance() {
    uart_.advance(timebase_.now_ns());
    hand_over_sent();
    take_in_due();
}

bool ComPort::next_event_ns(uint64_t& when) {
    bool any = uart_.next_event_ns(when);
    if (!waiting_.empty() && (!any || waiting_.front().due_ns < when)) {
        when = waiting_.front().due_ns;
        any = true;
    }
    return any;
}

}  // namespace host
