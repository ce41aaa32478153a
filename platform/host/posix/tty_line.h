// A host serial device as a UART's line: a USB adapter, a real serial
// port, or a pty's slave end.
//
// Taken for exclusive use (TIOCEXCL, and flock for those TIOCEXCL does not
// stop), and refused when /proc shows another process holding it already;
// put in raw mode with the UART's frame, DTR and RTS as the UART's MCR
// drives them, low latency where the driver has it; and on close given
// back with its termios settings and serial flags as they were found. A
// guardian process puts them back should the program die without closing
// it. A pty has no modem lines and refuses 7 data bits and parity: on a
// pty the line runs with 8 data bits and no parity instead (the UART still
// keeps only its word length of every byte); a real device that refuses a
// frame is an error.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_LINE_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_LINE_H

#include <sys/types.h>

#include "platform/host/pc/line_backend.h"
#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/tty_allowance.h"
#include "platform/host/posix/tty_guardian.h"
#include "platform/host/posix/tty_original.h"

namespace host {

class TtyLine : public LineBackend {
public:
    explicit TtyLine(std::string path);
    ~TtyLine() override { close(); }

    std::string name() const override { return path_; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame& frame, std::string& reason) override;
    void set_modem_lines(bool dtr, bool rts) override;
    bool transmit(uint8_t byte, uint64_t done_ns) override;
    size_t output_queued() override;
    uint64_t answer_allowance_ns() override { return allowance_ns_; }
    bool has_wire() const override { return !pty_; }
    void close() override;

    bool is_pty() const { return pty_; }
    // The guardian's process while the line is open, else -1.
    pid_t guardian() const { return guardian_.pid(); }

private:
    int open_device(std::string& reason);
    bool take(std::string& reason);
    bool held_elsewhere(std::string& reason);
    void give_back();

    std::string path_;
    int fd_ = -1;
    bool pty_ = false;
    TtyOriginal original_;
    TtyGuardian guardian_;
    uint64_t allowance_ns_ = kTtyAnswerAllowanceNs;
    LineReader reader_;
};

}  // namespace host

#endif
