// WAITMS.COM ms: waits `ms` milliseconds of the machine's time. DOSBox runs
// its emulated clock fast for a while after it starts, until it has caught
// up with the host's; a session waits that out before its first serial run,
// or the first handshake's 10 ms would pass before any answer could come.
#include "platform/dos/runtime.h"

int program_main(int argc, char** argv) {
    uint16_t ms = 0;
    if (argc > 1)
        for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) ms = static_cast<uint16_t>(ms * 10 + (*p - '0'));
    delay_ms(ms);
    return 0;
}
