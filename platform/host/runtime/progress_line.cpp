#include "platform/host/runtime/progress_line.h"

#include <stdio.h>

namespace host {

namespace {

const size_t kMinBar = 10;
const size_t kMaxBar = 40;
const size_t kMaxName = 24;
// Before this much time the pace says little about the rest.
const uint64_t kEstimateAfterMs = 1000;

// 45056 as "45,056".
std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(uint64_t ms) {
    uint64_t s = ms / 1000;
    char text[32];
    if (s < 3600)
        snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(s / 60), static_cast<unsigned>(s % 60));
    else
        snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(s / 3600),
                 static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
    return text;
}

// The last part of the path, printable: the name is the user's, and a
// control character in it must not reach the terminal as one.
std::string shown_name(const std::string& name) {
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : base)
        if (c < 0x20 || c > 0x7E) c = '?';
    if (base.size() > kMaxName) base = "..." + base.substr(base.size() - (kMaxName - 3));
    return base;
}

std::string time_left(const ProgressFigures& f) {
    if (f.done >= f.total) return clock_text(0);
    if (f.done == 0 || f.elapsed_ms < kEstimateAfterMs) return "-:--";
    return clock_text(f.elapsed_ms * (f.total - f.done) / f.done);
}

std::string bar(const ProgressFigures& f, size_t width) {
    uint64_t done = f.done < f.total ? f.done : f.total;
    size_t filled = static_cast<size_t>(done * width / f.total);
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

}  // namespace

std::string progress_line(const ProgressFigures& f, size_t width) {
    uint64_t done = f.done < f.total ? f.done : f.total;
    char percent[8];
    snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(done * 100 / f.total));
    std::string name = shown_name(f.name);
    std::string counts = "  " + with_commas(f.done) + " of " + with_commas(f.total) + " " + f.unit;
    std::string left = time_left(f) + " left";
    std::string both_times = "  " + clock_text(f.elapsed_ms) + " elapsed, " + left;

    // The layouts from the fullest down; the first that fits with a bar of
    // kMinBar (or that has none) is taken, its bar as wide as the row allows.
    struct Layout {
        std::string tail;
        bool has_bar;
    };
    const Layout layouts[] = {
        {" " + std::string(percent) + counts + both_times, true},
        {" " + std::string(percent) + counts + "  " + left, true},
        {" " + std::string(percent) + "  " + left, true},
        {" " + std::string(percent) + "  " + left, false},
    };
    for (const Layout& layout : layouts) {
        size_t fixed = name.size() + layout.tail.size() + (layout.has_bar ? 3 : 0);  // " [" and "]"
        if (!layout.has_bar && fixed <= width) return name + layout.tail;
        if (layout.has_bar && fixed + kMinBar <= width) {
            size_t room = width - fixed;
            return name + " " + bar(f, room < kMaxBar ? room : kMaxBar) + layout.tail;
        }
    }
    std::string shortest = name + " " + percent;
    return shortest.substr(0, width);
}

}  // namespace host
