// Standard output through DOS handle 1, whatever it was redirected to.
#include "platform/common/console_sink.h"

#include "platform/dos/runtime.h"

namespace {

const uint16_t kStandardOutput = 1;
const uint16_t kIsCharacterDevice = 0x80;  // in the IOCTL device information

}  // namespace

bool console_sink_is_device() {
    uint16_t ax = 0x4400;  // IOCTL: get device information
    uint16_t info;
    uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "setc %2"
                 : "+a"(ax), "=d"(info), "=qm"(failed)
                 : "b"(kStandardOutput)
                 : "cc");
    return !failed && (info & kIsCharacterDevice) != 0;
}

void console_sink_write(const char* data, uint16_t length) {
    while (length > 0) {
        uint16_t ax = 0x4000;  // write to a handle
        uint8_t failed;
        asm volatile("int $0x21\n\t"
                     "setc %1"
                     : "+a"(ax), "=qm"(failed)
                     : "b"(kStandardOutput), "c"(length), "d"(data)
                     : "cc", "memory");
        // A full disk writes less and says so by the count alone; there is
        // nobody left to tell.
        if (failed || ax == 0 || ax > length) return;
        data += ax;
        length = static_cast<uint16_t>(length - ax);
    }
}
