/*
 * Runs the board on loopback port 0, so that the system picks a free port, and takes the number
 * from the address the board prints. One base path names the report files, which are read anew on
 * each call; finish() comes first, since the board writes them as it ends.
 */
#include "support/board_listener.h"

#include <chrono>
#include <cstdlib>

namespace testing_support {

namespace {

std::vector<std::string> listener_args(const std::string& base, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--once", "--program-out", base + ".bas",
                                    "--bin-out", base + ".bin", "--log", base + ".log"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

// base_ is declared before process_, so it is set by the time the arguments and the error path are
// built from it.
BoardListener::BoardListener(const std::string& board_path, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& name)
    : base_(folder + "/" + name),
      process_(board_path, listener_args(base_, args), base_ + ".err", std::chrono::seconds(20)) {
    // The address is HOST:PORT once the board listens.
    const std::string& address = process_.address();
    size_t colon = address.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
}

bool BoardListener::finish() { return process_.wait_exit(std::chrono::seconds(10)) == 0; }

std::string BoardListener::memory_binary() const { return read_file(base_ + ".bin"); }

std::string BoardListener::program() const { return read_file(base_ + ".bas"); }

std::vector<ReceivedByte> BoardListener::received() const {
    return parse_board_log(read_file(base_ + ".log"));
}

std::string BoardListener::received_bytes() const {
    std::string bytes;
    for (const ReceivedByte& b : received()) bytes += static_cast<char>(b.byte);
    return bytes;
}

}  // namespace testing_support
