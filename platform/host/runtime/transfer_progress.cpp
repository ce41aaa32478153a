#include "platform/host/runtime/transfer_progress.h"

#include <cctype>
#include <cstring>

#include "platform/host/runtime/line_count.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/progress_host.h"
#include "platform/host/runtime/progress_line.h"
#include "platform/platform.h"

namespace host {

namespace {

const uint64_t kNsPerMs = 1000000;
const uint64_t kDrawEveryNs = 100 * kNsPerMs;
// What the line count reads at a time: well within the shortest pause of
// an ASCII download (15 ms), and the whole of a usual BASIC program at once.
const size_t kCountEachTime = 262144;

// The download whose line is up. Only the program's own thread touches it.
struct Transfer {
    bool shown = false;
    bool lines = false;
    FileHandle file = -1;
    std::string name;
    uint64_t done = 0;
    uint64_t total = 0;  // 0 while the lines are still being counted
    LineCount count;
    uint64_t started_ns = 0;
    uint64_t next_draw_ns = 0;
};

std::unique_ptr<ProgressHost> installed;
Transfer transfer;

// A file that grows while it goes out (a log still being written, a build
// that is not done) has more than its total: the total is never less than
// what has gone, and in bytes the file's length is looked at again once
// the count has reached it.
void follow_growth() {
    if (transfer.done < transfer.total) return;
    uint64_t bytes = 0;
    if (!transfer.lines && installed->length(transfer.file, bytes) && bytes > transfer.total) transfer.total = bytes;
    if (transfer.done > transfer.total) transfer.total = transfer.done;
}

void draw(uint64_t now_ns) {
    size_t width = installed->row_width();
    if (width == 0) return;
    ProgressFigures figures = {transfer.name, transfer.lines ? "lines" : "bytes", transfer.done, transfer.total,
                               (now_ns - transfer.started_ns) / kNsPerMs};
    installed->show(progress_line(figures, width));
}

bool same_in_any_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The lines counted so far, a block more each time; the total once done. A
// count that fails (the file cannot be read) takes the line down: the
// download's own read reports it.
void count_more() {
    LineCount::State state = transfer.count.advance(kCountEachTime);
    if (state == LineCount::State::done) transfer.total = transfer.count.lines();
    if (state == LineCount::State::failed || (state == LineCount::State::done && transfer.total == 0)) progress_stop();
}

}  // namespace

bool progress_line_wanted(const char* term, const char* setting) {
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
    if (setting == nullptr) return true;
    for (const char* off : {"off", "0", "no", "false"})
        if (same_in_any_case(setting, off)) return false;
    return true;
}

void install_progress_host(std::unique_ptr<ProgressHost> host) {
    progress_stop();
    installed = std::move(host);
}

void progress_tick(uint64_t now_ns) {
    if (!transfer.shown) return;
    installed->follow_window();
    if (transfer.total == 0) count_more();
    if (!transfer.shown || transfer.total == 0 || now_ns < transfer.next_draw_ns) return;
    transfer.next_draw_ns = now_ns + kDrawEveryNs;
    follow_growth();
    draw(now_ns);
}

void progress_stop() {
    if (!transfer.shown) return;
    transfer.shown = false;
    installed->close_row();
}

}  // namespace host

// An empty file, or one whose length is not known in advance, has no line.
// Intel HEX mode counts its bytes, whose number its length gives: nothing
// of the file is read here. ASCII mode counts its lines, a first block here
// (a usual program whole) and the rest in the pauses, the line shown once
// they are.
void progress_begin(FileHandle file, const char* name, uint8_t unit) {
    using namespace host;
    progress_stop();
    uint64_t bytes = 0;
    if (!installed || !installed->length(file, bytes) || bytes == 0 || !installed->open_row()) return;
    at_exit(progress_stop);  // every way out gives the row back
    uint64_t now = current_machine().timebase().now_ns();
    transfer = Transfer();
    transfer.shown = true;
    transfer.lines = unit == kProgressLines;
    transfer.file = file;
    transfer.name = name;
    transfer.total = transfer.lines ? 0 : bytes;
    transfer.count = LineCount(file);
    transfer.started_ns = now;
    progress_tick(now);
}

void progress_byte(uint8_t byte) {
    if (host::transfer.shown && (!host::transfer.lines || byte == '\n')) ++host::transfer.done;
}

void progress_end() { host::progress_stop(); }
