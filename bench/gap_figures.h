// The board's view of a run: the gaps between the bytes as they arrived,
// set against the gaps of the ideal run.
#ifndef KIVRO_BENCH_GAP_FIGURES_H
#define KIVRO_BENCH_GAP_FIGURES_H

#include <string>
#include <vector>

#include "bench/board_session.h"
#include "bench/sender_model.h"

namespace bench {

struct GapFigures {
    bool same_bytes = false;  // the board got exactly the ideal run's bytes
    double first_s = -1;      // when its first byte came, on the board's clock; -1: none came
    std::string mismatch;     // where they first differ
    // The paced gaps: those the ideal run puts `paced_ms` apart.
    double paced_ms = 0;
    int paced_count = 0;
    double median_ms = 0, p99_ms = 0, max_ms = 0;
    // Every other gap (line ends, prompts, handshakes): the 99th percentile
    // of how much longer it was than in the ideal run.
    double other_p99_excess_ms = 0;
    // Bytes taken in the same read as the one before them: the board gives
    // them one arrival time, so their gap says nothing.
    int shared_reads = 0;
};

GapFigures gap_figures(const IdealRun& ideal, const std::vector<Arrival>& arrivals, double paced_ms);

// Nearest rank; `sorted` is not empty.
double percentile(const std::vector<double>& sorted, double fraction);

}  // namespace bench

#endif
