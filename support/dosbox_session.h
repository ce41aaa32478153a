// One run of DOSBox without a display: a C: drive in a fresh folder, a batch
// file of commands, the serial ports wired to TCP listeners on loopback.
// DOSBox takes seconds to start, so a session runs several cases; each
// case's redirected output and exit status are kept in files of their own.
#ifndef KIVRO_SUPPORT_DOSBOX_SESSION_H
#define KIVRO_SUPPORT_DOSBOX_SESSION_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/board_process.h"

namespace testing_support {

// DOSBox on PATH, or "" when it is not installed.
std::string dosbox_path();

class DosboxSession {
public:
    // A fresh folder as C:, holding WAITMS.COM from `wait_program`.
    explicit DosboxSession(const std::string& wait_program);

    // Files on C:, under 8.3 names.
    void put_file(const std::string& dos_name, const std::string& bytes);
    void put_program(const std::string& host_path, const std::string& dos_name);
    std::string file(const std::string& dos_name) const;  // "" when absent

    // COMn (1 or 2) connects to a listener on 127.0.0.1:tcp_port.
    void wire_serial(int n, uint16_t tcp_port);

    // DOSBox's cycles setting: "fixed 20000" (the default), "fixed 3000"
    // for a slow PC, "max" for as fast as the host runs it.
    void set_cycles(const std::string& cycles) { cycles_ = cycles; }

    // A command whose standard output and exit status the session keeps;
    // returns the case's number for output() and status(). Each case starts
    // after a short wait: DOSBox's clock stands still while its shell works
    // on the host's files, and then runs fast until it has caught up, which
    // would leave a handshake's few milliseconds no time for an answer.
    int add_case(const std::string& command_line);
    // A batch line of its own, such as a helper program's run.
    void add_line(const std::string& line);

    // Runs the batch in DOSBox; false when DOSBox did not finish in time.
    bool run(std::chrono::seconds limit);

    std::string output(int case_number) const;  // as written, CR LF and all
    int status(int case_number) const;           // 0-255, -1 when unknown
    std::string log() const;                     // DOSBox's own messages
    const std::string& folder() const { return folder_.dir(); }

private:
    TempDir folder_;  // removed with the session
    std::string drive_;
    std::vector<std::string> batch_;
    std::vector<std::string> serial_{"disabled", "disabled"};
    std::string cycles_ = "fixed 20000";
    int cases_ = 0;
};

}  // namespace testing_support

#endif
