// Download files on the host: the raw bytes of a regular file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

FileHandle file_open_read(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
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
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int16_t>(n);
    }
}

void file_close(FileHandle handle) { close(handle); }
