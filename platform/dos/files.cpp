// Download files through DOS handles: raw bytes, read-only.
#include "platform/dos/runtime.h"

FileHandle file_open_read(const char* name) {
    uint16_t ax = 0x3D00;  // open, read access
    uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "setc %1"
                 : "+a"(ax), "=qm"(failed)
                 : "d"(name)
                 : "cc", "memory");
    if (failed || ax > 0x7FFF) return kNoFile;
    return static_cast<FileHandle>(ax);
}

int16_t file_read(FileHandle handle, uint8_t* buffer, uint16_t size) {
    if (size > 0x7FFF) size = 0x7FFF;  // the count must fit the result
    uint16_t ax = 0x3F00;  // read from a handle
    uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "setc %1"
                 : "+a"(ax), "=qm"(failed)
                 : "b"(handle), "c"(size), "d"(buffer)
                 : "cc", "memory");
    return failed ? -1 : static_cast<int16_t>(ax);
}

void file_close(FileHandle handle) {
    uint16_t ax = 0x3E00;  // close a handle
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle) : "cc", "memory");
}
