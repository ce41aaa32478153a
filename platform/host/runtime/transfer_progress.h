// The progress line of a download: fed by platform.h's progress calls,
// drawn from the program's own pauses, at most ten times a second, on the
// row that the installed ProgressHost keeps apart.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_TRANSFER_PROGRESS_H
#define KIVRO_PLATFORM_HOST_RUNTIME_TRANSFER_PROGRESS_H

#include <stdint.h>

namespace host {

// At the start of each of the program's pauses, on its thread: draws the
// line when it is due. Its cost falls inside the pause.
void progress_tick(uint64_t now_ns);

// Takes the line down, so that a message that ends the run, and what
// follows it, have the whole screen. Nothing when no line is up.
void progress_stop();

}  // namespace host

#endif
