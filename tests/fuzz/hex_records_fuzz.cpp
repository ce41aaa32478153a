// Arbitrary bytes into the loader board after its load command, the way a
// download delivers a file. The first input byte chooses how the rest is
// used:
//   even: sent as it stands, noise and all;
//   odd:  read as a list of records, each encoded as well-formed Intel HEX
//         (or with one digit spoiled), while a small model of the loader
//         says what memory must hold afterwards.
// Either way the board must not crash, its answers must come in line
// order, and its two memory reports (Intel HEX and binary) must agree.
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Every address of the board's 64 KB: the byte written there, or -1.
using Memory = std::vector<int16_t>;
const uint32_t kMemorySize = 0x10000;

struct Line {
    board::Board board;
    uint64_t now_ns = 0;
    uint64_t last_out_ns = 0;
    std::string answers;

    Line() : board(make_config()) {}

    static board::Config make_config() {
        board::Config config;
        config.personality = board::Personality::loader;
        return config;
    }

    void send(const std::string& bytes) {
        for (char c : bytes) {
            now_ns += board::character_time_ns(board.config().frame);
            board.receive(static_cast<uint8_t>(c), now_ns);
            drain();
        }
    }

    void drain() {
        while (board.has_output()) {
            board::TimedByte b = board.next_output();
            FUZZ_CHECK(b.time_ns >= last_out_ns, "the board's answers leave in order");
            last_out_ns = b.time_ns;
            answers += static_cast<char>(b.byte);
            board.pop_output();
        }
    }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // the report is upper case
}

// Decodes the board's own report: LF-ended records, 16-bit addresses only.
Memory decode_report(const std::string& hex) {
    Memory memory(kMemorySize, -1);
    size_t at = 0;
    bool ended = false;
    while (at < hex.size()) {
        FUZZ_CHECK(!ended, "nothing follows the end-of-file record");
        size_t end = hex.find('\n', at);
        FUZZ_CHECK(end != std::string::npos, "every report line ends in LF");
        std::string line = hex.substr(at, end - at);
        at = end + 1;
        FUZZ_CHECK(line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1, "a report line is a record");
        std::vector<uint8_t> bytes;
        uint8_t sum = 0;
        for (size_t i = 1; i < line.size(); i += 2) {
            int high = hex_digit(line[i]);
            int low = hex_digit(line[i + 1]);
            FUZZ_CHECK(high >= 0 && low >= 0, "a report line is hex digits");
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
            sum = static_cast<uint8_t>(sum + bytes.back());
        }
        FUZZ_CHECK(sum == 0, "each report record has a good checksum");
        FUZZ_CHECK(bytes.size() == bytes[0] + 5u, "each report record has its count");
        uint32_t offset = uint32_t(bytes[1] << 8 | bytes[2]);
        uint8_t type = bytes[3];
        if (type == 0x00) {
            FUZZ_CHECK(bytes[0] >= 1 && bytes[0] <= 16, "data records hold 1 to 16 bytes");
            for (uint32_t i = 0; i < bytes[0]; ++i) {
                FUZZ_CHECK(offset + i < kMemorySize, "reported data stays in 64 KB");
                FUZZ_CHECK(memory[offset + i] < 0, "each address is reported once");
                memory[offset + i] = bytes[4 + i];
            }
        } else if (type == 0x01) {
            ended = true;
        } else {
            FUZZ_CHECK(type == 0x03 || type == 0x05, "the report holds data, a start address and its end");
        }
    }
    FUZZ_CHECK(ended, "the report ends with the end-of-file record");
    return memory;
}

