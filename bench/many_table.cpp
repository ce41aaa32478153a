/*
 * Prints finished figures of side-by-side runs as fixed-width text and measures nothing itself.
 * The functions share no state, so the caller gives the output its shape by printing the heading,
 * then the rows, then the notes, all to the same stream. The column widths of the heading and of a
 * row are kept equal by hand in two format strings, and a change to one needs the same change in
 * the other.
 */
#include "bench/many_table.h"

#include "bench/result_table.h"

namespace bench {

void print_many_head(FILE* out) {
    std::fprintf(out, "%-8s %5s %5s %8s | %8s %7s %8s %7s | %7s %6s %8s | %8s %8s | %s\n", "line", "runs", "ok",
                 "alone s", "median s", "ratio", "worst s", "ratio", "cpu s", "cpu %", "boards s", "1st ms", "worst",
                 "load before -> after");
}

void print_many_row(FILE* out, const ManyFigures& m, double alone_s, const std::string& load_before,
                    const std::string& load_after) {
    // After a failed set-up no other figure holds, so the row ends here, without the load
    // averages.
    if (!m.failure.empty()) {
        std::fprintf(out, "%-8s %5d FAILED: %s\n", m.line.c_str(), m.runs, m.failure.c_str());
        return;
    }
    // alone_s is 0 when no lone run went through; the ratio then prints as 0.0000 instead of
    // dividing by zero. With 2.000 s alone and a median of 2.010 s it is 1.0050.
    double median_ratio = alone_s > 0 ? m.median_s / alone_s : 0;
    double worst_ratio = alone_s > 0 ? m.worst_s / alone_s : 0;
    std::fprintf(out,
                 "%-8s %5d %5d %8.3f | %8.3f %7.4f %8.3f %7.4f | %7.4f %6.2f %8.4f | %8.1f %8.1f | %s -> %s\n",
                 m.line.c_str(), m.runs, m.succeeded, alone_s, m.median_s, median_ratio, m.worst_s, worst_ratio,
                 m.cpu_s, 100 * m.cpu_share, m.others_cpu_s, m.first_median_ms, m.first_worst_ms,
                 load_before.c_str(), load_after.c_str());
    // The width of 14 ends each count under the "runs" column (8 + 1 + 5). The map orders the
    // lines by message text, not by count.
    for (const auto& failure : m.failures) std::fprintf(out, "%14d x %s\n", failure.second, failure.first.c_str());
}

void print_many_notes(FILE* out, const std::string& limits, bool boards_realtime) {
    // The goal and the stall time are filled in from the constants, so the notes follow when those
    // change.
    std::fprintf(out,
                 "\nEach run: kivro, its output to a file of its own, to a kivro-board of its own on a pty of its\n"
                 "  own (ser2net: through a port of its own of one ser2net, RFC 2217, to a board on a socat pty\n"
                 "  pair). All wait in a shell for one pipe to close and go on to kivro together, each measured\n"
                 "  from that moment. ok: exit status 0, \"Download Completed...\", and the board got exactly the\n"
                 "  bytes of the ideal run, none before the run began. alone s: the same download by itself on\n"
                 "  the same kind of line, the median of three. median, worst: the wall times of the runs that\n"
                 "  went through, and their ratio to alone (goal: every one within %.2f). cpu: kivro's\n"
                 "  user+system time per run (its guardian's included, its board's not), and over its wall;\n"
                 "  boards s: the CPU time per run of all else the row started (the boards; ser2net and socat).\n"
                 "  1st ms: from the start to a board's first byte (kivro's start-up, the line's opening, the\n"
                 "  look for other holders of the device). When no run has ended for %d s, the rest are killed\n"
                 "  (\"ended by a signal\").\n"
                 "limits: %s.\n"
                 "  Each run holds a pty (ser2net: two) and three processes (kivro, its guardian, its board).\n"
                 "boards: %s\n",
                 kGoalRatio, kStallS, limits.c_str(),
                 boards_realtime ? "at a real-time priority (SCHED_FIFO), as hardware would answer whatever the load"
                                 : "at normal priority (real-time refused): they share the machine with the senders");
}

}  // namespace bench
