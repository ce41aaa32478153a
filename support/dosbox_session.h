// One run of DOSBox without a display: a C: drive in a fresh folder, a batch
// file of commands, the serial ports wired to TCP listeners on loopback.
// DOSBox takes seconds to start, so a session runs several cases.
#ifndef KIVRO_SUPPORT_DOSBOX_SESSION_H
#define KIVRO_SUPPORT_DOSBOX_SESSION_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/dos_session.h"

namespace testing_support {

// DOSBox on PATH, or "" when it is not installed.
std::string dosbox_path();

class DosboxSession : public DosSession {
public:
    // A fresh folder as C:, holding WAITMS.COM from `wait_program`.
    explicit DosboxSession(const std::string& wait_program);

    const char* name() const override { return "DOSBox"; }
    void put_file(const std::string& dos_name, const std::string& bytes) override;
    std::string file(const std::string& dos_name) const override;
    void wire_serial(int n, uint16_t tcp_port) override;
    bool run(std::chrono::seconds limit) override;
    std::string log() const override;
    const std::string& folder() const override { return folder_.dir(); }

    // DOSBox's cycles setting: "fixed 20000" (the default), "fixed 3000"
    // for a slow PC, "max" for as fast as the host runs it.
    void set_cycles(const std::string& cycles) { cycles_ = cycles; }

protected:
    // Each case starts after a short wait: DOSBox's clock stands still while
    // its shell works on the host's files, and then runs fast until it has
    // caught up, which would leave a handshake's few milliseconds no time for
    // an answer.
    std::vector<std::string> before_case() const override;
    std::vector<std::string> record_status(const std::string& file) const override;

private:
    TempDir folder_;  // removed with the session
    std::string drive_;
    std::vector<std::string> serial_{"disabled", "disabled"};
    std::string cycles_ = "fixed 20000";
};

}  // namespace testing_support

#endif
