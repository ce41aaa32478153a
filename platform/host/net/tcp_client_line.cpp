#include "platform/host/net/tcp_client_line.h"

#include "platform/host/net/com_port_settings.h"
#include "platform/host/shared/host_port.h"
#include "platform/host/net/tcp_allowance.h"

namespace host {

namespace {

// However long a line keeps talking after the connect, the run goes on
// after this: a board that chatters is the handshake's business.
const uint64_t kMostDroppingNs = 1000000000;

// A send that finds no room tries again this often, this many times.
const int kRoomWaitMs = 10;
const int kSendTries = 100;

// What a server sends before it hangs up on a new client is usually why
// ("Port already in use"): its last line, kept to printable characters.
const size_t kMostKeptBytes = 256;
const size_t kMostShownChars = 80;

std::string last_line(const std::string& bytes) {
    size_t end = bytes.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    size_t start = bytes.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line;
    for (size_t i = start; i <= end && line.size() < kMostShownChars; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return line;
}

}  // namespace

TcpClientLine::TcpClientLine(std::string address, Protocol protocol)
    : address_(std::move(address)), protocol_(protocol) {}

bool TcpClientLine::open(const UartFrame& frame, const LineEvents& events, std::string& reason) {
    HostPort where;
    std::string problem;
    if (!parse_host_port(address_.substr(address_.find(':') + 1), PortZero::refused, where, problem)) {
        reason = "bad address: " + problem;
        return false;
    }
    channel_ = make_socket_channel();
    if (!channel_->connect(where, reason)) return false;
    pc_ = events;
    Outcome outcome = start(frame, reason) ? Outcome::done : Outcome::failed;
    if (outcome == Outcome::done && protocol_ == Protocol::com_port_control) outcome = await_answers(reason);
    if (outcome == Outcome::done) outcome = drop_until_quiet(reason);
    if (outcome == Outcome::done && finish_opening(reason)) return true;
    if (outcome == Outcome::interrupted) reason = "interrupted";
    close();
    return false;
}

// The session's opening goes out before the receive thread starts, so
// nothing the server says can come before it.
bool TcpClientLine::start(const UartFrame& frame, std::string& reason) {
    std::unique_lock<std::mutex> lock(mutex_);
    connected_ = true;
    opening_ = true;
    lost_while_opening_.clear();
    dropped_.clear();
    output_.clear();
    lost_.store(false);
    dropping_.store(true);
    last_dropped_ns_.store(0);
    if (protocol_ == Protocol::com_port_control) {
        uint64_t now = channel_->now_ns();
        session_ = ComPortClient();
        session_.start(now);
        session_.set_settings(com_port_settings_for(frame), now);
        session_.set_modem_lines(false, false);  // as a tty is taken: the UART's MCR decides
        session_.purge(now);
        take_session_output();
        int failure = send_queued(lock);
        if (failure != 0) {
            reason = "cannot write: " + channel_->failure_text(failure);
            return false;
        }
    }
    LineEvents mine;
    mine.received = [this](uint8_t byte) { received(byte); };
    mine.lost = [this](const std::string& why) { lost(why); };
    if (channel_->start_reading(mine, "the other end closed the connection")) return true;
    reason = "cannot start its receive thread";
    return false;
}

TcpClientLine::Outcome TcpClientLine::await_answers(std::string& reason) {
    for (;;) {
        uint64_t deadline;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (opening_ && !lost_while_opening_.empty()) {
                reason = opening_failure();
                return Outcome::failed;
            }
            ComPortClient::Progress progress = session_.progress(channel_->now_ns());
            if (progress == ComPortClient::Progress::ready) return Outcome::done;
            if (progress == ComPortClient::Progress::failed) {
                reason = session_.problem();
                return Outcome::failed;
            }
            deadline = session_.deadline_ns();
        }
        if (!channel_->wait_for_news(deadline)) return Outcome::interrupted;
    }
}

TcpClientLine::Outcome TcpClientLine::drop_until_quiet(std::string& reason) {
    uint64_t quiet = answer_allowance_ns();
    uint64_t start = channel_->now_ns();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!lost_while_opening_.empty()) {
                reason = opening_failure();
                return Outcome::failed;
            }
        }
        uint64_t last = last_dropped_ns_.load();
        uint64_t quiet_from = last > start ? last : start;
        uint64_t until = quiet_from + quiet < start + kMostDroppingNs ? quiet_from + quiet : start + kMostDroppingNs;
        if (channel_->now_ns() >= until) break;
        if (!channel_->wait_for_news(until)) return Outcome::interrupted;
    }
    dropping_.store(false);
    return Outcome::done;
}

