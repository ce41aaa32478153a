/*
 * Checks the received bytes against the ideal run's, then splits the gaps between them into two
 * groups. A mismatch ends the work early, since gaps are paired by index and that needs identical
 * bytes. Paced gaps are kept as measured, while the others have their ideal length subtracted so
 * that gaps of different lengths can share one percentile.
 */
#include "bench/gap_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// Differences of doubles are seldom exact, so an ideal gap less than a microsecond from paced_ms
// counts as paced.
const double kSameGapMs = 0.001;

std::string describe_mismatch(const IdealRun& ideal, const std::vector<Arrival>& arrivals) {
    size_t n = std::min(ideal.bytes.size(), arrivals.size());
    // Counted from 0. With 10 bytes expected and 7 received, all matching, it stops at 7.
    size_t at = 0;
    while (at < n && static_cast<uint8_t>(ideal.bytes[at]) == arrivals[at].byte) ++at;
    char text[128];
    std::snprintf(text, sizeof text, "%zu bytes expected, %zu received, first difference at byte %zu",
                  ideal.bytes.size(), arrivals.size(), at);
    return text;
}

}  // namespace

double percentile(const std::vector<double>& sorted, double fraction) {
    // Ranks count from 1: for 5 values, 0.5 gives rank 3, index 2. For 50 values, 0.99 gives rank
    // 50, the largest.
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[rank == 0 ? 0 : rank - 1];
}

GapFigures gap_figures(const IdealRun& ideal, const std::vector<Arrival>& arrivals, double paced_ms) {
    GapFigures f;
    f.paced_ms = paced_ms;
    // Set before the comparison, so a run with wrong bytes still has it.
    if (!arrivals.empty()) f.first_s = static_cast<double>(arrivals.front().time_ns) / 1e9;
    f.same_bytes = ideal.bytes.size() == arrivals.size();
    for (size_t i = 0; f.same_bytes && i < arrivals.size(); ++i)
        f.same_bytes = static_cast<uint8_t>(ideal.bytes[i]) == arrivals[i].byte;
    if (!f.same_bytes) {
        f.mismatch = describe_mismatch(ideal, arrivals);
        return f;
    }
    std::vector<double> paced, other_excess;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        double gap = static_cast<double>(arrivals[i].time_ns - arrivals[i - 1].time_ns) / 1e6;
        double expected = ideal.at_ms[i] - ideal.at_ms[i - 1];
        // Such a gap is not left out: it joins its group below as 0.
        if (gap == 0) ++f.shared_reads;
        if (std::fabs(expected - paced_ms) < kSameGapMs) paced.push_back(gap);
        else other_excess.push_back(gap - expected);
    }
    std::sort(paced.begin(), paced.end());
    std::sort(other_excess.begin(), other_excess.end());
    f.paced_count = static_cast<int>(paced.size());
    if (!paced.empty()) {
        f.median_ms = percentile(paced, 0.5);
        f.p99_ms = percentile(paced, 0.99);
        f.max_ms = paced.back();
    }
    if (!other_excess.empty()) f.other_p99_excess_ms = percentile(other_excess, 0.99);
    return f;
}

}  // namespace bench
