#include "platform/host/posix/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/posix/device_holders.h"
#include "platform/host/posix/line_write.h"
#include "platform/host/posix/uart_tty_settings.h"

namespace host {

namespace {

const char kInUse[] = "in use by another program";

// A device found busy or held may be in the last moment of somebody else's
// use: a guardian putting it back after the program that had it was killed,
// a board flushing what its last client left. That moment passes before the
// device counts as in use.
const int kBusyTries = 20;
const useconds_t kBusyPauseUs = 10000;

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

// "in use by another program (cat, process 4242)" where /proc shows who;
// a program is named before a guardian of one.
std::string in_use(const std::vector<DeviceHolder>& holders) {
    if (holders.empty()) return kInUse;
    const DeviceHolder* named = &holders.front();
    for (const DeviceHolder& h : holders)
        if (h.name != kTtyGuardianName) {
            named = &h;
            break;
        }
    std::string who = named->name.empty() ? "" : named->name + ", ";
    return std::string(kInUse) + " (" + who + "process " + std::to_string(named->pid) + ")";
}

dev_t device_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_rdev : 0;
}

}  // namespace

TtyLine::TtyLine(std::string path) : path_(std::move(path)) {}

bool TtyLine::open(const UartFrame& frame, const LineEvents& events, std::string& reason) {
    if (!take(reason)) return false;
    // Configured before anything is read, so no byte passes a cooked line.
    if (!configure(frame, reason)) {
        give_back();
        return false;
    }
    tcflush(fd_, TCIOFLUSH);  // as a UART that has just been set up holds nothing
    reader_.start(fd_, events, "the other end closed the device");
    return true;
}

// Opened and locked, or 1 while busy (fd_ stays -1), or -1 with a reason.
int TtyLine::open_device(std::string& reason) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EBUSY) return 1;
        reason = failure("cannot open");
        return -1;
    }
    if (!isatty(fd_)) {
        reason = "cannot open: not a serial device";
    } else if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    } else if (errno == EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
        return 1;
    } else {
        reason = failure("cannot lock");
    }
    ::close(fd_);
    fd_ = -1;
    return -1;
}

bool TtyLine::take(std::string& reason) {
    int busy = open_device(reason);
    for (int tries = 1; busy == 1 && tries < kBusyTries; ++tries) {
        usleep(kBusyPauseUs);
        busy = open_device(reason);
    }
    if (busy == 1) reason = in_use(device_holders(device_of(path_)));
    if (busy != 0) return false;
    if (!tty_read_original(fd_, original_)) {
        reason = failure("cannot read its settings");
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    guardian_.start(fd_, original_);  // before anything on the device changes
    ioctl(fd_, TIOCEXCL);
    for (int tries = 1; held_elsewhere(reason); ++tries) {
        if (tries == kBusyTries) {
            give_back();
            return false;
        }
        usleep(kBusyPauseUs);
    }
    tty_ask_low_latency(fd_, original_);
    pty_ = is_pty_device(fd_);
    // Opening raised DTR and RTS; the UART's MCR decides from now on.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIC, &lines);
    allowance_ns_ = tty_answer_allowance_ns(path_);  // with low latency already asked for
    return true;
}

// Another program that has the device open (one that locks nothing, such
// as cat, or a modem manager probing a new adapter) would take the board's
// answers. Our own guardian does not count.
bool TtyLine::held_elsewhere(std::string& reason) {
    struct stat info;
    if (fstat(fd_, &info) != 0) return false;
    std::vector<DeviceHolder> holders = device_holders(info.st_rdev, guardian_.pid());
    if (holders.empty()) return false;
    reason = in_use(holders);
    return true;
}

// A pty takes only 8 data bits without parity, sometimes saying so and
// sometimes not: what it took is read back either way.
bool TtyLine::configure(const UartFrame& frame, std::string& reason) {
    if (fd_ < 0) return true;
    TtySettings wanted = tty_settings_for(frame);
    if (tty_apply(fd_, original_.settings, wanted)) return true;
    if (pty_ && tty_apply(fd_, original_.settings, tty_settings_without_parity(wanted))) return true;
    reason = "cannot set " + tty_describe(wanted) + ": the device refuses it";
    return false;
}

// A pty has no modem lines: that error says nothing about the line.
void TtyLine::set_modem_lines(bool dtr, bool rts) {
    if (fd_ < 0) return;
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
    if (on) ioctl(fd_, TIOCMBIS, &on);
    if (off) ioctl(fd_, TIOCMBIC, &off);
}

// A write that finds no room waits in the event loop, up to a second.
void TtyLine::transmit(uint8_t byte, uint64_t) {
    if (fd_ < 0 || reader_.lost()) return;
    int failure = write_line_byte(fd_, byte, false);
    if (failure == 0 || failure == kWriteInterrupted) return;
    std::string reason = write_failure(failure);
    if (failure > 0 && !device_gone(failure)) reason = "cannot write: " + reason;
    reader_.report_lost(reason);
}

bool TtyLine::output_pending() {
    if (fd_ < 0 || reader_.lost()) return false;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    return queued > 0;
}

void TtyLine::close() {
    reader_.stop();
    give_back();
}

// The settings go back as they were found. DTR and RTS stay as the UART
// left them (off: the program keeps them off); raising them again on the
// way out would pulse a board's DTR-wired reset after its download.
void TtyLine::give_back() {
    if (fd_ < 0) return;
    tty_put_back(fd_, original_);
    guardian_.dismiss();
    ::close(fd_);  // also lets go of the lock
    fd_ = -1;
}

}  // namespace host
