// Standard output through DOS handle 1, whatever it was redirected to.
#include "platform/common/console_sink.h"

#include "platform/dos/runtime.h"

namespace {

const uint16_t kStandardOutput = 1;
const uint16_t kIsCharacterDevice = 0x80;  // in the IOCTL device information

}  // namespace

bool console_sink_is_device() {
    DosRegisters r = {0x4400, kStandardOutput, 0, 0};  // IOCTL: get device information
    return dos_call(r) && (r.dx & kIsCharacterDevice) != 0;
}

void console_sink_write(const char* data, uint16_t length) {
    while (length > 0) {
        DosRegisters r = {0x4000, kStandardOutput, length, near_address(data)};  // write
        // A full disk writes less and says so by the count alone; there is
        // nobody left to tell.
        if (!dos_call(r) || r.ax == 0 || r.ax > length) return;
        data += r.ax;
        length = static_cast<uint16_t>(length - r.ax);
    }
}
