// The report files the board writes when a client leaves and at exit.
#ifndef KIVRO_BOARD_TOOL_REPORTS_H
#define KIVRO_BOARD_TOOL_REPORTS_H

#include <string>

#include "board/board.h"
#include "board/tool/options.h"

namespace board_tool {

// Writes every report asked for; on a failure says so on stderr and
// returns false, after trying the others.
bool write_reports(const board::Board& b, const Options& options);

}  // namespace board_tool

#endif
