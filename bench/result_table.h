// The printed table: one row per run, kivro's rows judged against the
// pacing goals.
#ifndef KIVRO_BENCH_RESULT_TABLE_H
#define KIVRO_BENCH_RESULT_TABLE_H

#include <cstdio>
#include <string>

#include "bench/bench_case.h"

namespace bench {

// The goals a kivro run is held to.
const double kGoalRatio = 1.01;
const double kGoalP99ExcessMs = 0.1;
const double kGoalCpuShare = 0.05;

void print_table_head(FILE* out);
// Prints the row; false when the run failed (an error, or wrong bytes at
// the board).
bool print_row(FILE* out, const std::string& case_name, const RunFigures& run, bool judged);
// `board_realtime`: every board ran at a real-time priority.
void print_table_notes(FILE* out, bool board_realtime);

}  // namespace bench

#endif
