// The kivro-board command line.
#ifndef KIVRO_BOARD_TOOL_OPTIONS_H
#define KIVRO_BOARD_TOOL_OPTIONS_H

#include <string>

#include "board/board_types.h"

namespace board_tool {

enum class LineKind { pty, listen, device };

struct Options {
    LineKind line = LineKind::pty;
    std::string link;         // --link: a symlink to the pty's slave
    std::string listen_host;  // --listen HOST:PORT
    uint16_t listen_port = 0;
    std::string device;       // --device PATH
    board::Config board;
    bool parity_odd = false;  // with a parity bit: odd rather than even
    uint64_t line_latency_ns = 0;  // --line-latency: the output held as by a USB adapter
    std::string hex_out;
    std::string bin_out;
    std::string program_out;
    std::string log;
    std::string ready_file;
    bool once = false;        // exit when the first client leaves
    bool help = false;
};

// Fills `options` from the arguments; on a bad command line returns false
// with one line in `error`.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

const char* usage_text();

// A TIME of the command line: a number with its unit, ns, us, ms or s (a
// bare number is in us).
bool parse_time(const char* text, uint64_t& ns);

}  // namespace board_tool

#endif
