#include "support/resume_burst.h"

namespace testing_support {

ResumeBurst resume_burst(const std::vector<ReceivedByte>& log, int64_t window_ns) {
    ResumeBurst burst;
    size_t resumed = 0;
    for (size_t i = 1; i < log.size(); ++i) {
        int64_t gap = log[i].time_ns - log[i - 1].time_ns;
        if (gap > burst.silence_ns) {
            burst.silence_ns = gap;
            resumed = i;
        }
    }
    for (size_t i = resumed; i < log.size() && log[i].time_ns - log[resumed].time_ns < window_ns; ++i) ++burst.bytes;
    return burst;
}

size_t most_bytes_at_pace(int64_t window_ns, int64_t character_ns) {
    const int64_t kBoardLateNs = 50000000;
    return static_cast<size_t>((window_ns + kBoardLateNs) / character_ns + 4);
}

}  // namespace testing_support
