#include "platform/host/posix/file_measure.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

bool measure_file(FileHandle file, uint64_t& bytes, uint64_t& lines) {
    struct stat info;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    bytes = static_cast<uint64_t>(info.st_size);
    lines = 0;
    char block[16384];
    off_t at = 0;
    char last = '\n';
    for (;;) {
        ssize_t n = pread(file, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (block[i] == '\n') ++lines;
        last = block[n - 1];
        at += n;
    }
    if (last != '\n') ++lines;
    return true;
}

}  // namespace host
