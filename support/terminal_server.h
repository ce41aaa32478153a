// A real terminal server for the tests and the benchmark: Debian's ser2net
// with one or more ports, each an accepter on a free loopback port that
// serves one end of a pty pair of its own that socat makes; kivro-board
// plays a board on each pair's other end (--device). None of these
// programs may outlive this process.
#ifndef KIVRO_SUPPORT_TERMINAL_SERVER_H
#define KIVRO_SUPPORT_TERMINAL_SERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/child_process.h"

namespace testing_support {

enum class Accepter { raw, rfc2217 };

class TerminalServer {
public:
    // ser2net and socat from PATH; "" when both are there, else what is
    // missing.
    static std::string missing_programs();

    // Starts the pty pairs and the server with `ports` ports in `dir`, and
    // waits up to `patience` for it to listen on all of them; failure() says
    // why it did not.
    TerminalServer(Accepter accepter, const std::string& dir, int ports = 1, milliseconds patience = kPatience);
    ~TerminalServer();
    TerminalServer(const TerminalServer&) = delete;
    TerminalServer& operator=(const TerminalServer&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    int ports() const { return static_cast<int>(ports_.size()); }
    // What KIVRO_COM1 is set to for the server's port `i`: "tcp:127.0.0.1:PORT"
    // or "rfc2217:...".
    std::string line(int i = 0) const;
    // The end of port `i`'s pty pair that the server drives, and the one for
    // its board.
    const std::string& server_device(int i = 0) const { return ports_[static_cast<size_t>(i)].server_device; }
    const std::string& board_device(int i = 0) const { return ports_[static_cast<size_t>(i)].board_device; }
    // SIGKILL to the server: its clients lose their line.
    void kill_server();

private:
    struct Port {
        std::string server_device, board_device;
        std::unique_ptr<ChildProcess> socat;
        uint16_t number = 0;
    };

    bool start_pty_pair(Port& port, const std::string& log, milliseconds patience);
    bool start_server(const std::string& dir, milliseconds patience);

    Accepter accepter_;
    std::vector<Port> ports_;
    ChildProcess server_;
    std::string failure_;
};

}  // namespace testing_support

#endif
