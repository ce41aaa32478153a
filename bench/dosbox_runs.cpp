/*
 * Runs one bench case through DOSBox and turns the bytes the board received into RunFigures. The
 * board must be listening first, because its port is what the serial line is wired to; then the
 * program and the case's file go in and the session runs a single command line. Afterwards the
 * board is finished and its arrivals are set against the ideal run. The first failure found keeps
 * its text, and wrong bytes are reported only when there is none.
 */
#include "bench/dosbox_runs.h"

#include "support/board_listener.h"
#include "support/dosbox_session.h"

namespace bench {

namespace {

using testing_support::BoardListener;
using testing_support::DosboxSession;

// Longer than the longest case's download, with DOSBox's start.
const std::chrono::seconds kSessionLimit(600);

// A span needs two arrivals, so one byte or none gives 0. Stamps of 1000000 and 3500000 ns give
// 2.5 ms.
double span_ms(const std::vector<Arrival>& arrivals) {
    return arrivals.size() < 2 ? 0 : static_cast<double>(arrivals.back().time_ns - arrivals.front().time_ns) / 1e6;
}

}  // namespace

RunFigures run_in_dosbox(const BenchCase& c, const Programs& programs) {
    RunFigures run;
    run.sender = c.short_profile ? "KIVROS.COM" : "KIVRO.COM";
    run.cpu_known = false;
    if (testing_support::dosbox_path().empty()) {
        run.failure = "dosbox is not installed";
        return run;
    }
    std::string folder = make_folder(c.folder, "dosbox");
    DosboxSession dos(programs.dos_wait);
    std::vector<std::string> board_args = {c.ascii ? "--basic" : "--loader", "--baud", std::to_string(c.baud)};
    if (c.slow_ms > 0) board_args.insert(board_args.end(), {"--slow", time_option(c.slow_ms)});
    BoardListener board(programs.board, board_args, folder, "com1");
    if (!board.ready()) {
        run.failure = "kivro-board did not start listening";
        return run;
    }
    dos.wire_serial(1, board.port());
    // Either build goes in as KIVRO.COM, so one command line below serves both; run.sender tells
    // them apart.
    dos.put_program(c.short_profile ? programs.dos_kivro_short : programs.dos_kivro, "KIVRO.COM");
    const char* file = c.ascii ? "PROG.BAS" : "PROG.HEX";
    dos.put_file(file, c.file_text);
    int number = dos.add_case(std::string("KIVRO ") + file + " -c=1 -b=" + std::to_string(c.baud) + (c.ascii ? " -a" : ""));
    run.ran = dos.run(kSessionLimit);
    // Done after a timeout too: the figures below are worked out from whatever arrived, even for a
    // failed run.
    bool board_done = board.finish();
    if (!run.ran) run.failure = "DOSBox did not finish in time";
    else if (dos.status(number) != 0) run.failure = "exit status " + std::to_string(dos.status(number));
    else if (!board_done) run.failure = "the board did not end cleanly";

    IdealRun ideal = kivro_ideal_run(c);
    std::vector<Arrival> arrivals = board.received();
    run.ideal_s = ideal.at_ms.empty() ? 0 : (ideal.at_ms.back() - ideal.at_ms.front()) / 1000;
    run.wall_s = span_ms(arrivals) / 1000;
    run.gaps = gap_figures(ideal, arrivals, kivro_paced_ms(c));
    if (!run.gaps.same_bytes && run.failure.empty()) run.failure = "wrong bytes: " + run.gaps.mismatch;
    return run;
}

void print_dosbox_notes(FILE* out) {
    std::fprintf(out,
                 "\nIn DOSBox: the DOS programs over DOSBox's serial port (nullmodem, txdelay:0) to kivro-board on\n"
                 "  loopback TCP, the board at normal priority. ideal and wall: the ideal run's and the board's\n"
                 "  time from the first byte to the last (DOSBox's start is not the program's); no cpu figure,\n"
                 "  no goals. DOSBox emulates the PC's clock: its pacing, not a PC's.\n");
}

}  // namespace bench
