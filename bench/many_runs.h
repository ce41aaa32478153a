// Many downloads side by side, as one host drives a rack of boards: N
// kivros let go at the same moment, each to a kivro-board of its own, on a
// pty of its own or behind a port of its own of one terminal server, and
// how each fares against the same download alone.
#ifndef KIVRO_BENCH_MANY_RUNS_H
#define KIVRO_BENCH_MANY_RUNS_H

#include <map>
#include <string>

#include "bench/bench_case.h"

namespace bench {

// When no run has ended for this long, the rest are taken to hang and are
// killed: a run alone takes seconds.
const int kStallS = 120;

struct ManyFigures {
    std::string line;  // "pty", or "ser2net" for one server's RFC 2217 ports
    int runs = 0;
    int succeeded = 0;
    std::string failure;  // the row could not be set up; nothing else holds then
    // What the failed runs said, and how many said it.
    std::map<std::string, int> failures;
    // Over the runs that succeeded: the wall times, and kivro's own CPU
    // (with its guardian's, not its board's) per run, and over its wall.
    double median_s = 0, worst_s = 0;
    double cpu_s = 0, cpu_share = 0;
    // Per run, of everything else the row started: the boards, and ser2net
    // and socat.
    double others_cpu_s = 0;
    // From a run's start to its board's first byte (kivro's start, its
    // line's opening and the look for other holders), over every run the
    // board heard from.
    double first_median_ms = 0, first_worst_ms = 0;
    bool boards_realtime = true;
};

// `count` runs of case `c` at once; through one ser2net with a port per
// run when `through_server`.
ManyFigures run_many(const BenchCase& c, const Programs& programs, int count, bool through_server);

// The same download by itself: the median wall time of three runs alone,
// or 0 when none went through.
double alone_s(const BenchCase& c, const Programs& programs, bool through_server);

// Raises this process's limit on open descriptors as far as it may go (it
// holds two for each run: its board's output and a watch on its end), and
// says what the runs have: that limit, the ptys in use and the most the
// system makes, the processes a user may have.
std::string prepare_limits();

}  // namespace bench

#endif
