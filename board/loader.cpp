#include "board/loader.h"

namespace board {

namespace {

// Longer command lines are cut; the loader only knows one-letter commands.
constexpr size_t kCommandLimit = 64;

Reply error_reply(const char* words) {
    Reply reply;
    reply.text = std::string("\r\n") + words + "\r\n";
    return reply;
}

const char* error_words(RecordError error) {
    switch (error) {
    case RecordError::hex_digit: return "BAD HEX DIGIT";
    case RecordError::length: return "LENGTH ERROR";
    case RecordError::checksum: return "CHECKSUM ERROR";
    case RecordError::type: return "BAD RECORD TYPE";
    case RecordError::none: break;
    }
    return "ERROR";
}

Reply prompt_reply() {
    Reply reply;
    reply.text = "\r\n";
    reply.prompt = true;
    return reply;
}

}  // namespace

Reply Loader::take(uint8_t c) { return loading_ ? load_char(c) : command_char(c); }

// At the prompt nothing is echoed: a CR ends the command line and gets the
// prompt back; "l" starts a load, which answers nothing until its end.
Reply Loader::command_char(uint8_t c) {
    if (c == '\n') return {};
    if (c != '\r') {
        if (command_.size() < kCommandLimit) command_ += static_cast<char>(c);
        return {};
    }
    std::string command;
    command.swap(command_);
    if (command.empty()) {
        Reply reply = prompt_reply();
        reply.to_empty_line = true;
        return reply;
    }
    if (command == "l" || command == "L") {
        loading_ = true;
        reader_ = HexRecordReader();
        base_ = 0;
        segmented_ = false;
        Reply reply;
        reply.transfer_started = true;
        return reply;
    }
    Reply reply = prompt_reply();
    reply.text = "\r\nWHAT?\r\n";
    return reply;
}

// A bad record is reported and skipped, and the load goes on with the next
// one: the PC sends the file blind, so stopping at the first fault would
// turn the rest of the file into commands at the prompt. Only a good
// end-of-file record ends the load.
Reply Loader::load_char(uint8_t c) {
    ReadStep step = reader_.take(c);
    if (step == ReadStep::idle) return {};
    ++records_ended_;
    if (step == ReadStep::failed) return error_reply(error_words(reader_.error()));
    return apply(reader_.record());
}

Reply Loader::apply(const HexRecord& record) {
    const uint8_t* d = record.data;
    switch (record.type) {
    case 0x00: return store_data(record);
    case 0x01:
        loading_ = false;
        return prompt_reply();
    case 0x02:
        base_ = static_cast<uint32_t>((d[0] << 8) | d[1]) << 4;
        segmented_ = true;
        return {};
    case 0x04:
        base_ = static_cast<uint32_t>((d[0] << 8) | d[1]) << 16;
        segmented_ = false;
        return {};
    default: {  // 03 and 05, start addresses: nothing to run them on, kept for the report
        uint8_t start[4] = {d[0], d[1], d[2], d[3]};
        memory_.set_start(record.type, start);
        return {};
    }
    }
}

// Extended addresses are honoured: a data record lands at base + offset,
// and one with any byte past 64 KB is refused whole. A segment base wraps
// the offset within its segment, a linear base does not.
Reply Loader::store_data(const HexRecord& record) {
    uint32_t addresses[255];
    for (uint32_t i = 0; i < record.count; ++i) {
        uint32_t offset = record.offset + i;
        if (segmented_) offset &= 0xFFFF;
        addresses[i] = base_ + offset;
        if (addresses[i] >= kMemorySize) return error_reply("ADDRESS ERROR");
    }
    for (uint32_t i = 0; i < record.count; ++i)
        memory_.write(static_cast<uint16_t>(addresses[i]), record.data[i]);
    return {};
}

}  // namespace board
