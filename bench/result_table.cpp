/*
 * Turns the figures of one sender's run into a table row and, for judged runs, a verdict against
 * the pacing goals. The heading, the rows and the notes are independent calls that share only the
 * goal constants from the header, which both the verdict and the notes use, so the printed goals
 * are the ones applied. Heading and row repeat the same column widths in separate format strings
 * that must change together.
 */
#include "bench/result_table.h"

namespace bench {

void print_table_head(FILE* out) {
    std::fprintf(out, "%-22s %-17s %9s %9s %7s %6s | %8s %8s %8s %8s | %8s %6s | %s\n", "case", "sender", "ideal s",
                 "wall s", "ratio", "cpu %", "gap ms", "median", "p99", "max", "other+", "shared", "goals");
}

bool print_row(FILE* out, const std::string& case_name, const RunFigures& run, bool judged) {
    // A failed run without a single paced gap has no timing worth showing and gets the short form.
    // One that failed after gaps were measured goes on to a full row, with the failure in the last
    // column.
    if (!run.failure.empty() && run.gaps.paced_count == 0) {
        std::fprintf(out, "%-22s %-17s FAILED: %s\n", case_name.c_str(), run.sender.c_str(), run.failure.c_str());
        return false;
    }
    // A zero ideal or wall time gives 0 here rather than a division by zero.
    double ratio = run.ideal_s > 0 ? run.wall_s / run.ideal_s : 0;
    double cpu = run.wall_s > 0 ? run.cpu_s / run.wall_s : 0;
    const GapFigures& g = run.gaps;
    std::string verdict = "-";
    if (judged) {
        // All the goals must hold at once, limits included. The gap goal is on the excess over the
        // paced gap: paced at 1.000 ms, a p99 of 1.080 ms is 0.080 over and within the 0.1
        // allowed, while 1.150 ms misses.
        bool met = run.failure.empty() && ratio <= kGoalRatio && g.p99_ms - g.paced_ms <= kGoalP99ExcessMs &&
              cpu <= kGoalCpuShare;
        verdict = met ? "met" : "MISSED";
    }
    // Set after the judging, so a failure replaces "MISSED", and also the "-" of a row that is not
    // judged.
    if (!run.failure.empty()) verdict = "FAILED: " + run.failure;
    char cpu_text[16] = "-";
    // The share is printed in percent, 0.0312 as 3.12; the column keeps its "-" when the CPU time
    // is not known.
    if (run.cpu_known) std::snprintf(cpu_text, sizeof cpu_text, "%.2f", 100 * cpu);
    std::fprintf(out, "%-22s %-17s %9.3f %9.3f %7.4f %6s | %8.3f %8.3f %8.3f %8.3f | %8.3f %6d | %s\n",
                 case_name.c_str(), run.sender.c_str(), run.ideal_s, run.wall_s, ratio, cpu_text, g.paced_ms,
                 g.median_ms, g.p99_ms, g.max_ms, g.other_p99_excess_ms, g.shared_reads, verdict.c_str());
    // Only a failure counts here: a run that missed its goals still returns true.
    return run.failure.empty();
}

void print_table_notes(FILE* out, bool board_realtime) {
    // The arguments follow the order of the placeholders in the text, and the CPU goal is scaled
    // to percent, 0.05 printing as 5.
    std::fprintf(out,
                 "\nideal: the pauses, the character times where the line is slower than the pause, the board's\n"
                 "  answers and (kivro) both handshakes, each past its window where a line's latency holds the\n"
                 "  answer back, until the answer is in; wall: the sender's process from start to exit; cpu: its\n"
                 "  user+system time over wall. gap ms: the paced gap between two bytes (the pause or the\n"
                 "  character time, whichever is longer), then the board's measured gaps of that kind. other+:\n"
                 "  99th percentile of how much longer the other gaps (line ends, prompts, handshakes) were than\n"
                 "  ideal. shared: bytes the board read together with the one before (one arrival time).\n"
                 "goals (kivro): ratio <= %.2f, p99 gap within %.1f ms of the paced gap, cpu <= %.0f %%.\n"
                 "kivro's output: to a file; tty: to a terminal (a pty of 24x80, TERM=xterm), its progress line\n"
                 "  off; +line: the same, the progress line on.\n"
                 "ascii-xfr: character delay = kivro's per-byte pause, line delay = its line-feed plus\n"
                 "  after-prompt pauses; it cannot wait for the prompt, and nothing holds it to the line's rate\n"
                 "  on a pty, so its ideal is its own delays alone. In Intel HEX mode it sends the line feeds\n"
                 "  (-n), and the start command is typed before it starts.\n"
                 "reference: the bench itself writes bytes to a pty at exact times, spinning for each, kivro's\n"
                 "  paced gap apart: its gaps are the board's own reading noise (cpu: the spinning writer).\n"
                 "ser2net: kivro on rfc2217: to Debian's ser2net (default character delay), which serves one\n"
                 "  end of a socat pty pair, the board on the other; the ideal is the pty case's (the board's\n"
                 "  answer comes back within the handshake's window), so the line's opening counts against it.\n"
                 "board: %s\n",
                 kGoalRatio, kGoalP99ExcessMs, 100 * kGoalCpuShare,
                 board_realtime ? "ran at a real-time priority (SCHED_FIFO), above other work on the machine"
                                : "ran at normal priority (real-time refused): other work delays its reads");
}

}  // namespace bench
