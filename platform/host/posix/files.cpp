// Download files on the host: the raw bytes of a regular file.
//
// An open or a read may wait for good (a FIFO nobody writes to, a file on a
// hung network mount): a signal ends the wait, and an interruption is then
// taken where it happened, the way the program's own waits take it, so the
// run ends as interrupted and says nothing else.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/runtime/process.h"
#include "platform/platform.h"

FileHandle file_open_read(const char* name) {
    int fd;
    while ((fd = open(name, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) host::abort_point();
    if (fd < 0) return kNoFile;
    struct stat info;
    // A directory opens on Linux but is no file to send, as on DOS.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || fd > INT16_MAX) {
        close(fd);
        return kNoFile;
    }
    return static_cast<FileHandle>(fd);
}

int16_t file_read(FileHandle handle, uint8_t* buffer, uint16_t size) {
    for (;;) {
        ssize_t n = read(handle, buffer, size);
        if (n < 0 && errno == EINTR) {
            host::abort_point();
            continue;
        }
        return n < 0 ? -1 : static_cast<int16_t>(n);
    }
}

void file_close(FileHandle handle) { close(handle); }
