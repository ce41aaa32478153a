// What the progress line's count needs of a download file on a POSIX host:
// its length, and reads at an offset that leave the download's own place.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/runtime/line_count.h"

namespace host {

bool file_length(FileHandle file, uint64_t& bytes) {
    struct stat info;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

int64_t file_read_at(FileHandle file, uint64_t offset, uint8_t* buffer, size_t size) {
    for (;;) {
        ssize_t n = pread(file, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;  // bounded by `size`; the program takes the interruption next
        return n;
    }
}

}  // namespace host
