// kivro-board listening on a free loopback port for one DOSBox serial line,
// with its reports (memory image, stored program, bytes received) in files.
#ifndef KIVRO_SUPPORT_BOARD_LISTENER_H
#define KIVRO_SUPPORT_BOARD_LISTENER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/board_process.h"

namespace testing_support {

class BoardListener {
public:
    // `args` choose the personality and faults (--basic, --silent, ...);
    // the files go to `folder`, named after `name`.
    BoardListener(const std::string& board_path, const std::vector<std::string>& args,
                  const std::string& folder, const std::string& name);

    bool ready() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    std::string log() const { return process_.errors(); }  // the board's own messages

    // Once DOSBox has gone: the board writes its reports and ends.
    bool finish();

    std::string memory_binary() const;  // --bin-out
    std::string program() const;        // --program-out
    std::vector<ReceivedByte> received() const;  // --log, parsed
    std::string received_bytes() const;           // the same, bytes only

private:
    std::string base_;
    BoardProcess process_;
    uint16_t port_ = 0;
};

}  // namespace testing_support

#endif
