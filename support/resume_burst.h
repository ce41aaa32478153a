// What a board's log shows after the longest silence in it, as when the
// sender was stopped and runs again: how long the silence was, and how many
// bytes came within a window after it.
#ifndef KIVRO_SUPPORT_RESUME_BURST_H
#define KIVRO_SUPPORT_RESUME_BURST_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/board_process.h"

namespace testing_support {

struct ResumeBurst {
    int64_t silence_ns = 0;
    size_t bytes = 0;  // from the first byte after the silence, within the window
};

ResumeBurst resume_burst(const std::vector<ReceivedByte>& log, int64_t window_ns);

// The most bytes a sender at the pace of a line of `character_ns` a
// character brings a board within `window_ns`: what the line carries in
// that time and in 50 ms more, and a few, since a board that reads late on
// a loaded machine takes several at once (but no more than were sent).
size_t most_bytes_at_pace(int64_t window_ns, int64_t character_ns);

}  // namespace testing_support

#endif
