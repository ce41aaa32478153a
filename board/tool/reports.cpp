/*
 * Turns the board's state into up to four files, where an empty path means that one was not asked
 * for and counts as success. A file is written whole from memory, so a later call replaces what an
 * earlier one wrote.
 */
#include "board/tool/reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board_tool {

namespace {

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // With size 0 the data pointer may be null, so fwrite is skipped and an empty file is left.
    bool ok = f != nullptr && (size == 0 || std::fwrite(data, 1, size, f) == size);
    // Buffered bytes may leave the process only at fclose, so a full disk can first show here.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "kivro-board: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

bool write_text(const std::string& path, const std::string& text) {
    return path.empty() || write_file(path, text.data(), text.size());
}

// The range goes to standard output, where scripts already read the line's
// address from.
bool write_binary(const board::Board& b, const std::string& path) {
    if (path.empty()) return true;
    std::vector<uint8_t> bytes;
    uint32_t first = 0;
    if (!b.memory_as_binary(bytes, first)) {
        std::printf("memory: nothing loaded, %s is empty\n", path.c_str());
    } else {
        std::printf("memory 0x%04X-0x%04X (%zu bytes) in %s\n", first,
                    static_cast<unsigned>(first + bytes.size() - 1), bytes.size(), path.c_str());
    }
    std::fflush(stdout);
    return write_file(path, bytes.data(), bytes.size());
}

}  // namespace

bool write_reports(const board::Board& b, const Options& options) {
    // The write stands left of "&& ok" below, so an earlier failure cannot short-circuit it away.
    bool ok = write_text(options.hex_out, b.memory_as_hex());
    ok = write_binary(b, options.bin_out) && ok;
    ok = write_text(options.program_out, b.program_text()) && ok;
    ok = write_text(options.log, b.received_report()) && ok;
    return ok;
}

}  // namespace board_tool
