#include "board/hex_record_reader.h"

namespace board {

namespace {

// The count each record type must carry; -1 for a type we do not know.
int expected_count(uint8_t type) {
    switch (type) {
    case 0x00: return -2;  // any count
    case 0x01: return 0;
    case 0x02:
    case 0x04: return 2;
    case 0x03:
    case 0x05: return 4;
    default: return -1;
    }
}

}  // namespace

// Between records everything but the record mark is skipped, so line ends
// (and any other noise) before a ':' do no harm. Inside a record a line end
// or a new ':' means the record was shorter than its count said.
ReadStep HexRecordReader::take(uint8_t c) {
    if (!in_record_) {
        if (c == ':') start_record();
        return ReadStep::idle;
    }
    if (c == ':' || c == '\r' || c == '\n') {
        ReadStep step = fail(RecordError::length);
        if (c == ':') start_record();  // that mark begins the next record
        return step;
    }
    int value = hex_value(c);
    if (value < 0) return fail(RecordError::hex_digit);
    if (high_nibble_) {
        pending_ = static_cast<uint8_t>(value << 4);
        high_nibble_ = false;
        return ReadStep::idle;
    }
    high_nibble_ = true;
    uint8_t byte = static_cast<uint8_t>(pending_ | value);
    sum_ = static_cast<uint8_t>(sum_ + byte);
    uint16_t index = bytes_read_++;
    if (index == 0) record_.count = byte;
    else if (index == 1) record_.offset = static_cast<uint16_t>(byte << 8);
    else if (index == 2) record_.offset = static_cast<uint16_t>(record_.offset | byte);
    else if (index == 3) record_.type = byte;
    else if (index < 4u + record_.count) record_.data[index - 4] = byte;
    else return finish();  // that was the checksum
    return ReadStep::idle;
}

void HexRecordReader::start_record() {
    in_record_ = true;
    high_nibble_ = true;
    bytes_read_ = 0;
    sum_ = 0;
}

ReadStep HexRecordReader::finish() {
    in_record_ = false;
    // A damaged record can show any type or count, so the checksum speaks first.
    if (sum_ != 0) return fail(RecordError::checksum);
    int expected = expected_count(record_.type);
    if (expected == -1) return fail(RecordError::type);
    if (expected >= 0 && record_.count != expected) return fail(RecordError::length);
    error_ = RecordError::none;
    return ReadStep::complete;
}

ReadStep HexRecordReader::fail(RecordError error) {
    in_record_ = false;
    error_ = error;
    return ReadStep::failed;
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace board
