// Standard output of a Windows console program: a console is a character
// device, a file or a pipe is not.
#include <windows.h>

#include "platform/common/console_sink.h"

bool console_sink_is_device() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

void console_sink_write(const char* data, uint16_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(out, data, length, &n, nullptr) || n == 0) return;  // nowhere left to write to
        data += n;
        length = static_cast<uint16_t>(length - n);
    }
}
