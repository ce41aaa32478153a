// POWEROFF.COM [n]: ends the emulated machine at the end of a test's batch.
// DOS's buffers are written out first (int 21h, AH=0Dh), or the files the
// batch wrote last could be missing from the disk image the test reads
// afterwards; then n (default 0) goes to QEMU's isa-debug-exit port, which
// ends QEMU with status n * 2 + 1. Where there is no such port the write is
// lost and the program just returns.
#include "platform/dos/runtime.h"

namespace {

const uint16_t kExitPort = 0x501;

}  // namespace

int program_main(int argc, char** argv) {
    uint8_t code = 0;
    if (argc > 1)
        for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) code = static_cast<uint8_t>(code * 10 + (*p - '0'));
    DosRegisters flush = {0x0D00, 0, 0, 0};
    dos_call(flush);
    port_out(kExitPort, code);
    return 0;
}
