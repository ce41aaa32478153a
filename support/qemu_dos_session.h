// One boot of FreeDOS from a floppy in QEMU's qemu-system-i386, without a
// display: a DOS kernel and shell of another maker than DOSBox's, SeaBIOS,
// and a 16550A on each serial port, wired to TCP listeners on loopback.
// The session works on a copy of the floppy: mtools puts the files and an
// AUTOEXEC.BAT of the batch on it, and takes back what the batch wrote once
// the machine has ended (through QEMU's isa-debug-exit port, from
// POWEROFF.COM at the batch's end). The text screen at the end (SCREEN.COM)
// is part of the log: the kernel's own messages go there.
#ifndef KIVRO_SUPPORT_QEMU_DOS_SESSION_H
#define KIVRO_SUPPORT_QEMU_DOS_SESSION_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/dos_session.h"

namespace testing_support {

// The FreeDOS floppy: $KIVRO_FREEDOS_IMAGE, else the shared folder beside
// the source tree.
std::string freedos_image();

// Why a QEMU session cannot run here ("" when it can): QEMU, mtools or the
// floppy missing.
std::string qemu_dos_unavailable();

class QemuDosSession : public DosSession {
public:
    // A copy of the floppy in a fresh folder, with POWEROFF.COM and
    // SCREEN.COM from these programs.
    QemuDosSession(const std::string& power_off_program, const std::string& screen_program);

    const char* name() const override { return "QEMU"; }
    void put_file(const std::string& dos_name, const std::string& bytes) override;
    std::string file(const std::string& dos_name) const override;
    void wire_serial(int n, uint16_t tcp_port) override;
    // False also when the batch did not reach its end (the machine reset or
    // stopped otherwise); what it wrote until then is still read back.
    bool run(std::chrono::seconds limit) override;
    std::string log() const override;
    const std::string& folder() const override { return folder_.dir(); }

protected:
    std::vector<std::string> before_case() const override { return {}; }
    std::vector<std::string> record_status(const std::string& file) const override;

private:
    bool copy_files_in();
    void copy_files_out();

    TempDir folder_;  // removed with the session
    std::string image_;
    std::string files_in_;   // what goes on the floppy, under its DOS names
    std::string files_out_;  // what came back from it
    std::vector<std::string> serial_{"null", "null"};
    std::string failure_;    // what went wrong around the machine
};

}  // namespace testing_support

#endif
