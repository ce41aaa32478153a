// Standard output as a C runtime gives it: each write goes straight out to a
// terminal, so an echoed byte shows at once; to a file or pipe the bytes are
// gathered and written 512 at a time. A DOS build (KIVRO_TEXT_CRLF) writes
// each line feed as a carriage return and a line feed.
#include "platform/common/console_sink.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

const uint16_t kBlockSize = 512;

char block[kBlockSize];
uint16_t pending = 0;
int8_t to_device = -1;  // not known until the first write

bool unbuffered() {
    if (to_device < 0) to_device = console_sink_is_device() ? 1 : 0;
    return to_device == 1;
}

void put(char c) {
    block[pending++] = c;
    if (pending == kBlockSize) console_flush();
}

}  // namespace

void console_flush() {
    if (pending == 0) return;
    uint16_t n = pending;
    pending = 0;
    console_sink_write(block, n);
}

void console_write(const char* data, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
#ifdef KIVRO_TEXT_CRLF
        if (data[i] == '\n') put('\r');
#endif
        put(data[i]);
    }
    if (unbuffered()) console_flush();
}

void console_text(const char* text) { console_write(text, text_length(text)); }

void console_char(char c) { console_write(&c, 1); }
