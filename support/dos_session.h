// One boot of an emulated DOS PC running a batch of commands, its serial
// ports wired to TCP listeners on loopback. Booting costs from half a second
// (QEMU) to seconds (DOSBox), so a session runs many cases; each case's
// redirected output and exit status are kept in files of their own on the
// DOS drive. The tests call only this, so a case written once runs on every
// emulator: DosboxSession and QemuDosSession differ in how they boot, how
// files reach the drive and back, and how the shell records a status.
#ifndef KIVRO_SUPPORT_DOS_SESSION_H
#define KIVRO_SUPPORT_DOS_SESSION_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class DosSession {
public:
    virtual ~DosSession() = default;

    // The emulator's name, for messages and figures.
    virtual const char* name() const = 0;

    // Files on the DOS drive, under 8.3 names.
    virtual void put_file(const std::string& dos_name, const std::string& bytes) = 0;
    void put_program(const std::string& host_path, const std::string& dos_name);
    // After run(): a file the batch left, "" when absent.
    virtual std::string file(const std::string& dos_name) const = 0;

    // COMn (1 or 2) connects to a listener on 127.0.0.1:tcp_port.
    virtual void wire_serial(int n, uint16_t tcp_port) = 0;

    // A command whose standard output and exit status the session keeps;
    // returns the case's number for output() and status().
    int add_case(const std::string& command_line);
    // A batch line of its own, such as a helper program's run.
    void add_line(const std::string& line) { batch_.push_back(line); }

    // Boots and runs the batch; false when it did not finish within `limit`.
    virtual bool run(std::chrono::seconds limit) = 0;

    std::string output(int case_number) const;  // as written, CR LF and all
    int status(int case_number) const;           // 0-255, -1 when unknown
    virtual std::string log() const = 0;         // the emulator's own messages
    // A host folder of the session's own, removed with it: for the boards'
    // reports and other files of the test's.
    virtual const std::string& folder() const = 0;

protected:
    // Batch lines before each case's command (a wait, on an emulator whose
    // clock needs one).
    virtual std::vector<std::string> before_case() const = 0;
    // Batch lines, right after a command, that leave its exit status as
    // decimal text in `file`.
    virtual std::vector<std::string> record_status(const std::string& file) const = 0;
    // The whole batch, each line ended with CR LF.
    std::string batch_text() const;

    std::vector<std::string> batch_;

private:
    int cases_ = 0;
};

}  // namespace testing_support

#endif
