// kivro-board: the simulated target board on a real line, in real time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/tool/device_line.h"
#include "board/tool/options.h"
#include "board/tool/pty_line.h"
#include "board/tool/run_loop.h"
#include "board/tool/tcp_listener_line.h"

namespace {

// A null result means failure, with the reason left in `error` by the open() of the chosen line.
std::unique_ptr<board_tool::Line> open_line(const board_tool::Options& o, std::string& error) {
    switch (o.line) {
    case board_tool::LineKind::pty: return board_tool::PtyLine::open(o.board.frame, o.parity_odd, o.link, error);
    case board_tool::LineKind::listen: return board_tool::TcpListenerLine::open(o.listen_host, o.listen_port, error);
    case board_tool::LineKind::device:
        return board_tool::DeviceLine::open(o.device, o.board.frame, o.parity_odd, error);
    }
    return nullptr;
}

// Written under another name and renamed, so that a reader never sees half
// of it.
bool write_ready_file(const std::string& path, const std::string& address) {
    // The partial file sits beside the target, so the rename stays within one directory and
    // replaces an older file in a single step.
    std::string partial = path + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    bool ok = f != nullptr && std::fprintf(f, "%s\n", address.c_str()) > 0;
    // Buffered text may reach the disk as late as fclose, so a full disk can show up here first;
    // the rename is then skipped.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::fprintf(stderr, "kivro-board: --ready-file %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

// Parses the options, opens the line, announces its address and hands over to run_loop(), whose
// result becomes the exit status. Before that point a bad command line gives 2 and a line or ready
// file that fails gives 1.
int main(int argc, char** argv) {
    board_tool::Options options;
    std::string error;
    if (!board_tool::parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kivro-board: %s\nTry 'kivro-board --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(board_tool::usage_text(), stdout);
        return 0;
    }
    board_tool::prepare_signals();
    std::unique_ptr<board_tool::Line> line = open_line(options, error);
    if (!line) {
        std::fprintf(stderr, "kivro-board: %s\n", error.c_str());
        return 1;
    }
    // Either sign that the board is ready means it already listens.
    if (!options.ready_file.empty() && !write_ready_file(options.ready_file, line->address())) return 1;
    std::printf("%s\n", line->address().c_str());
    // Standard output is fully buffered when it goes to a pipe or a file. Without the flush, a
    // program waiting for the address would not see it while the board runs.
    std::fflush(stdout);
    board::Board b(options.board);
    return board_tool::run_loop(*line, b, options);
}
