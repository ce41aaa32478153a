/*
 * Turns the text of --answer into a list of pauses and bytes in a single pass. Plain characters
 * and decoded escapes go to the last piece, and each {TIME} opens a new one, its length read by
 * parse_time. The first fault ends the pass, with its position in the message.
 */
#include "board/tool/answer_shape.h"

#include "board/hex_record_reader.h"
#include "board/tool/options.h"

namespace board_tool {

namespace {

// The escape at text[i] ('\\'), appended to `out`; i is left on its last
// character.
bool take_escape(const std::string& text, size_t& i, std::string& out) {
    if (i + 1 >= text.size()) return false;
    char c = text[++i];
    switch (c) {
    case 'r': out += '\r'; return true;
    case 'n': out += '\n'; return true;
    case 't': out += '\t'; return true;
    case '\\':
    case '{': out += c; return true;
    case 'x': {
        if (i + 2 >= text.size()) return false;
        int high = board::hex_value(static_cast<uint8_t>(text[i + 1]));
        int low = board::hex_value(static_cast<uint8_t>(text[i + 2]));
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool parse_answer_shape(const std::string& text, std::vector<board::AnswerPiece>& pieces, std::string& problem) {
    // One piece is there from the start, so back() is valid, and an empty text gives one empty
    // piece, not the empty list that stands for CR LF.
    pieces.assign(1, board::AnswerPiece{});
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            // take_escape moves i, so the message needs the place of the backslash; positions
            // count from 1.
            size_t at = i;
            if (!take_escape(text, i, pieces.back().text)) {
                problem = "a bad escape at " + std::to_string(at + 1);
                return false;
            }
        } else if (c == '{') {
            size_t end = text.find('}', i);
            uint64_t pause = 0;
            if (end == std::string::npos || !parse_time(text.substr(i + 1, end - i - 1).c_str(), pause)) {
                problem = "a bad pause at " + std::to_string(i + 1);
                return false;
            }
            pieces.push_back({pause, ""});
            i = end;
        } else {
            pieces.back().text += c;
        }
    }
    return true;
}

}  // namespace board_tool
