// What one personality has to say after taking one byte from the line.
#ifndef KIVRO_BOARD_REPLY_H
#define KIVRO_BOARD_REPLY_H

#include <string>

namespace board {

struct Reply {
    std::string text;               // sent as it stands
    bool prompt = false;            // the prompt follows the text
    bool transfer_started = false;  // a load or the first program line began
    bool to_empty_line = false;     // the answer to a carriage return on its own
};

}  // namespace board

#endif
