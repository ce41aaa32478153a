// The lines of a download file, for the progress line in ASCII mode,
// counted while the file goes out rather than before: a block at a time in
// the program's pauses, each block short, so that the count neither delays
// the first byte nor keeps an interruption waiting, however long the file.
// It reads at offsets of its own, never moving the download's place in the
// file, and ends where the download's reader ends the file: at its end, or
// at a Ctrl-Z.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_LINE_COUNT_H
#define KIVRO_PLATFORM_HOST_RUNTIME_LINE_COUNT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace host {

class LineCount {
public:
    enum class State { counting, done, failed };

    explicit LineCount(FileHandle file = kNoFile) : file_(file) {}

    // Counts up to `most` more bytes of the file.
    State advance(size_t most);
    State state() const { return state_; }
    // Line feeds, and a last line without one; the whole file's once done.
    uint64_t lines() const { return lines_ + (last_ != '\n' ? 1 : 0); }

private:
    FileHandle file_;
    State state_ = State::counting;
    uint64_t offset_ = 0;
    uint64_t lines_ = 0;
    char last_ = '\n';  // nothing yet: no line begun
};

// Supplied by the host OS's layer: the length of `file` where it is known
// before the file is read (a regular file, not a pipe or a device), and up
// to `size` of its bytes at `offset` without moving its position (the
// download's): the count read, 0 at the end, -1 on an error.
bool file_length(FileHandle file, uint64_t& bytes);
int64_t file_read_at(FileHandle file, uint64_t offset, uint8_t* buffer, size_t size);

}  // namespace host

#endif
