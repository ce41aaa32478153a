// A real line the board plays on: a pseudo-terminal, a TCP connection or a
// serial device. The run loop polls its descriptors, lets it read what came,
// and hands it the board's bytes one at a time, each at its time.
#ifndef KIVRO_BOARD_TOOL_LINE_H
#define KIVRO_BOARD_TOOL_LINE_H

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/board_types.h"

namespace board_tool {

// What one service() call found had changed on the line.
struct LineChanges {
    bool client_arrived = false;
    bool client_left = false;
    bool lost = false;  // the line itself failed; `error` says how
    std::string error;
};

class Line {
public:
    virtual ~Line() = default;

    // Where a client finds the line: a device path or HOST:PORT.
    virtual std::string address() const = 0;

    // The descriptors to wait on now.
    virtual std::vector<pollfd>& poll_set() = 0;
    // After the wait: appends what arrived to `bytes` and says whether a
    // client came or went.
    virtual LineChanges service(std::string& bytes) = 0;

    // False when nobody is on the line; what the board sends meanwhile is lost,
    // as on a real line with nothing at the far end.
    virtual bool connected() const = 0;
    // Puts one byte on the line now; false when it was dropped because the
    // reader has fallen behind.
    virtual bool send(uint8_t byte) = 0;

    // The rate and frame the far end set, where the line shows it.
    virtual bool peer_frame(board::LineFormat&) { return false; }
};

}  // namespace board_tool

#endif
