// The text of the progress line: the file's name, a bar, the percentage,
// what has been sent of what, the time so far and an estimate of the time
// left from the pace so far.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_PROGRESS_LINE_H
#define KIVRO_PLATFORM_HOST_RUNTIME_PROGRESS_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace host {

struct ProgressFigures {
    std::string name;  // the file's name as the program has it
    const char* unit;  // what is counted: "bytes" or "lines"
    uint64_t done;
    uint64_t total;    // more than 0
    uint64_t elapsed_ms;
};

// The line for a row of `width` columns, never longer. What does not fit
// is left out, the least telling first: the time so far, then the counts,
// then the bar; a long name is cut at its start.
std::string progress_line(const ProgressFigures& figures, size_t width);

}  // namespace host

#endif
