#include "board/board.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/base/character_time.h"

namespace board {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

// Printable bytes as themselves, the rest by name or in hex.
std::string byte_name(uint8_t byte) {
    switch (byte) {
    case '\r': return "CR";
    case '\n': return "LF";
    case ' ': return "SP";
    default: break;
    }
    if (byte > ' ' && byte < 0x7F) return std::string(1, static_cast<char>(byte));
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X", byte);
    return name;
}

// Letters only, so that no chatter byte is ever mistaken for a prompt.
std::string chatter(uint32_t count) {
    std::string text;
    text.reserve(count);
    for (uint32_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

}  // namespace

uint64_t character_time_ns(const LineFormat& frame) {
    uint32_t bits = 1u + frame.data_bits + frame.parity_bits + frame.stop_bits;
    return host::character_time_ns(2 * bits, frame.baud, 1);
}

Board::Board(const Config& config) : config_(config), output_(character_time_ns(config.frame)) {}

char Board::prompt() const {
    return config_.personality == Personality::loader ? Loader::kPrompt : Basic::kPrompt;
}

// The silence faults only stop the transmitter; whatever arrives is still
// taken in, so the reports show what reached the board.
bool Board::muted() const {
    const Faults& f = config_.faults;
    if (f.silent) return true;
    if (f.stop_after_lines >= 0 && lines_ >= static_cast<uint32_t>(f.stop_after_lines)) return true;
    return f.stop_after_records >= 0 &&
           loader_.records_ended() >= static_cast<uint32_t>(f.stop_after_records);
}

void Board::receive(uint8_t byte, uint64_t time_ns) {
    if (config_.frame.data_bits < 8) byte &= static_cast<uint8_t>((1u << config_.frame.data_bits) - 1);
    received_.push_back({byte, time_ns});
    // Decided before the byte is taken, so the answer to the Nth line or
    // record still goes out and silence starts after it.
    bool mute = muted();
    Reply reply = config_.personality == Personality::loader ? loader_.take(byte) : basic_.take(byte);
    if (byte == '\r') ++lines_;
    if (!mute) send_reply(reply, time_ns);
}

void Board::send_reply(const Reply& reply, uint64_t time_ns) {
    uint64_t start = time_ns + config_.answer_delay_ns + config_.faults.slow_answer_ns;
    const Faults& f = config_.faults;
    if (reply.transfer_started && !chattered_ && (f.chatter_bytes > 0 || !f.chatter_text.empty())) {
        chattered_ = true;
        output_.send(f.chatter_text.empty() ? chatter(f.chatter_bytes) : f.chatter_text, start);
    }
    std::string prompt_text = reply.prompt && !config_.faults.no_prompt ? std::string(1, prompt()) : "";
    if (!reply.to_empty_line || config_.answer.empty()) {
        output_.send(reply.text + prompt_text, start);
        return;
    }
    for (const AnswerPiece& piece : config_.answer) {
        start += piece.pause_ns;
        output_.send(piece.text, start);
        start = std::max(start, output_.line_free_ns());
    }
    output_.send(prompt_text, start);
}

bool Board::has_output() const { return !output_.empty(); }
TimedByte Board::next_output() const { return output_.front(); }
void Board::pop_output() { output_.pop(); }

const std::vector<TimedByte>& Board::received() const { return received_; }
std::string Board::memory_as_hex() const { return loader_.memory().as_hex(); }

bool Board::memory_as_binary(std::vector<uint8_t>& bytes, uint32_t& first_address) const {
    return loader_.memory().as_binary(bytes, first_address);
}

std::string Board::program_text() const { return basic_.program_text(); }

// One line per byte: seconds with nanoseconds, the byte in hex, its name.
std::string Board::received_report() const {
    std::string report;
    for (const TimedByte& b : received_) {
        char line[64];
        std::snprintf(line, sizeof line, "%llu.%09llu %02X %s\n",
                      static_cast<unsigned long long>(b.time_ns / kNsPerSecond),
                      static_cast<unsigned long long>(b.time_ns % kNsPerSecond), b.byte,
                      byte_name(b.byte).c_str());
        report += line;
    }
    return report;
}

}  // namespace board
