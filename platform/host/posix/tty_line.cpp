#include "platform/host/posix/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/posix/line_write.h"
#include "platform/host/posix/uart_tty_settings.h"

namespace host {

namespace {

// Unix98 pty slaves, and the old BSD-style ones.
bool is_pty_device(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    unsigned major_number = major(info.st_rdev);
    return (major_number >= 136 && major_number <= 143) || major_number == 3;
}

std::string failure(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Errors that mean the device itself is gone (an adapter unplugged).
bool device_gone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

}  // namespace

TtyLine::TtyLine(std::string path) : path_(std::move(path)) {}

bool TtyLine::open(const UartFrame& frame, const LineEvents& events, std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!take(reason)) return false;
    lost_.store(false);
    // Configured before anything is read, so no byte passes a cooked line.
    if (configure_locked(frame, reason)) {
        tcflush(fd_, TCIOFLUSH);  // as a UART that has just been set up holds nothing
        if (reader_.start(fd_, events, "the other end closed the device")) return true;
        reason = "cannot start its receive thread";
    }
    give_back();
    return false;
}

bool TtyLine::take(std::string& reason) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        reason = errno == EBUSY ? "in use by another program" : failure("cannot open");
        return false;
    }
    if (!isatty(fd_)) {
        reason = "cannot open: not a serial device";
    } else if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? "in use by another program" : failure("cannot lock");
    } else if (tcgetattr(fd_, &saved_) != 0) {
        reason = failure("cannot read its settings");
    } else {
        ioctl(fd_, TIOCEXCL);
        pty_ = is_pty_device(fd_);
        // Opening raised DTR and RTS; the UART's MCR decides from now on.
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &lines);
        return true;
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

// A pty takes only 8 data bits without parity, sometimes saying so and
// sometimes not: what it took is read back either way.
bool TtyLine::configure(const UartFrame& frame, std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    return configure_locked(frame, reason);
}

bool TtyLine::configure_locked(const UartFrame& frame, std::string& reason) {
    if (fd_ < 0) return true;
    TtySettings wanted = tty_settings_for(frame);
    if (tty_apply(fd_, saved_, wanted)) return true;
    if (pty_ && tty_apply(fd_, saved_, tty_settings_without_parity(wanted))) return true;
    reason = "cannot set " + tty_describe(wanted) + ": the device refuses it";
    return false;
}

// A pty has no modem lines: that error says nothing about the line.
void TtyLine::set_modem_lines(bool dtr, bool rts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
    if (on) ioctl(fd_, TIOCMBIS, &on);
    if (off) ioctl(fd_, TIOCMBIC, &off);
}

void TtyLine::transmit(uint8_t byte, uint64_t) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fd_ < 0 || lost_.load()) return;
    int failure = write_line_byte(fd_, byte, false);
    if (failure == 0) return;
    std::string reason = write_failure(failure);
    if (failure > 0 && !device_gone(failure)) reason = "cannot write: " + reason;
    lock.unlock();
    lose(reason);
}

bool TtyLine::output_pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || lost_.load()) return false;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    return queued > 0;
}

void TtyLine::lose(const std::string& reason) {
    lost_.store(true);
    reader_.report_lost(reason);
}

void TtyLine::close() {
    reader_.stop();
    std::lock_guard<std::mutex> lock(mutex_);
    give_back();
}

// The settings go back as they were found. DTR and RTS stay as the UART
// left them (off: the program keeps them off); raising them again on the
// way out would pulse a board's DTR-wired reset after its download.
void TtyLine::give_back() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also lets go of the lock
    fd_ = -1;
}

}  // namespace host
