/*
 * Turns the board's nanosecond receive times into millisecond figures, with -1 where the log has
 * nothing to measure.
 */
#include "tests/dos/dos_line_pace.h"

#include <algorithm>

namespace dos_testing {

double median_gap_ms(const std::vector<testing_support::ReceivedByte>& log, size_t first, size_t last,
                     bool (*skip)(unsigned char byte)) {
    std::vector<int64_t> gaps;
    for (size_t i = first + 1; i <= last && i < log.size(); ++i) {
        // A skipped byte removes the gap on both its sides.
        bool around_line_end = skip(log[i].byte) || skip(log[i - 1].byte);
        if (!around_line_end) gaps.push_back(log[i].time_ns - log[i - 1].time_ns);
    }
    if (gaps.empty()) return -1;
    // Puts only the middle gap in place; an even count takes the upper middle, so 1, 2, 3, 4 gives
    // 3.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return static_cast<double>(gaps[gaps.size() / 2]) / 1e6;
}

double span_ms(const std::vector<testing_support::ReceivedByte>& log, size_t from, size_t to) {
    if (to >= log.size() || from > to) return -1;
    return static_cast<double>(log[to].time_ns - log[from].time_ns) / 1e6;
}

}  // namespace dos_testing
