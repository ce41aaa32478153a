/*
 * Runs a board program as a child process on a loopback TCP port and reads back what it recorded.
 * The constructor starts it and polls the ready file for the port; a client then uses the line,
 * and finish() waits for the process to end. The report files are meant to be read after that.
 * Their paths all start with base_, so two listeners in one folder need different names.
 */
#include "tests/dos/board_listener.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace dos_testing {

namespace {

// Gives an empty string for a file that cannot be opened; the constructor's polling relies on this
// until the ready file exists.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

BoardListener::BoardListener(const std::string& board_path, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& name, bool memory_image)
    : base_(folder + "/" + name) {
    std::vector<std::string> argv = {board_path, "--listen", "127.0.0.1:0", "--once",
                                     "--ready-file", base_ + ".ready",
                                     "--program-out", base_ + ".bas",
                                     "--log", base_ + ".log"};
    if (memory_image) argv.insert(argv.end(), {"--bin-out", base_ + ".bin"});
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process_.start(argv, {}, base_ + ".out")) return;
    // The ready file holds HOST:PORT once the board listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && process_.running()) {
        std::string address = read_all(base_ + ".ready");
        size_t colon = address.rfind(':');
        if (colon != std::string::npos && address.find('\n') != std::string::npos) {
            port_ = static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string BoardListener::log() const { return read_all(base_ + ".out"); }

bool BoardListener::finish() {
    // A board still running after 10 seconds gives false, just like one that exits with a status
    // other than 0.
    if (process_.wait(std::chrono::seconds(10))) return process_.status() == 0;
    return false;
}

std::string BoardListener::memory_binary() const { return read_all(base_ + ".bin"); }

std::string BoardListener::program() const { return read_all(base_ + ".bas"); }

std::vector<ReceivedByte> BoardListener::received() const {
    // One line a byte: "SECONDS.NANOSECONDS HEX NAME".
    std::vector<ReceivedByte> bytes;
    std::istringstream lines(read_all(base_ + ".log"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        double time_s = 0;
        std::string hex;
        // `6C` becomes 108. The name field is not read, and a line without both a time and a hex
        // field is skipped.
        if (fields >> time_s >> hex)
            bytes.push_back({time_s, static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16))});
    }
    return bytes;
}

std::string BoardListener::received_bytes() const {
    std::string bytes;
    for (const ReceivedByte& b : received()) bytes += static_cast<char>(b.byte);
    return bytes;
}

}  // namespace dos_testing
