// The printed table of the side-by-side runs: a row per count, with what
// the failed runs said beneath it.
#ifndef KIVRO_BENCH_MANY_TABLE_H
#define KIVRO_BENCH_MANY_TABLE_H

#include <cstdio>
#include <string>

#include "bench/many_runs.h"

namespace bench {

void print_many_head(FILE* out);
// `alone_s`: the same download's wall time alone, on the same kind of line;
// the load averages of the machine before and after the row.
void print_many_row(FILE* out, const ManyFigures& m, double alone_s, const std::string& load_before,
                    const std::string& load_after);
// `limits`: what the runs had to be given (open files, ptys, processes).
void print_many_notes(FILE* out, const std::string& limits, bool boards_realtime);

}  // namespace bench

#endif
