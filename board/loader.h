// The loader personality: a monitor whose prompt is '*' and whose one
// command, 'l', takes an Intel HEX file into memory.
#ifndef KIVRO_BOARD_LOADER_H
#define KIVRO_BOARD_LOADER_H

#include <cstdint>
#include <string>

#include "board/hex_record_reader.h"
#include "board/memory_image.h"
#include "board/reply.h"

namespace board {

class Loader {
public:
    static constexpr char kPrompt = '*';

    Reply take(uint8_t c);

    const MemoryImage& memory() const { return memory_; }
    // Records that came to an end so far, good or bad.
    uint32_t records_ended() const { return records_ended_; }

private:
    Reply command_char(uint8_t c);
    Reply load_char(uint8_t c);
    Reply apply(const HexRecord& record);
    Reply store_data(const HexRecord& record);

    bool loading_ = false;
    std::string command_;
    HexRecordReader reader_;
    MemoryImage memory_;
    uint32_t base_ = 0;        // from the last extended address record
    bool segmented_ = false;   // type 02: offsets wrap within a 64 KB segment
    uint32_t records_ended_ = 0;
};

}  // namespace board

#endif
