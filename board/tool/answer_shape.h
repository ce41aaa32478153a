// The value of --answer: what the board says to a carriage return on its
// own before its prompt, as text with pauses in it.
#ifndef KIVRO_BOARD_TOOL_ANSWER_SHAPE_H
#define KIVRO_BOARD_TOOL_ANSWER_SHAPE_H

#include <string>
#include <vector>

#include "board/board_types.h"

namespace board_tool {

// `text` is bytes as they stand but for \r, \n, \t, \\, \{ and \xHH, and
// {TIME} for a pause there: "\r\n\r\n{6ms}\r\n\r\n" is two CR LFs, 6 ms of
// silence, and two more; "" is the prompt alone. False, with the reason
// in `problem`, when a pause or an escape is malformed.
bool parse_answer_shape(const std::string& text, std::vector<board::AnswerPiece>& pieces, std::string& problem);

}  // namespace board_tool

#endif
