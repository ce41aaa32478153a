// What the host OS's layer gives the progress line: a row of the console
// kept apart from the rest. Installed at start where the console can do
// that; without one there is no progress line.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_PROGRESS_HOST_H
#define KIVRO_PLATFORM_HOST_RUNTIME_PROGRESS_HOST_H

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/host/runtime/line_count.h"
#include "platform/platform.h"

namespace host {

class ProgressHost {
public:
    virtual ~ProgressHost() = default;
    // The length of `file` in bytes; false when it is not known before the
    // file is read (a pipe, a device). The OS layer's file_length(); a test
    // may stand in for a file that has none.
    virtual bool length(FileHandle file, uint64_t& bytes) { return file_length(file, bytes); }
    // Keeps the bottom row apart, the rest of the screen scrolling above
    // it; false when the console cannot show the line now.
    virtual bool open_row() = 0;
    // At each of the program's pauses: keeps up with a change of the
    // window's size at once, before more output runs over the old line.
    virtual void follow_window() = 0;
    // The columns that a line may use now; 0 while there is no row to
    // show it on (the window too small, or its size still changing).
    virtual size_t row_width() = 0;
    virtual void show(const std::string& line) = 0;
    // The row given back: the line gone, the whole screen scrolling again.
    virtual void close_row() = 0;
};

void install_progress_host(std::unique_ptr<ProgressHost> host);

// Whether the user's settings let a terminal show the line, from TERM and
// KIVRO_PROGRESS (either may be null): TERM set and not "dumb", and
// KIVRO_PROGRESS not "off", "0", "no" or "false" in any case. The same on
// every host OS.
bool progress_line_wanted(const char* term, const char* setting);

// Supplied by the host OS's layer: its console's row for the line, or null
// where there is none (not a terminal, turned off, or a console that cannot
// keep a row apart). Called once at start.
std::unique_ptr<ProgressHost> console_progress_host();

}  // namespace host

#endif
