// Download files through DOS handles: raw bytes, read-only.
#include "platform/dos/runtime.h"

FileHandle file_open_read(const char* name) {
    DosRegisters r = {0x3D00, 0, 0, near_address(name)};  // open, read access
    if (!dos_call(r) || r.ax > 0x7FFF) return kNoFile;
    return static_cast<FileHandle>(r.ax);
}

int16_t file_read(FileHandle handle, uint8_t* buffer, uint16_t size) {
    if (size > 0x7FFF) size = 0x7FFF;  // the count must fit the result
    DosRegisters r = {0x3F00, static_cast<uint16_t>(handle), size, near_address(buffer)};  // read
    return dos_call(r) ? static_cast<int16_t>(r.ax) : -1;
}

void file_close(FileHandle handle) {
    DosRegisters r = {0x3E00, static_cast<uint16_t>(handle), 0, 0};  // close a handle
    dos_call(r);
}
