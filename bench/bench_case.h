// One benchmark case (a file, a rate, a pacing, a board) and its two runs
// over a fresh pty: kivro, and the peer sending the same file with the
// same pauses.
#ifndef KIVRO_BENCH_BENCH_CASE_H
#define KIVRO_BENCH_BENCH_CASE_H

#include <string>
#include <vector>

#include "bench/board_session.h"
#include "bench/gap_figures.h"
#include "bench/sender_model.h"

namespace bench {

struct Programs {
    std::string kivro, kivro_short, board, peer;  // peer empty: not installed
    std::string kivro_exe;  // kivro.exe, run under Wine; empty: no such rows
    // The DOS programs and the delay program their DOSBox sessions start
    // with; empty unless the DOSBox rows are asked for.
    std::string dos_kivro, dos_kivro_short, dos_wait;
};

struct BenchCase {
    std::string name;
    bool ascii = false;
    bool short_profile = false;
    int baud = 9600;
    double slow_ms = 0;  // added to the board's answer delay
    double line_latency_ms = 0;  // the board's output held as by a USB adapter (kivro's row alone)
    // kivro through ser2net (rfc2217:) to the board on a pty pair, rather
    // than on the board's own pty; kivro's row only.
    bool terminal_server = false;
    std::string file_dir;   // the file's folder, where the senders run
    std::string file_name;  // without a '/': kivro takes one for an option
    std::string file_text;
    std::string folder;  // for the runs' files
};

struct RunFigures {
    std::string sender;
    bool ran = false;
    std::string failure;  // empty when the run went through
    bool board_realtime = false;
    double ideal_s = 0, wall_s = 0, cpu_s = 0;
    bool cpu_known = true;  // not for a program inside DOSBox
    GapFigures gaps;
};

// kivro's ideal run of the case: both handshakes and the download.
IdealRun kivro_ideal_run(const BenchCase& c);

// kivro's arguments for the case: the file, port 1, the rate, and -a in
// ASCII mode.
std::vector<std::string> kivro_arguments(const BenchCase& c);

// The board of the case, on a pty of its own.
BoardSetup board_setup(const BenchCase& c, const Programs& programs);

// Takes what the board logged once the run is over, checks it against the
// ideal run (its first `skip` bytes left out) and fills in the gap figures;
// a failure of either goes into run.failure.
void judge(RunFigures& run, BoardSession& board, const IdealRun& ideal, size_t skip, double paced_ms);

// Where kivro's standard output goes: a file, or a terminal (a pty of 24
// rows of 80 columns) with its progress line off or on.
enum class KivroOutput { file, terminal, progress_line };

RunFigures run_kivro(const BenchCase& c, const Programs& programs, KivroOutput output = KivroOutput::file);
// kivro.exe under Wine on the same kind of pty, which the prefix maps to
// COM1, its output as kivro's (a terminal's under Wine's console); its CPU
// includes the wineserver's, which does much of its work.
RunFigures run_kivro_exe(const BenchCase& c, const Programs& programs, KivroOutput output = KivroOutput::file);
RunFigures run_peer(const BenchCase& c, const Programs& programs);
// The board's own reading noise at kivro's paced gap: the bench writes
// bytes to the same kind of pty at exact times, spinning for each.
RunFigures run_reference(const BenchCase& c, const Programs& programs);

// The pauses of each profile, as the two kivro programs are built.
AsciiPauses ascii_pauses(bool short_profile);

// kivro's paced gap in the case: its per-byte pause, or the character time
// where that is longer.
double kivro_paced_ms(const BenchCase& c);

// One character of 8N1 at `baud`.
double character_ms(int baud);

// A time as kivro-board takes it (--slow, --line-latency): "20ms", or ""
// for none.
std::string time_option(double ms);

// The case's folder, then the run's folder `run` inside it.
std::string make_folder(const std::string& case_folder, const std::string& run);

}  // namespace bench

#endif
