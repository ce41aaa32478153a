// Reads Intel HEX records one character at a time, as they come off the
// line, with no line ends needed between them.
#ifndef KIVRO_BOARD_HEX_RECORD_READER_H
#define KIVRO_BOARD_HEX_RECORD_READER_H

#include <cstdint>

namespace board {

enum class RecordError { none, hex_digit, length, checksum, type };

// What hex digit `c` is worth, in either case; -1 when it is none.
int hex_value(uint8_t c);

struct HexRecord {
    uint8_t count = 0;
    uint16_t offset = 0;
    uint8_t type = 0;
    uint8_t data[255] = {};
};

enum class ReadStep {
    idle,      // nothing to act on yet
    complete,  // a whole, well-formed record is in `record()`
    failed,    // the record was abandoned; `error()` says why
};

class HexRecordReader {
public:
    ReadStep take(uint8_t c);
    const HexRecord& record() const { return record_; }
    RecordError error() const { return error_; }

private:
    void start_record();
    ReadStep fail(RecordError error);
    ReadStep finish();

    bool in_record_ = false;
    bool high_nibble_ = true;
    uint8_t pending_ = 0;         // the high nibble of the byte being read
    uint16_t bytes_read_ = 0;     // count, offset (2), type, data, checksum
    uint8_t sum_ = 0;
    HexRecord record_;
    RecordError error_ = RecordError::none;
};

}  // namespace board

#endif
