// What the progress line's count needs of a download file on Windows: its
// length, and reads at an offset that leave the download's own place.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/host/runtime/line_count.h"

namespace host {

bool file_length(FileHandle file, uint64_t& bytes) {
    struct _stat64 info;
    if (_fstat64(file, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

// A read at an offset moves a file's position on Windows as any read does:
// the download's position is put back after it. Both happen on the
// program's thread, never between the download's own reads.
int64_t file_read_at(FileHandle file, uint64_t offset, uint8_t* buffer, size_t size) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position;
    if (handle == INVALID_HANDLE_VALUE || !SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(size), &read, &at);
    DWORD error = GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!ok) return error == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<int64_t>(read);
}

}  // namespace host
