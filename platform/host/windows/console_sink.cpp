// Standard output of a Windows console program: a console is a character
// device, a file or a pipe is not. To a console the board's bytes that a
// terminal would act on are shown in a visible form (a console acts on
// escape sequences where its virtual terminal mode is on); to anything
// else every byte goes as it is. Every write is a point where an
// interruption is taken, so a board that sends faster than the console
// shows cannot keep the run from it.
#include <windows.h>

#include <string>

#include "platform/common/console_sink.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/visible_controls.h"
#include "platform/platform.h"

namespace {

char last_byte = '\n';  // nothing written yet: at the start of a line
host::VisibleControls visible;
std::string shown;

void write_all(const char* data, size_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        DWORD n = 0;
        DWORD part = length < 0x10000 ? static_cast<DWORD>(length) : 0x10000;
        if (!WriteFile(out, data, part, &n, nullptr) || n == 0) return;  // nowhere left to write to
        data += n;
        length -= n;
    }
}

}  // namespace

// Standard output is what it was at start for the whole run.
bool console_sink_is_device() {
    static const bool device = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    return device;
}

// Nothing with a destructor may be alive here at the abort point: it may
// end the program.
void console_sink_write(const char* data, uint16_t length) {
    if (length == 0) return;
    last_byte = data[length - 1];
    if (console_sink_is_device()) {
        shown.clear();
        visible.convert(data, length, shown);
        write_all(shown.data(), shown.size());
    } else {
        write_all(data, length);
    }
    host::abort_point();
}

namespace host {

bool console_at_line_start() { return last_byte == '\n'; }

void console_failure(const char* message) {
    console_text(message);
    console_char('\n');
}

void console_finish() {
    if (!console_sink_is_device()) return;
    shown.clear();
    visible.finish(shown);
    write_all(shown.data(), shown.size());
}

}  // namespace host
