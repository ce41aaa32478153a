/*
 * Makes download files from a seed, each paired with the report expected from the board, so the
 * same seed and count give the same pair again. It also writes and reads whole files as raw bytes.
 */
#include "tests/soak/download_files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace soak {

namespace {

std::string record(uint8_t type, uint16_t offset, const uint8_t* data, int count) {
    static const char digits[] = "0123456789ABCDEF";
    uint8_t bytes[5 + 255] = {uint8_t(count), uint8_t(offset >> 8), uint8_t(offset), type};
    for (int i = 0; i < count; ++i) bytes[4 + i] = data[i];
    uint8_t sum = 0;
    for (int i = 0; i < 4 + count; ++i) sum = uint8_t(sum + bytes[i]);
    // The checksum makes all bytes add up to 0 modulo 256: the end record's 00 00 00 01 sums to 1,
    // so it gets FF and reads ":00000001FF".
    bytes[4 + count] = uint8_t(-sum);
    std::string text = ":";
    for (int i = 0; i < 5 + count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

DownloadFile make_hex_file(uint64_t seed, int records) {
    // The two makers mix in different constants, so one seed starts each on its own random
    // sequence.
    std::mt19937_64 rng(seed ^ 0x68657846696C65ull);
    // A multiple of 16, at most 0xDFF0, so up to 513 records fit before the 16-bit offset wraps.
    uint16_t address = uint16_t((rng() % 0xE00) << 4);
    const char* line_end = rng() % 2 ? "\r\n" : "\n";
    DownloadFile file;
    for (int r = 0; r < records; ++r) {
        uint8_t data[16];
        for (uint8_t& b : data) b = uint8_t(rng());
        std::string line = record(0x00, uint16_t(address + r * 16), data, 16);
        file.text += line + line_end;
        file.board_report += line + "\n";
    }
    std::string end = record(0x01, 0, nullptr, 0);
    file.text += end + line_end;
    file.board_report += end + "\n";
    return file;
}

DownloadFile make_basic_program(uint64_t seed, int lines) {
    std::mt19937_64 rng(seed ^ 0x42415349436Cull);
    DownloadFile file;
    for (int i = 1; i <= lines; ++i) {
        std::ostringstream line;
        line << i * 10 << " PRINT " << rng() % 100000 << "\n";
        file.text += line.str();
    }
    file.board_report = file.text;
    return file;
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool read_text_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    // When the file cannot be opened, the caller's text stays as it was.
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace soak
