// The board's 64 KB of program memory and which of its bytes a load wrote.
#ifndef KIVRO_BOARD_MEMORY_IMAGE_H
#define KIVRO_BOARD_MEMORY_IMAGE_H

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

constexpr uint32_t kMemorySize = 0x10000;

class MemoryImage {
public:
    MemoryImage();

    void write(uint16_t address, uint8_t value);
    // A start address record (type 03 or 05) as it came, kept for the report.
    void set_start(uint8_t type, const uint8_t (&data)[4]);

    // Canonical Intel HEX: runs of written bytes in address order, cut into
    // records of at most 16 bytes, the start address if one was given, and
    // the end-of-file record. Line ends are LF.
    std::string as_hex() const;
    // The bytes from the lowest to the highest address written, holes as
    // 0xFF; false when nothing was written.
    bool as_binary(std::vector<uint8_t>& bytes, uint32_t& first_address) const;

private:
    std::vector<uint8_t> bytes_;
    std::bitset<kMemorySize> written_;
    uint8_t start_type_ = 0;  // 0: no start address
    uint8_t start_[4] = {};
};

// One Intel HEX record as a line: ':', the fields in upper-case hex, the
// checksum, LF.
std::string hex_record_line(uint8_t type, uint16_t offset, const uint8_t* data, uint8_t count);

}  // namespace board

#endif
