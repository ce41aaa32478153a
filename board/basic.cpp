#include "board/basic.h"

#include <cctype>

namespace board {

namespace {

constexpr uint32_t kLastLineNumber = 65535;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed_upper(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return out;
}

Reply answer(const std::string& text) {
    Reply reply;
    reply.text = text;
    reply.prompt = true;
    return reply;
}

}  // namespace

// Typed characters are echoed as they come; a line feed is dropped
// unechoed, since the PC ends each line with LF and then CR.
Reply Basic::take(uint8_t c) {
    if (c == '\n') return {};
    if (c == '\r') return end_of_line();
    Reply reply;
    reply.text = std::string(1, static_cast<char>(c));
    // Reported once per object, at the first byte that is neither CR nor LF.
    if (!typing_started_) reply.transfer_started = typing_started_ = true;
    line_ += static_cast<char>(c);
    return reply;
}

Reply Basic::end_of_line() {
    std::string line;
    // The swap empties line_ for the next line, even if this one is refused.
    line.swap(line_);
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return immediate(line);

    uint32_t number = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        number = number * 10 + static_cast<uint32_t>(line[i] - '0');
        // Checked after each digit, so number never passes 655359 and cannot overflow.
        if (number > kLastLineNumber) return answer("\r\nBAD LINE NUMBER\r\n");
    }
    std::string rest = line.substr(i);
    // Trimming serves only this test; the text is stored as typed, "10 PRINT" as " PRINT" under
    // 10.
    if (trimmed_upper(rest).empty()) program_.erase(number);  // a number alone deletes its line
    else program_[number] = rest;
    return answer("\r\n");
}

Reply Basic::immediate(const std::string& line) {
    std::string command = trimmed_upper(line);
    if (command.empty()) {
        Reply reply = answer("\r\n");
        reply.to_empty_line = true;
        return reply;
    }
    if (command == "NEW") {
        program_.clear();
        return answer("\r\n");
    }
    if (command == "LIST") return answer("\r\n" + listing("\r\n"));
    if (command == "RUN") return answer("\r\nOK\r\n");
    return answer("\r\nSYNTAX ERROR\r\n");
}

std::string Basic::listing(const char* line_end) const {
    std::string text;
    for (const auto& [number, rest] : program_) text += std::to_string(number) + rest + line_end;
    return text;
}

std::string Basic::program_text() const { return listing("\n"); }

}  // namespace board
