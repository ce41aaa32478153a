// Download files on Windows: the raw bytes of a file, through the C
// runtime's descriptors in binary mode. A directory does not open, as on
// DOS.
#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"

FileHandle file_open_read(const char* name) {
    int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return kNoFile;
    if (fd > INT16_MAX) {
        _close(fd);
        return kNoFile;
    }
    return static_cast<FileHandle>(fd);
}

int16_t file_read(FileHandle handle, uint8_t* buffer, uint16_t size) {
    int n = _read(handle, buffer, size);
    return n < 0 ? -1 : static_cast<int16_t>(n);
}

void file_close(FileHandle handle) { _close(handle); }
