/*
 * Keeps an image of memory as two parallel stores, the byte values and one bit for each address
 * that was written, and renders it as Intel HEX text or as one flat block. write() updates both
 * stores, and the renderers go by the bits, so a loaded 0xFF is told apart from a hole.
 */
#include "board/memory_image.h"

namespace board {

namespace {

void append_hex_byte(std::string& out, uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[value >> 4];
    out += digits[value & 0x0F];
}

}  // namespace

std::string hex_record_line(uint8_t type, uint16_t offset, const uint8_t* data, uint8_t count) {
    std::string line = ":";
    uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
    append_hex_byte(line, count);
    append_hex_byte(line, static_cast<uint8_t>(offset >> 8));
    append_hex_byte(line, static_cast<uint8_t>(offset & 0xFF));
    append_hex_byte(line, type);
    for (uint8_t i = 0; i < count; ++i) {
        append_hex_byte(line, data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    // The negated sum makes all bytes of the record add up to 0 modulo 256. The end-of-file record
    // sums to 0x01, so its checksum is 0xFF and the line reads :00000001FF.
    append_hex_byte(line, static_cast<uint8_t>(-sum));
    line += '\n';
    return line;
}

MemoryImage::MemoryImage() : bytes_(kMemorySize, 0xFF) {}

void MemoryImage::write(uint16_t address, uint8_t value) {
    bytes_[address] = value;
    written_.set(address);
}

void MemoryImage::set_start(uint8_t type, const uint8_t (&data)[4]) {
    start_type_ = type;
    for (int i = 0; i < 4; ++i) start_[i] = data[i];
}

std::string MemoryImage::as_hex() const {
    std::string hex;
    uint32_t address = 0;
    while (address < kMemorySize) {
        if (!written_.test(address)) {
            ++address;
            continue;
        }
        // A run ends at a hole, at 16 bytes or at the end of memory. The range is tested before
        // the bit because bitset::test throws past its last index.
        uint8_t count = 0;
        while (count < 16 && address + count < kMemorySize && written_.test(address + count)) ++count;
        hex += hex_record_line(0x00, static_cast<uint16_t>(address), &bytes_[address], count);
        address += count;
    }
    if (start_type_ != 0) hex += hex_record_line(start_type_, 0, start_, 4);
    hex += hex_record_line(0x01, 0, nullptr, 0);
    return hex;
}

bool MemoryImage::as_binary(std::vector<uint8_t>& bytes, uint32_t& first_address) const {
    bytes.clear();
    if (written_.none()) return false;
    uint32_t first = 0;
    while (!written_.test(first)) ++first;
    uint32_t last = kMemorySize - 1;
    while (!written_.test(last)) --last;
    // The end iterator is exclusive, hence the + 1: first = last = 0x10 gives one byte.
    bytes.assign(bytes_.begin() + first, bytes_.begin() + last + 1);
    first_address = first;
    return true;
}

}  // namespace board