bool TcpClientLine::finish_opening(std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!lost_while_opening_.empty()) {
        reason = opening_failure();
        return false;
    }
    opening_ = false;
    return true;
}

// The lock is held.
std::string TcpClientLine::opening_failure() const {
    std::string said = last_line(dropped_);
    return "cannot open: " + lost_while_opening_ + (said.empty() ? "" : ", saying \"" + said + "\"");
}

// The lock is held.
void TcpClientLine::take_session_output() {
    output_ += session_.output();
    session_.output().clear();
}

bool TcpClientLine::configure(const UartFrame& frame, std::string& reason) {
    if (protocol_ != Protocol::com_port_control) return true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!connected_ || lost_.load()) return true;
        session_.set_settings(com_port_settings_for(frame), channel_->now_ns());
        take_session_output();
        send_or_lose(lock);
    }
    // An interruption, or the line lost meanwhile, ends the run its own way.
    return await_answers(reason) != Outcome::failed;
}

void TcpClientLine::set_modem_lines(bool dtr, bool rts) {
    if (protocol_ != Protocol::com_port_control) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!connected_ || lost_.load()) return;
    session_.set_modem_lines(dtr, rts);
    take_session_output();
    send_or_lose(lock);
}

void TcpClientLine::transmit(uint8_t byte, uint64_t) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!connected_ || lost_.load()) return;
    if (protocol_ == Protocol::com_port_control) {
        session_.put_data(byte);
        take_session_output();
    } else {
        output_ += static_cast<char>(byte);
    }
    send_or_lose(lock);
}

// Sends what is queued, waiting for room with the lock let go; 0 or why it
// could not (as the channel's failure_text says it).
int TcpClientLine::send_queued(std::unique_lock<std::mutex>& lock) {
    for (int tries = 0;; ++tries) {
        int result = channel_->send_now(output_);
        if (result != kRoomNeeded) return result;
        if (tries == kSendTries) return kSendStalled;
        lock.unlock();
        channel_->wait_for_room(kRoomWaitMs);
        lock.lock();
        if (!connected_) return 0;
    }
}

void TcpClientLine::send_or_lose(std::unique_lock<std::mutex>& lock) {
    int failure = send_queued(lock);
    if (failure == 0) return;
    lock.unlock();
    lost_.store(true);
    channel_->report_lost(channel_->failure_text(failure));
    lock.lock();
}

uint64_t TcpClientLine::answer_allowance_ns() {
    bool connected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected = connected_;
    }
    return tcp_answer_allowance_ns(connected ? channel_->round_trip_ns() : 0);
}

// The session's part is answered at once where it asks for an answer; a
// nonblocking send, and what it cannot take goes with the next byte.
void TcpClientLine::received(uint8_t byte) {
    uint8_t data = byte;
    if (protocol_ == Protocol::com_port_control) {
        ComPortClient::Taken taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken = session_.take(byte, channel_->now_ns(), data);
            take_session_output();
            channel_->send_now(output_);
        }
        if (taken == ComPortClient::Taken::answer) channel_->signal_news();
        if (taken != ComPortClient::Taken::data) return;
    }
    if (dropping_.load()) {
        last_dropped_ns_.store(channel_->now_ns());
        std::lock_guard<std::mutex> lock(mutex_);
        if (dropped_.size() < kMostKeptBytes) dropped_ += static_cast<char>(data);
        return;
    }
    pc_.received(data);
}

// While the line is being opened, its loss is a line that cannot be
// opened, not a run that lost its line.
void TcpClientLine::lost(const std::string& reason) {
    bool opening;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opening = opening_;
        if (opening && lost_while_opening_.empty()) lost_while_opening_ = reason;
    }
    lost_.store(true);
    if (opening) channel_->signal_news();
    else if (pc_.lost) pc_.lost(reason);
}

void TcpClientLine::close() {
    if (channel_) channel_->close();
    std::lock_guard<std::mutex> lock(mutex_);
    opening_ = false;
    connected_ = false;
}

std::shared_ptr<LineBackend> network_line(const std::string& where) {
    if (where.compare(0, 4, "tcp:") == 0)
        return std::make_shared<TcpClientLine>(where, TcpClientLine::Protocol::raw);
    if (where.compare(0, 8, "rfc2217:") == 0)
        return std::make_shared<TcpClientLine>(where, TcpClientLine::Protocol::com_port_control);
    return nullptr;
}

}  // namespace host
