#include "platform/host/runtime/transfer_progress.h"

#include <cstring>

#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/progress_host.h"
#include "platform/host/runtime/progress_line.h"
#include "platform/platform.h"

namespace host {

namespace {

const uint64_t kNsPerMs = 1000000;
const uint64_t kDrawEveryNs = 100 * kNsPerMs;

// The download whose line is up. Only the program's own thread touches it.
struct Transfer {
    bool shown = false;
    bool lines = false;
    std::string name;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t started_ns = 0;
    uint64_t next_draw_ns = 0;
};

std::unique_ptr<ProgressHost> installed;
Transfer transfer;

void draw(uint64_t now_ns) {
    size_t width = installed->row_width();
    if (width == 0) return;
    ProgressFigures figures = {transfer.name, transfer.lines ? "lines" : "bytes", transfer.done, transfer.total,
                               (now_ns - transfer.started_ns) / kNsPerMs};
    installed->show(progress_line(figures, width));
}

}  // namespace

bool progress_line_wanted(const char* term, const char* setting) {
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
    return setting == nullptr || std::strcmp(setting, "off") != 0;
}

void install_progress_host(std::unique_ptr<ProgressHost> host) {
    progress_stop();
    installed = std::move(host);
}

void progress_tick(uint64_t now_ns) {
    if (!transfer.shown) return;
    installed->follow_window();
    if (now_ns < transfer.next_draw_ns) return;
    transfer.next_draw_ns = now_ns + kDrawEveryNs;
    draw(now_ns);
}

void progress_stop() {
    if (!transfer.shown) return;
    transfer.shown = false;
    installed->close_row();
}

}  // namespace host

// An empty file, or one whose length is not known in advance, has no line.
void progress_begin(FileHandle file, const char* name, uint8_t unit) {
    using namespace host;
    progress_stop();
    uint64_t bytes = 0;
    uint64_t lines = 0;
    if (!installed || !installed->measure(file, bytes, lines)) return;
    uint64_t total = unit == kProgressLines ? lines : bytes;
    if (total == 0 || !installed->open_row()) return;
    at_exit(progress_stop);  // every way out gives the row back
    uint64_t now = current_machine().timebase().now_ns();
    transfer = Transfer();
    transfer.shown = true;
    transfer.lines = unit == kProgressLines;
    transfer.name = name;
    transfer.total = total;
    transfer.started_ns = now;
    progress_tick(now);
}

void progress_byte(uint8_t byte) {
    if (host::transfer.shown && (!host::transfer.lines || byte == '\n')) ++host::transfer.done;
}

void progress_end() { host::progress_stop(); }
