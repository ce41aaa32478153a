// Standard output of the host process, or a capture buffer for tests.
#include "platform/common/console_sink.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/host/posix/console_capture.h"
#include "platform/platform.h"

namespace {

bool capturing = false;
std::string captured;

}  // namespace

bool console_sink_is_device() { return capturing ? false : isatty(STDOUT_FILENO) == 1; }

void console_sink_write(const char* data, uint16_t length) {
    if (capturing) {
        captured.append(data, length);
        return;
    }
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to write to; nothing to tell either
        data += n;
        length = static_cast<uint16_t>(length - n);
    }
}

namespace host {

void console_capture_begin() {
    capturing = true;
    captured.clear();
}

std::string console_capture_end() {
    console_flush();
    capturing = false;
    std::string out;
    out.swap(captured);
    return out;
}

}  // namespace host
