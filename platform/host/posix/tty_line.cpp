#include "platform/host/posix/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/posix/console_control.h"
#include "platform/host/posix/device_holders.h"
#include "platform/host/posix/event_loop.h"
#include "platform/host/posix/line_write.h"
#include "platform/host/posix/uart_tty_settings.h"
#include "platform/host/shared/monotonic_clock.h"

namespace host {

namespace {

const char kInUse[] = "in use by another program";
const char kClosedDevice[] = "the other end closed the device";
// Said when the device is kept for exclusive use but nobody it can see
// has it: on Linux the flag outlives the process that set it.
const char kExclusiveLeft[] =
    "kept for exclusive use, yet no program of yours has it open: another user's program has it, or the flag "
    "outlived the program that set it (kivro and its guardian killed outright); one run of kivro as root clears "
    "such a flag";

// A device found busy or held may be in the last moment of somebody else's
// use: a guardian putting it back after the program that had it was killed,
// a board flushing what its last client left. That moment passes before the
// device counts as in use; the wait for it is interruptible, and only the
// process found holding it is looked at again.
const uint64_t kLetGoNs = 200000000;
const int64_t kLookAgainNs = 10000000;

// What open_device() found: the device taken, busy (locked by another, or
// kept for exclusive use), or not to be had at all.
const int kTaken = 0;
const int kLocked = 1;
const int kExclusive = 2;
const int kUnavailable = -1;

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

// "in use by another program (cat, process 4242)".
std::string in_use(const DeviceHolder& holder) {
    std::string who = holder.name.empty() ? "" : holder.name + ", ";
    return std::string(kInUse) + " (" + who + "process " + std::to_string(holder.pid) + ")";
}

// The program that has the device, named before a guardian of one: the
// scan goes on past a guardian for the program it guards, and names the
// guardian only when it finds nothing else.
HolderScan find_holder(const HeldDevice& device, pid_t ignored, DeviceHolder& holder) {
    HolderScan scan = first_device_holder(device, ignored, holder);
    if (scan != HolderScan::found || holder.name != kTtyGuardianName) return scan;
    DeviceHolder guardian = holder;
    scan = first_device_holder(device, ignored, holder, guardian.pid);
    if (scan == HolderScan::none) {
        holder = guardian;
        return HolderScan::found;
    }
    return scan;
}

// Why a device that stayed busy cannot be had, naming who has it where
// /proc shows that.
std::string busy_reason(const std::string& path, bool exclusive) {
    HeldDevice device;
    DeviceHolder holder;
    HolderScan scan = held_device_at(path, device) ? find_holder(device, -1, holder) : HolderScan::none;
    if (scan == HolderScan::interrupted) return "interrupted";
    if (scan == HolderScan::found) return in_use(holder);
    // Only the exclusive flag refuses an open, and /proc shows this user's
    // processes (root's: every one): none of those has the device.
    return exclusive ? kExclusiveLeft : kInUse;
}

bool is_device(int fd, dev_t device) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device;
}

// The pty multiplexer opens as a new pty's master: a tty, but no line to
// anything (the pty's slave is).
bool is_pty_master(int fd) {
    unsigned index;
    return ioctl(fd, TIOCGPTN, &index) == 0;
}

// The terminal of this program's session, by any name (/dev/tty, its
// /dev/pts/N): setting it raw and typing a CR into it would hand the
// user's own terminal to the board's traffic.
bool is_own_terminal(int fd) {
    pid_t session = tcgetsid(fd);
    return session >= 0 && session == getsid(0);
}

// Standard output on the device itself (kivro ... > /dev/ttyUSB0) would
// type the console's text into the board.
bool is_standard_output(int fd) {
    struct stat line;
    return fstat(fd, &line) == 0 && is_device(STDOUT_FILENO, line.st_rdev);
}

// The console is the board's line: it takes nothing more, and the refusal
// is said on standard error, where the user can see it.
void refuse_as_standard_output(std::string& reason) {
    reason = "cannot open: it is standard output, which would send the console's text to the board";
    console_leave_to_the_line();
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
    reader_.start(fd_, events, kClosedDevice);
    return true;
}

// Opened and locked (kTaken), busy (kLocked, kExclusive: fd_ stays -1), or
// kUnavailable with a reason.
int TtyLine::open_device(std::string& reason) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EBUSY) return kExclusive;
        reason = failure("cannot open");
        return kUnavailable;
    }
    if (!isatty(fd_)) {
        reason = "cannot open: not a serial device";
    } else if (is_pty_master(fd_)) {
        reason = "cannot open: it makes a new pty's master, not a line; name a pty's slave (/dev/pts/N)";
    } else if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        return kTaken;
    } else if (errno == EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
        return kLocked;
    } else {
        reason = failure("cannot lock");
    }
    ::close(fd_);
    fd_ = -1;
    return kUnavailable;
}

