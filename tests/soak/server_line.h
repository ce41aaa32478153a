// A soak run's line through a terminal server's COM port control option
// (RFC 2217): a real server (ser2net) in front of a pty pair whose far end
// the board plays, or a scripted one that plays the board itself and fails
// as the run's fault says.
#ifndef KIVRO_TESTS_SOAK_SERVER_LINE_H
#define KIVRO_TESTS_SOAK_SERVER_LINE_H

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_server.h"
#include "support/terminal_server.h"
#include "tests/soak/fault_plan.h"

namespace soak {

class ServerLine {
public:
    // The server for `plan`'s fault (is_server_fault), started in `dir`.
    ServerLine(const TrialPlan& plan, const std::string& dir);

    // Why this machine cannot have the run (no ser2net); empty when it can.
    const std::string& cannot_here() const { return cannot_here_; }
    // Why the server did not start; empty when it did.
    const std::string& failure() const { return failure_; }
    // What KIVRO_COMn names.
    std::string line() const;
    // The pty the board is to play on; empty where the server plays it.
    std::string board_device() const;

    // While the program runs: once the file goes out, how the server has
    // set its port.
    void look(const std::string& output);
    // When the scripted server hung up or withdrew binary transmission;
    // false while it has not.
    bool acted(std::chrono::steady_clock::time_point& at) const;
    // The data bytes the scripted server received.
    std::string received() const;
    // After the run: the real server's port ran at 2400 baud with 2 stop
    // bits (a pty keeps no data bits or parity).
    void check(std::vector<std::string>& problems) const;

private:
    std::unique_ptr<testing_support::TerminalServer> real_;
    std::unique_ptr<testing_support::ScriptedServer> scripted_;
    std::string cannot_here_;
    std::string failure_;
    bool looked_ = false;
    bool port_read_ = false;
    termios port_ = {};
};

}  // namespace soak

#endif
