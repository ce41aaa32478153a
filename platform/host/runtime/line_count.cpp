/*
 * Counts a file's line feeds block by block, keeping offset, total and last byte between calls so
 * that each advance resumes where the one before stopped. Once done or failed, further calls read
 * nothing.
 */
#include "platform/host/runtime/line_count.h"

#include <string.h>

namespace host {

namespace {

const uint8_t kCtrlZ = 0x1A;  // ends the file for the download's reader too
const size_t kBlock = 65536;

}  // namespace

LineCount::State LineCount::advance(size_t most) {
    uint8_t block[kBlock];
    while (state_ == State::counting && most > 0) {
        int64_t n = file_read_at(file_, offset_, block, most < kBlock ? most : kBlock);
        if (n < 0) {
            state_ = State::failed;
            break;
        }
        size_t length = static_cast<size_t>(n);
        const void* end = memchr(block, kCtrlZ, length);
        if (end != nullptr) length = static_cast<size_t>(static_cast<const uint8_t*>(end) - block);
        for (size_t i = 0; i < length; ++i)
            if (block[i] == '\n') ++lines_;
        // An empty stretch leaves last_ alone: after "a\n", a Ctrl-Z opening the next block adds
        // no line.
        if (length > 0) last_ = static_cast<char>(block[length - 1]);
        offset_ += static_cast<uint64_t>(n);
        most -= static_cast<size_t>(n);
        if (n == 0 || end != nullptr) state_ = State::done;
    }
    return state_;
}

}  // namespace host
