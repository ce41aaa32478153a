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
    if (outcome == Outcome::done) {
        opening_ = false;
        return true;
    }
    if (outcome == Outcome::interrupted) reason = "interrupted";
    close();
    return false;
}

// The session's opening asks for the program's frame at once, so that the
// purge and the drop that follow it run under the settings asked for.
bool TcpClientLine::start(const UartFrame& frame, std::string& reason) {
    connected_ = true;
    opening_ = true;
    lost_while_opening_.clear();
    dropped_.clear();
    output_.clear();
    dropping_ = true;
    last_dropped_ns_ = 0;
    if (protocol_ == Protocol::com_port_control) {
        uint64_t now = channel_->now_ns();
        session_ = ComPortClient();
        session_.start(now);
        session_.set_settings(com_port_settings_for(frame), now);
        session_.set_modem_lines(false, false);  // as a tty is taken: the UART's MCR decides
        session_.purge(now);
        take_session_output();
        bool waited;
        int failure = send_queued(waited);
        if (failure != 0) {
            reason = "cannot write: " + channel_->failure_text(failure);
            return false;
        }
    }
    LineEvents mine;
    mine.room = [this] { return room(); };
    mine.received = [this](uint8_t byte) { received(byte); };
    mine.lost = [this](const std::string& why) { lost(why); };
    channel_->start_reading(mine, "the other end closed the connection");
    return true;
}

// A wrong answer that comes while the wait is under way is the wait's
// failure, a refusal (status 1), not a line lost.
TcpClientLine::Outcome TcpClientLine::await_answers(std::string& reason) {
    awaiting_ = true;
    Outcome outcome = answers_in(reason);
    awaiting_ = false;
    return outcome;
}

TcpClientLine::Outcome TcpClientLine::answers_in(std::string& reason) {
    for (;;) {
        if (!lost_while_opening_.empty()) {
            reason = opening_failure();
            return Outcome::failed;
        }
        if (channel_->lost()) return Outcome::lost;
        ComPortClient::Progress progress = session_.progress(channel_->now_ns());
        if (progress == ComPortClient::Progress::ready) return Outcome::done;
        if (progress == ComPortClient::Progress::failed) {
            reason = session_.problem();
            return Outcome::failed;
        }
        if (!channel_->wait_for_news(session_.deadline_ns())) return Outcome::interrupted;
    }
}

TcpClientLine::Outcome TcpClientLine::drop_until_quiet(std::string& reason) {
    uint64_t quiet = answer_allowance_ns();
    uint64_t start = channel_->now_ns();
    for (;;) {
        if (!lost_while_opening_.empty()) {
            reason = opening_failure();
            return Outcome::failed;
        }
        uint64_t quiet_from = last_dropped_ns_ > start ? last_dropped_ns_ : start;
        uint64_t until = quiet_from + quiet < start + kMostDroppingNs ? quiet_from + quiet : start + kMostDroppingNs;
        if (channel_->now_ns() >= until) break;
        if (!channel_->wait_for_news(until)) return Outcome::interrupted;
    }
    dropping_ = false;
    return Outcome::done;
}

std::string TcpClientLine::opening_failure() const {
    std::string said = last_line(dropped_);
    return "cannot open: " + lost_while_opening_ + (said.empty() ? "" : ", saying \"" + said + "\"");
}

// A line whose settings cannot change any more is lost: the run ends as a
// lost line does, at once, not as a refusal.
bool TcpClientLine::configure(const UartFrame& frame, std::string& reason) {
    if (protocol_ != Protocol::com_port_control || !connected_ || channel_->lost()) return true;
    session_.set_settings(com_port_settings_for(frame), channel_->now_ns());
    send_session_output();
    return await_answers(reason) != Outcome::failed;
}

void TcpClientLine::set_modem_lines(bool dtr, bool rts) {
    if (protocol_ != Protocol::com_port_control || !connected_ || channel_->lost()) return;
    session_.set_modem_lines(dtr, rts);
    send_session_output();
}

bool TcpClientLine::transmit(uint8_t byte, uint64_t) {
    if (!connected_ || channel_->lost()) return false;
    if (protocol_ == Protocol::com_port_control)
        session_.put_data(byte);
    else
        output_ += static_cast<char>(byte);
    return send_session_output();
}

// Sends what is queued, waiting in the event loop for room (`waited` says
// whether it did); 0 or why it could not (as the channel's failure_text
// says it). An interruption leaves the rest queued: the run is ending.
int TcpClientLine::send_queued(bool& waited) {
    waited = false;
    for (int tries = 0;; ++tries) {
        int result = channel_->send_now(output_);
        if (result != kRoomNeeded) return result;
        if (tries == kSendTries) return kSendStalled;
        waited = true;
        if (!channel_->wait_for_room(kRoomWaitMs) || !connected_) return 0;
    }
}

// What the session has for the server goes after what is queued.
void TcpClientLine::take_session_output() {
    output_ += session_.output();
    session_.output().clear();
}

// True when it waited for room.
bool TcpClientLine::send_session_output() {
    take_session_output();
    bool waited;
    int failure = send_queued(waited);
    if (failure != 0) channel_->report_lost(channel_->failure_text(failure));
    return waited;
}

uint64_t TcpClientLine::answer_allowance_ns() {
    return tcp_answer_allowance_ns(connected_ ? channel_->round_trip_ns() : 0);
}

// While bytes are dropped there is room for all of them.
size_t TcpClientLine::room() const { return dropping_ ? kMostKeptBytes : pc_.room(); }

// The session's part is answered at once where it asks for an answer, with
// a send that does not wait: what the connection cannot take goes with the
// next byte.
void TcpClientLine::received(uint8_t byte) {
    uint8_t data = byte;
    if (protocol_ == Protocol::com_port_control) {
        ComPortClient::Taken taken = session_.take(byte, channel_->now_ns(), data);
        take_session_output();
        channel_->send_now(output_);
        // A server that withdraws what the line needs (binary transmission,
        // the option itself) mid-run, with no answer awaited, has ended the
        // line as it was.
        if (taken == ComPortClient::Taken::answer && !opening_ && !awaiting_ && !session_.problem().empty())
            channel_->report_lost(session_.problem());
        if (taken != ComPortClient::Taken::data) return;
    }
    if (dropping_) {
        last_dropped_ns_ = channel_->now_ns();
        if (dropped_.size() < kMostKeptBytes) dropped_ += static_cast<char>(data);
        return;
    }
    pc_.received(data);
}

// While the line is being opened, its loss is a line that cannot be
// opened, not a run that lost its line.
void TcpClientLine::lost(const std::string& reason) {
    if (opening_) {
        if (lost_while_opening_.empty()) lost_while_opening_ = reason;
        return;
    }
    if (pc_.lost) pc_.lost(reason);
}

void TcpClientLine::close() {
    if (channel_) channel_->close();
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
