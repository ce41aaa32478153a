// The BASIC personality: an interpreter whose prompt is '>' and which keeps
// the numbered lines it is typed.
#ifndef KIVRO_BOARD_BASIC_H
#define KIVRO_BOARD_BASIC_H

#include <cstdint>
#include <map>
#include <string>

#include "board/reply.h"

namespace board {

class Basic {
public:
    static constexpr char kPrompt = '>';

    Reply take(uint8_t c);

    // The stored program, lines in number order, each ending in LF.
    std::string program_text() const;

private:
    Reply end_of_line();
    Reply immediate(const std::string& command);
    std::string listing(const char* line_end) const;

    std::string line_;
    bool typing_started_ = false;
    std::map<uint32_t, std::string> program_;  // number -> text after the number
};

}  // namespace board

#endif
