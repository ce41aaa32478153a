// Plays the board on a line in real time until a signal, the first
// client's leaving (with --once) or the loss of the line.
#ifndef KIVRO_BOARD_TOOL_RUN_LOOP_H
#define KIVRO_BOARD_TOOL_RUN_LOOP_H

#include "board/board.h"
#include "board/tool/line.h"
#include "board/tool/options.h"

namespace board_tool {

// Blocks SIGINT, SIGTERM and SIGHUP (they are taken only while waiting) and
// ignores SIGPIPE. Call before anything else.
void prepare_signals();

// The exit status: 0 after a signal or a client's leaving with --once, 1
// when the line was lost or a report could not be written.
int run_loop(Line& line, board::Board& b, const Options& options);

}  // namespace board_tool

#endif
