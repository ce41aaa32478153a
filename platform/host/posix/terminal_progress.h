// The progress line's row on a terminal: the bottom row, kept apart by a
// scroll region, so that the board's output and the program's messages
// scroll above it as they would on the whole screen.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TERMINAL_PROGRESS_H
#define KIVRO_PLATFORM_HOST_POSIX_TERMINAL_PROGRESS_H

#include <memory>

#include "platform/host/pc/progress_host.h"

namespace host {

// The row, when standard output is a terminal that can show it: TERM set
// and not "dumb", and KIVRO_PROGRESS not "off". Null otherwise: output to
// a file or a pipe stays as it is, byte for byte.
std::unique_ptr<ProgressHost> terminal_progress();

}  // namespace host

#endif
