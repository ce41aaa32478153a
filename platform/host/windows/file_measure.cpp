#include "platform/host/windows/file_measure.h"

#include <io.h>
#include <windows.h>

namespace host {

namespace {

// Reads at an offset of their own move the file's position on a handle
// opened for plain reads: it is put back after the count.
uint64_t count_lines(HANDLE file) {
    LARGE_INTEGER here = {};
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file, zero, &here, FILE_CURRENT)) return 0;
    uint64_t lines = 0;
    uint64_t at = 0;
    char last = '\n';
    char block[16384];
    for (;;) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!ReadFile(file, block, sizeof block, &n, &where) || n == 0) break;
        for (DWORD i = 0; i < n; ++i)
            if (block[i] == '\n') ++lines;
        last = block[n - 1];
        at += n;
    }
    SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
    return last == '\n' ? lines : lines + 1;
}

}  // namespace

bool measure_file(FileHandle file, uint64_t& bytes, uint64_t& lines) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    LARGE_INTEGER size = {};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size))
        return false;
    bytes = static_cast<uint64_t>(size.QuadPart);
    lines = count_lines(handle);
    return true;
}

}  // namespace host
