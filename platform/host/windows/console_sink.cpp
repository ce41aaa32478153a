// Standard output of a Windows console program: a console is a character
// device, a file or a pipe is not. To a console the board's bytes that a
// terminal would act on are shown in a visible form (a console acts on
// escape sequences where its virtual terminal mode is on); to anything
// else every byte goes as it is.
//
// Every write goes through the writer thread (console_writer.h) and is a
// point where an interruption is taken, so neither a console that takes
// nothing nor a board that sends faster than the console shows can keep
// the run from it.
#include "platform/common/console_sink.h"

#include <windows.h>

#include <string>

#include "platform/host/runtime/process.h"
#include "platform/host/runtime/visible_controls.h"
#include "platform/host/windows/console_writer.h"
#include "platform/platform.h"

namespace {

char last_byte = '\n';  // nothing written yet: at the start of a line
host::VisibleControls visible;

// What is not taken before an interruption is still written, behind the
// next write's wait.
void send(std::string text) {
    if (text.empty()) return;
    host::console_writer_run([text = std::move(text)] { host::console_writer_text(text); });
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
    {
        std::string text;
        if (console_sink_is_device()) visible.convert(data, length, text);
        else text.assign(data, length);
        send(std::move(text));
    }
    host::abort_point();
}

namespace host {

bool console_at_line_start() { return last_byte == '\n'; }

void console_failure(const char* message) {
    console_text(message);
    console_char('\n');
}

// Whatever an interruption left behind goes out too, within the ending's
// bounds.
void console_finish() {
    if (console_sink_is_device()) {
        std::string text;
        visible.finish(text);
        send(std::move(text));
    }
    console_writer_wait();
}

}  // namespace host
