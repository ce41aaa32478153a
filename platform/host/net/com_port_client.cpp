/*
 * Runs the client side of a Telnet session that controls a remote serial port. What is to be sent
 * is appended to output_, and received bytes go in one at a time through take. Settings, modem
 * lines and purges asked for before the server agrees are kept as wanted flags, and negotiated
 * sends them once it does. What goes through request is counted in answers_ and counted down by
 * acknowledged; progress then weighs those counts, deadline_ns_ and problem_ to report waiting,
 * ready or failed.
 */
#include "platform/host/net/com_port_client.h"

#include "platform/host/net/telnet_codes.h"

namespace host {

using namespace telnet;

namespace {

// The option's commands from client to server; the server answers each
// with the same command plus 100.
const uint8_t kSetBaudRate = 1;
const uint8_t kSetDataSize = 2;
const uint8_t kSetParity = 3;
const uint8_t kSetStopSize = 4;
const uint8_t kSetControl = 5;
const uint8_t kPurgeData = 12;
const uint8_t kAnswerOffset = 100;

// SET-CONTROL's values. 0 to 3 are outbound flow control, which is also
// how its answers are told apart from those for the modem lines.
const uint8_t kNoFlowControl = 1;
const uint8_t kHighestFlowValue = 3;
const uint8_t kDtrOn = 8;
const uint8_t kDtrOff = 9;
const uint8_t kRtsOn = 11;
const uint8_t kRtsOff = 12;

const uint8_t kPurgeBoth = 3;

const char kOption[] = "the COM port control option (RFC 2217)";
const char kBinaryOption[] = "binary transmission (Telnet BINARY)";

std::string seconds(uint64_t ns) { return std::to_string(ns / 1000000000) + " s"; }

// The caller must make sure that size bytes are there. The four bytes 00 00 25 80 give 0x2580,
// which is 9600.
uint32_t big_endian(const uint8_t* bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// Sends nothing yet. COM port control is allowed on our side only, the other two options in both
// directions; suppress-go-ahead is never asked for by start.
ComPortClient::ComPortClient() {
    options_.allow_local(kComPort);
    options_.allow_local(kBinary);
    options_.allow_remote(kBinary);
    options_.allow_local(kSuppressGoAhead);
    options_.allow_remote(kSuppressGoAhead);
}

// Until started_ is set, negotiated passes the server's verbs to options_ but neither records a
// refusal nor sends pending work.
void ComPortClient::start(uint64_t now_ns) {
    started_ = true;
    deadline_ns_ = now_ns + kPatienceNs;
    options_.ask_local(kComPort, output_);
    options_.ask_local(kBinary, output_);
    options_.ask_remote(kBinary, output_);
}

bool ComPortClient::agreed() const { return options_.local(kComPort) == OptionState::on; }

// Telnet negotiates binary separately for each direction, so one side being on is not enough.
bool ComPortClient::binary() const {
    return options_.local(kBinary) == OptionState::on && options_.remote(kBinary) == OptionState::on;
}

// Only the latest settings are kept: two calls before the agreement lead to one round of requests.
void ComPortClient::set_settings(const ComPortSettings& settings, uint64_t now_ns) {
    settings_ = settings;
    settings_wanted_ = true;
    if (agreed()) send_settings(now_ns);
}

void ComPortClient::set_modem_lines(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    modem_wanted_ = true;
    if (agreed()) send_modem_lines();
}

// Goes through send_pending, so that any settings or lines still waiting are sent ahead of the
// purge.
void ComPortClient::purge(uint64_t now_ns) {
    purge_wanted_ = true;
    if (agreed()) send_pending(now_ns);
}

// A data byte of 255 would be read as the start of a Telnet command, so it goes out twice.
void ComPortClient::put_data(uint8_t byte) {
    output_ += static_cast<char>(byte);
    if (byte == kIac) output_ += static_cast<char>(kIac);
}

// In the order the option advises: the rate, then the frame; then the
// lines, and the purge once the port is set up.
void ComPortClient::send_pending(uint64_t now_ns) {
    if (settings_wanted_) send_settings(now_ns);
    if (modem_wanted_) send_modem_lines();
    if (purge_wanted_) {
        purge_wanted_ = false;
        request(kPurge, kPurgeData, kPurgeBoth, 1, now_ns);
    }
}

// The first call sends everything, flow control included; later ones send only what differs from
// the last request. Going from 9600 to 1200 baud with the same frame makes a single request.
// settings_sent_ holds what was asked for, whether or not the server has confirmed it.
void ComPortClient::send_settings(uint64_t now_ns) {
    const ComPortSettings& s = settings_;
    bool all = !settings_ever_sent_;
    if (all || s.baud != settings_sent_.baud) request(kBaud, kSetBaudRate, s.baud, 4, now_ns);
    if (all || s.data_size != settings_sent_.data_size) request(kDataSize, kSetDataSize, s.data_size, 1, now_ns);
    if (all || s.parity != settings_sent_.parity) request(kParity, kSetParity, s.parity, 1, now_ns);
    if (all || s.stop_size != settings_sent_.stop_size) request(kStopSize, kSetStopSize, s.stop_size, 1, now_ns);
    if (all) request(kFlow, kSetControl, kNoFlowControl, 1, now_ns);
    settings_sent_ = s;
    settings_ever_sent_ = true;
    settings_wanted_ = false;
}

// Uses send_command rather than request: no answer is counted, so the modem lines neither hold up
// progress nor move the deadline.
void ComPortClient::send_modem_lines() {
    if (!modem_ever_sent_ || dtr_ != dtr_sent_) send_command(kSetControl, dtr_ ? kDtrOn : kDtrOff, 1);
    if (!modem_ever_sent_ || rts_ != rts_sent_) send_command(kSetControl, rts_ ? kRtsOn : kRtsOff, 1);
    dtr_sent_ = dtr_;
    rts_sent_ = rts_;
    modem_ever_sent_ = true;
    modem_wanted_ = false;
}

// Requests of one kind may overlap, so they are counted, and wanted keeps only the newest value.
// The one deadline is shared by all kinds and starts afresh with each request.
void ComPortClient::request(Awaited kind, uint8_t command, uint32_t value, size_t size, uint64_t now_ns) {
    send_command(command, value, size);
    ++answers_[kind].outstanding;
    answers_[kind].wanted = value;
    deadline_ns_ = now_ns + kPatienceNs;
}

// IAC SB COM-PORT command value IAC SE, the value big-endian, any 255 in
// it doubled like data.
void ComPortClient::send_command(uint8_t command, uint32_t value, size_t size) {
    output_ += static_cast<char>(kIac);
    output_ += static_cast<char>(kSb);
    output_ += static_cast<char>(kComPort);
    output_ += static_cast<char>(command);
    // Runs from the highest byte down; testing before the decrement stops the unsigned index at
    // zero. With size 4, 9600 goes out as 00 00 25 80.
    for (size_t i = size; i-- > 0;) put_data(static_cast<uint8_t>(value >> (8 * i)));
    output_ += static_cast<char>(kIac);
    output_ += static_cast<char>(kSe);
}

// data is written only when the result is Taken::data; in the other cases the caller's variable is
// left as it was.
ComPortClient::Taken ComPortClient::take(uint8_t byte, uint64_t now_ns, uint8_t& data) {
    switch (reader_.take(byte)) {
    case TelnetItem::data:
        data = reader_.data();
        return Taken::data;
    case TelnetItem::negotiation:
        return negotiated(now_ns);
    case TelnetItem::subnegotiation:
        if (reader_.option() != kComPort) return Taken::protocol;
        return acknowledged(reader_.payload(), reader_.payload_size());
    case TelnetItem::command:
    case TelnetItem::none:
        break;
    }
    return Taken::protocol;
}

ComPortClient::Taken ComPortClient::negotiated(uint64_t now_ns) {
    // Both states must be read before receive changes them: they tell a server that stopped an
    // option from one that refused it from the outset.
    bool was_agreed = agreed();
    bool was_binary = binary();
    options_.receive(reader_.verb(), reader_.option(), output_);
    if (!started_) return Taken::answer;
    bool binary_refused = options_.local(kBinary) == OptionState::off || options_.remote(kBinary) == OptionState::off;
    if (reader_.option() == kBinary && binary_refused && problem_.empty())
        problem_ = was_binary ? std::string("the server stopped ") + kBinaryOption
                              : std::string("the server refuses ") + kBinaryOption;
    if (reader_.option() != kComPort) return Taken::answer;
    // Only the change to agreed sends the waiting work, so a repeated agreement does not send it
    // again.
    if (agreed() && !was_agreed) send_pending(now_ns);
    if (options_.local(kComPort) == OptionState::off && problem_.empty())
        problem_ = was_agreed ? std::string("the server stopped ") + kOption
                              : std::string("the server refuses ") + kOption;
    return Taken::answer;
}

// An answer the session does not wait for (a notification of the line or
// modem state, the modem lines' answers, a signature) is let be.
ComPortClient::Taken ComPortClient::acknowledged(const uint8_t* payload, size_t size) {
    // At least two bytes are needed, so value[0] can be read in every case below. A first byte of
    // 101 less 100 is 1, the answer to the rate command.
    if (size < 2 || payload[0] < kAnswerOffset) return Taken::protocol;
    const uint8_t* value = payload + 1;
    size_t value_size = size - 1;
    Awaited kind;
    switch (payload[0] - kAnswerOffset) {
    case kSetBaudRate: kind = kBaud; break;
    case kSetDataSize: kind = kDataSize; break;
    case kSetParity: kind = kParity; break;
    case kSetStopSize: kind = kStopSize; break;
    case kSetControl:
        if (value[0] > kHighestFlowValue) return Taken::protocol;
        kind = kFlow;
        break;
    case kPurgeData: kind = kPurge; break;
    default: return Taken::protocol;
    }
    Answer& answer = answers_[kind];
    // An answer nobody asked for must not take the count below zero.
    if (answer.outstanding == 0) return Taken::protocol;
    --answer.outstanding;
    // Only the answer to the last request says what is in force now. A
    // rate in other than four bytes is some server's own form: taken as
    // an answer, not read.
    bool readable = kind == kBaud ? value_size == 4 : kind != kPurge;
    // If 1200 and then 9600 were requested, the first answer only lowers the count; the second is
    // compared with 9600. Kinds other than the rate are judged by their first byte alone.
    if (answer.outstanding == 0 && readable) check_applied(kind, answer.wanted, big_endian(value, kind == kBaud ? 4 : 1));
    return Taken::answer;
}

std::string ComPortClient::describe(Awaited kind, uint32_t value) {
    switch (kind) {
    case kBaud: return describe_baud(value);
    case kDataSize: return describe_data_size(static_cast<uint8_t>(value));
    case kParity: return describe_parity(static_cast<uint8_t>(value));
    case kStopSize: return describe_stop_size(static_cast<uint8_t>(value));
    case kFlow: return value == kNoFlowControl ? "no flow control" : "flow control " + std::to_string(value);
    case kPurge:
    case kAwaitedKinds: break;
    }
    return "a purge of its buffers";
}

// The first problem found is kept, so later mismatches do not replace it.
void ComPortClient::check_applied(Awaited kind, uint32_t wanted, uint32_t applied) {
    if (applied == wanted || !problem_.empty()) return;
    problem_ = "cannot set " + describe(kind, wanted) + ": the server set " + describe(kind, applied);
}

// A failure is final: once problem_ is set, by a timeout here too, later calls return failed
// whatever else arrives.
ComPortClient::Progress ComPortClient::progress(uint64_t now_ns) {
    if (!problem_.empty()) return Progress::failed;
    bool answered = agreed() && binary();
    Awaited missing = kAwaitedKinds;
    // Stops at the first kind still unanswered, which the timeout message then names. Without
    // agreement or binary the loop does not run and missing stays at kAwaitedKinds, which is no
    // index; the last branch below is reached only when both hold.
    for (int kind = 0; kind < kAwaitedKinds && answered; ++kind) {
        if (answers_[kind].outstanding != 0) {
            answered = false;
            missing = static_cast<Awaited>(kind);
        }
    }
    // Tested before the deadline, so answers taken in late but before this call still count.
    if (answered) return Progress::ready;
    if (now_ns < deadline_ns_) return Progress::waiting;
    if (!agreed())
        problem_ = std::string("no answer to ") + kOption + " in " + seconds(kPatienceNs);
    else if (!binary())
        problem_ = std::string("no answer to ") + kBinaryOption + " in " + seconds(kPatienceNs);
    else
        problem_ = "the server did not confirm " + describe(missing, answers_[missing].wanted) + " in " +
                   seconds(kPatienceNs);
    return Progress::failed;
}

}  // namespace host
