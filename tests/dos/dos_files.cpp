/*
 * Builds the download files and the exact bytes and console text expected for them, as plain
 * strings with no shared state. hex_line_bytes works on hex_file's finished text, while the three
 * BASIC functions each start from the bare lines.
 */
#include "tests/dos/dos_files.h"

#include <algorithm>
#include <cstdio>

namespace dos_testing {

std::string hex_file(const std::string& data, uint16_t first_address) {
    std::string file;
    char text[16];
    for (size_t at = 0; at < data.size(); at += 16) {
        size_t count = std::min<size_t>(16, data.size() - at);
        unsigned address = first_address + static_cast<unsigned>(at);
        unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
        std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(count), address);
        file += text;
        for (size_t i = 0; i < count; ++i) {
            // Unsigned, since a signed 0xFF would print as FFFFFFFF.
            uint8_t b = static_cast<uint8_t>(data[at + i]);
            sum += b;
            std::snprintf(text, sizeof text, "%02X", b);
            file += text;
        }
        // Two's complement of the sum's low byte: a sum of 0x1F3 gives 0D, and the outer mask
        // turns 0x100 into 00 when that byte is zero.
        std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        file += text;
    }
    return file + ":00000001FF\r\n";
}

std::string hex_line_bytes(const std::string& file) {
    std::string sent = "\rl\r";
    for (char c : file)
        if (c != '\r' && c != '\n') sent += c;
    return sent + "\r";
}

std::string basic_file(const std::vector<std::string>& lines) {
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    return file;
}

std::string basic_line_bytes(const std::vector<std::string>& lines) {
    std::string sent = "\r";
    // Line feed before CR, the reverse of the file's order: the one line "10 A=1" gives "\r10
    // A=1\n\r\r" with both handshakes.
    for (const std::string& line : lines) sent += line + "\n\r";
    return sent + "\r";
}

std::string basic_exchange(const std::string& name, const std::vector<std::string>& lines) {
    std::string exchange = "\r\r\n>Downloading file \"" + name + "\"\r\n";
    for (const std::string& line : lines) exchange += line + "\r\r\n>";
    return exchange + "\r\r\n>Download Completed...\r\n";
}

}  // namespace dos_testing