void check_reports_agree(const board::Board& b, const Memory* expected) {
    Memory reported = decode_report(b.memory_as_hex());
    std::vector<uint8_t> binary;
    uint32_t first = 0;
    bool any = b.memory_as_binary(binary, first);
    uint32_t lowest = 0;
    while (lowest < kMemorySize && reported[lowest] < 0) ++lowest;
    FUZZ_CHECK(any == (lowest < kMemorySize), "both reports agree whether anything was loaded");
    if (any) {
        uint32_t highest = kMemorySize - 1;
        while (reported[highest] < 0) --highest;
        FUZZ_CHECK(first == lowest, "the binary starts at the lowest address written");
        FUZZ_CHECK(first + binary.size() - 1 == highest, "and ends at the highest");
        for (uint32_t i = 0; i < binary.size(); ++i) {
            int16_t byte = reported[first + i];
            FUZZ_CHECK(binary[i] == (byte < 0 ? 0xFF : byte), "the binary matches the report");
        }
    }
    if (expected != nullptr) FUZZ_CHECK(reported == *expected, "memory holds what the good records wrote");
}

const char kDigits[] = "0123456789ABCDEF";

std::string encode(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(offset >> 8), uint8_t(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t x : bytes) sum = uint8_t(sum + x);
    bytes.push_back(uint8_t(-sum));
    std::string text = ":";
    for (uint8_t x : bytes) {
        text += kDigits[x >> 4];
        text += kDigits[x & 15];
    }
    return text;
}

// The loader's rules for good records: data lands at base + offset, wrapping
// within a segment (type 02) but not past a linear base (type 04), and a
// record with any byte beyond 64 KB is refused whole; type 01 ends the load.
struct LoaderModel {
    Memory memory = Memory(kMemorySize, -1);
    uint32_t base = 0;
    bool segmented = false;
    bool loading = true;

    void apply(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
        if (!loading) return;
        if (type == 0x01) loading = false;
        if (type == 0x02) {
            base = uint32_t(data[0] << 8 | data[1]) << 4;
            segmented = true;
        }
        if (type == 0x04) {
            base = uint32_t(data[0] << 8 | data[1]) << 16;
            segmented = false;
        }
        if (type != 0x00) return;
        std::vector<uint32_t> addresses;
        for (uint32_t i = 0; i < data.size(); ++i) {
            uint32_t a = base + (segmented ? (offset + i) & 0xFFFF : offset + i);
            if (a >= kMemorySize) return;
            addresses.push_back(a);
        }
        for (uint32_t i = 0; i < data.size(); ++i) memory[addresses[i]] = data[i];
    }
};

// Each record takes: a kind byte (type, spoiling, line end), two offset
// bytes, a length byte, then that many data bytes where the type has data.
void send_records(Line& line, const uint8_t* data, size_t size) {
    LoaderModel model;
    bool saw_end = false;
    size_t at = 0;
    while (at + 4 <= size) {
        uint8_t kind = data[at];
        uint16_t offset = uint16_t(data[at + 1] << 8 | data[at + 2]);
        static const uint8_t kTypes[] = {0x00, 0x00, 0x00, 0x02, 0x04, 0x03, 0x05, 0x01};
        uint8_t type = kTypes[kind & 7];
        size_t count = type == 0x00 ? data[at + 3] % 33 : type == 0x01 ? 0 : type <= 0x04 && type != 0x03 ? 2 : 4;
        at += 4;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) bytes.push_back(at < size ? data[at++] : 0);
        if (type == 0x02) bytes[0] &= 0x0F;  // a segment that starts inside the 64 KB
        std::string text = encode(type, offset, bytes);
        bool spoiled = (kind & 0x18) == 0x18;
        if (spoiled) text[1 + (data[at - 1] % (text.size() - 1))] = 'G';  // no longer a hex digit
        if (kind & 0x20) text += "\r\n";
        line.send(text);
        if (!spoiled) {
            if (type == 0x01 && model.loading) saw_end = true;
            model.apply(type, offset, bytes);
        }
        if (saw_end) break;
    }
    check_reports_agree(line.board, &model.memory);
    if (saw_end) FUZZ_CHECK(!line.answers.empty() && line.answers.back() == '*', "the prompt returns at the end of the load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Line line;
    line.send("\r");
    FUZZ_CHECK(!line.answers.empty() && line.answers.back() == '*', "the loader prompts");
    line.send("l\r");
    if (data[0] & 1) {
        send_records(line, data + 1, size - 1);
    } else {
        line.send(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        check_reports_agree(line.board, nullptr);
    }
    return 0;
}
