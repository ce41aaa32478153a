// A real terminal server for the tests and the benchmark: Debian's ser2net
// serving one end of a pty pair that socat makes, with one accepter on a
// free loopback port; kivro-board plays the board on the pair's other end
// (--device). Neither program may outlive this process.
#ifndef KIVRO_SUPPORT_TERMINAL_SERVER_H
#define KIVRO_SUPPORT_TERMINAL_SERVER_H

#include <cstdint>
#include <string>

#include "support/board_process.h"
#include "support/child_process.h"

namespace testing_support {

enum class Accepter { raw, rfc2217 };

class TerminalServer {
public:
    // ser2net and socat from PATH; "" when both are there, else what is
    // missing.
    static std::string missing_programs();

    // Starts both in `dir` and waits up to `patience` for the server to
    // listen; failure() says why it did not.
    TerminalServer(Accepter accepter, const std::string& dir, milliseconds patience = kPatience);
    ~TerminalServer();
    TerminalServer(const TerminalServer&) = delete;
    TerminalServer& operator=(const TerminalServer&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // What KIVRO_COM1 is set to: "tcp:127.0.0.1:PORT" or "rfc2217:...".
    std::string line() const;
    // The pty end the server drives, and the one for the board.
    const std::string& server_device() const { return server_device_; }
    const std::string& board_device() const { return board_device_; }
    // SIGKILL to the server: its clients lose their line.
    void kill_server();

private:
    bool start_pty_pair(const std::string& dir, milliseconds patience);
    bool start_server(const std::string& dir, milliseconds patience);

    Accepter accepter_;
    std::string server_device_, board_device_;
    ChildProcess socat_;
    ChildProcess server_;
    uint16_t port_ = 0;
    std::string failure_;
};

}  // namespace testing_support

#endif
