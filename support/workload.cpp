/*
 * Builds the files to send as strings and writes them to disk unchanged. The generators depend on
 * their count alone, so equal counts give equal bytes. A HEX data record is summed while it is
 * printed, because its checksum comes last.
 */
#include "support/workload.h"

#include <cstdint>
#include <cstdio>

namespace testing_support {

namespace {

void append_hex_byte(std::string& out, unsigned value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value & 0xFFu);
    out += digits;
}

// Data that is not all one value, so that a dropped or repeated byte shows.
uint8_t data_byte(uint32_t address) { return static_cast<uint8_t>((address * 37u + (address >> 8) * 11u) ^ 0x5Au); }

}  // namespace

std::string hex_image(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        uint32_t address = static_cast<uint32_t>(r) * 16u;
        // Starts with the length byte 16 and both address bytes; the type byte 00 adds nothing.
        unsigned sum = 16u + ((address >> 8) & 0xFFu) + (address & 0xFFu);
        text += ":10";
        append_hex_byte(text, address >> 8);
        append_hex_byte(text, address);
        text += "00";
        for (uint32_t i = 0; i < 16; ++i) {
            uint8_t b = data_byte(address + i);
            sum += b;
            append_hex_byte(text, b);
        }
        // Makes the record's bytes add up to 0 modulo 256; the outer mask turns 0x100 into 00.
        append_hex_byte(text, (0x100u - (sum & 0xFFu)) & 0xFFu);
        text += '\n';
    }
    text += ":00000001FF\n";
    return text;
}

std::string basic_program(int lines) {
    static const char* const kStatements[] = {
        "REM TEMPERATURE LOG",      "DIM T(24)",          "FOR I=1 TO 24",       "T(I)=20+I/4",
        "NEXT I",                   "S=0",                "FOR I=1 TO 24",       "S=S+T(I)",
        "NEXT I",                   "PRINT \"MEAN \";S/24", "IF S>500 THEN GOSUB 900", "GOTO 10",
    };
    const int kinds = static_cast<int>(sizeof kStatements / sizeof kStatements[0]);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += std::to_string(10 * (i + 1)) + " " + kStatements[i % kinds] + "\n";
    }
    return text;
}

bool write_text_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closes the file even after a short write; buffered data may fail only here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace testing_support
