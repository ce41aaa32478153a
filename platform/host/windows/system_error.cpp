/*
 * Has the system write its message into a fixed buffer, then trims the tail by shortening the
 * count.
 */
#include "platform/host/windows/system_error.h"

namespace host {

std::string system_error_text(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    // Reached when the lookup fails or trimming leaves nothing.
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

}  // namespace host
