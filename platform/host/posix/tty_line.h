// A host serial device as a UART's line: a USB adapter, a real serial
// port, or a pty's slave end.
//
// Taken for exclusive use (TIOCEXCL, and flock for those TIOCEXCL does not
// stop), put in raw mode with the UART's frame, DTR and RTS as the UART's
// MCR drives them, and on close given back with its termios settings as
// they were found. A pty has no modem lines and refuses 7 data bits and
// parity: on a pty the line runs with 8 data bits and no parity instead
// (the UART still keeps only its word length of every byte); a real device
// that refuses a frame is an error.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_LINE_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_LINE_H

#include <termios.h>

#include <atomic>
#include <mutex>

#include "platform/host/pc/line_backend.h"
#include "platform/host/posix/line_reader.h"

namespace host {

class TtyLine : public LineBackend {
public:
    explicit TtyLine(std::string path);
    ~TtyLine() override { close(); }

    std::string name() const override { return path_; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame& frame, std::string& reason) override;
    void set_modem_lines(bool dtr, bool rts) override;
    void transmit(uint8_t byte, uint64_t done_ns) override;
    bool output_pending() override;
    void close() override;

    bool is_pty() const { return pty_; }

private:
    bool take(std::string& reason);
    bool configure_locked(const UartFrame& frame, std::string& reason);
    void lose(const std::string& reason);
    void give_back();

    std::string path_;
    std::mutex mutex_;  // open and close may come from exit hooks and the PC
    int fd_ = -1;
    bool pty_ = false;
    termios saved_ = {};
    LineReader reader_;
    std::atomic<bool> lost_{false};
};

}  // namespace host

#endif
