// The DOS programs' rows: KIVRO.COM and KIVROS.COM in DOSBox, headless,
// sending the case's file over DOSBox's serial port to kivro-board on a
// loopback TCP port. DOSBox emulates the PC and its clock, so the figures
// show the DOS build's pacing as DOSBox reproduces it, not a PC's.
#ifndef KIVRO_BENCH_DOSBOX_RUNS_H
#define KIVRO_BENCH_DOSBOX_RUNS_H

#include <cstdio>

#include "bench/bench_case.h"

namespace bench {

// One case in a DOSBox session of its own. ideal_s and
// wall_s are the ideal run's and the board's time from the first byte
// to the last, since DOSBox's own start is not the program's.
RunFigures run_in_dosbox(const BenchCase& c, const Programs& programs);

void print_dosbox_notes(FILE* out);

}  // namespace bench

#endif