bool TtyLine::take(std::string& reason) {
    int busy = open_device(reason);
    uint64_t until = monotonic_ns() + kLetGoNs;
    while ((busy == kLocked || busy == kExclusive) && monotonic_ns() < until) {
        if (wait_interruptible(nullptr, 0, kLookAgainNs) == kWaitInterrupted) {
            reason = "interrupted";
            return false;
        }
        busy = open_device(reason);
    }
    if (busy == kLocked || busy == kExclusive) reason = busy_reason(path_, busy == kExclusive);
    if (busy != kTaken) return false;
    if (is_standard_output(fd_)) {
        refuse_as_standard_output(reason);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (is_own_terminal(fd_)) {
        reason = "cannot open: it is the terminal this program runs in, not a line to a board";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!tty_read_original(fd_, original_)) {
        reason = failure("cannot read its settings");
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    guardian_.start(fd_, original_);  // before anything on the device changes
    ioctl(fd_, TIOCEXCL);
    if (held_elsewhere(reason)) {
        give_back();
        return false;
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
// answers. Our own guardian does not count. The scan stops at the first
// holder, which gets a moment to let go, looked at alone; one that does
// goes on from there.
bool TtyLine::held_elsewhere(std::string& reason) {
    HeldDevice device;
    struct stat info;
    if (fstat(fd_, &info) != 0) return false;
    device.device = info.st_rdev;
    HeldDevice named;
    if (held_device_at(path_, named) && named.device == device.device) device.path = named.path;
    uint64_t until = monotonic_ns() + kLetGoNs;
    DeviceHolder holder = {0, ""};
    for (;;) {
        HolderScan scan = first_device_holder(device, guardian_.pid(), holder, holder.pid);
        if (scan == HolderScan::none) return false;
        if (scan == HolderScan::interrupted) {
            reason = "interrupted";
            return true;
        }
        while (process_holds(holder.pid, device)) {
            if (monotonic_ns() >= until) {
                reason = in_use(holder);
                return true;
            }
            if (wait_interruptible(nullptr, 0, kLookAgainNs) == kWaitInterrupted) {
                reason = "interrupted";
                return true;
            }
        }
    }
}

// A pty takes only 8 data bits without parity, sometimes saying so and
// sometimes not: what it took is read back either way.
bool TtyLine::configure(const UartFrame& frame, std::string& reason) {
    if (fd_ < 0 || reader_.lost()) return true;
    TtySettings wanted = tty_settings_for(frame);
    errno = 0;
    if (tty_apply(fd_, original_.settings, wanted)) return true;
    int error = errno;
    if (pty_ && tty_apply(fd_, original_.settings, tty_settings_without_parity(wanted))) return true;
    if (!device_gone(error)) {
        reason = "cannot set " + tty_describe(wanted) + ": the device refuses it";
        return false;
    }
    // Gone under us (an adapter unplugged, a pty's other end closed): while
    // opening the line cannot be had; later the line is lost.
    if (!reader_.started()) {
        reason = "cannot open: " + std::string(kClosedDevice);
        return false;
    }
    reader_.report_lost(kClosedDevice);
    return true;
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
bool TtyLine::transmit(uint8_t byte, uint64_t) {
    if (fd_ < 0 || reader_.lost()) return false;
    bool waited = false;
    int failure = write_line_byte(fd_, byte, false, waited);
    if (failure == 0 || failure == kWriteInterrupted) return waited;
    std::string reason = write_failure(failure);
    if (failure > 0 && !device_gone(failure)) reason = "cannot write: " + reason;
    reader_.report_lost(reason);
    return waited;
}

size_t TtyLine::output_queued() {
    if (fd_ < 0 || reader_.lost()) return 0;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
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
