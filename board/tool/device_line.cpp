/*
 * Opens a serial device for exclusive use, makes it raw, and then moves bytes through a
 * non-blocking descriptor for a caller that polls it. open() creates the object before anything
 * can fail, so a failed step returns through the destructor, which undoes just what was done so
 * far.
 */
#include "board/tool/device_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/tool/line_settings.h"

namespace board_tool {

std::unique_ptr<DeviceLine> DeviceLine::open(const std::string& path, const board::LineFormat& frame, bool parity_odd,
                                             std::string& error) {
    std::unique_ptr<DeviceLine> line(new DeviceLine);
    line->path_ = path;
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting for carrier, and lets service() read until EAGAIN.
    line->fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(line->fd_)) {
        error = path + ": not a serial device";
        return nullptr;
    }
    // When another program holds the lock, exclusive_ is still false, so the destructor leaves
    // that program's TIOCEXCL flag alone.
    if (flock(line->fd_, LOCK_EX | LOCK_NB) != 0 || ioctl(line->fd_, TIOCEXCL) != 0) {
        error = path + ": in use by another program";
        return nullptr;
    }
    line->exclusive_ = true;
    if (!set_raw_line(line->fd_, frame, parity_odd)) {
        error = path + ": refuses " + describe_frame(frame, parity_odd);
        return nullptr;
    }
    // Drops bytes that were buffered before the rate and frame were set.
    tcflush(line->fd_, TCIOFLUSH);
    return line;
}

// The exclusive flag outlives the descriptor on Linux: left set, it would
// keep every other user's program off the device after the board.
DeviceLine::~DeviceLine() {
    if (exclusive_) ioctl(fd_, TIOCNXCL);
    if (fd_ >= 0) close(fd_);
}

std::vector<pollfd>& DeviceLine::poll_set() {
    fds_.clear();
    fds_.push_back({fd_, POLLIN, 0});
    return fds_;
}

LineChanges DeviceLine::service(std::string& bytes) {
    LineChanges events;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // After EINTR the unread bytes stay in the driver, and the next poll reports them again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        events.lost = true;  // unplugged
        events.error = path_ + ": " + (n == 0 ? "the device went away" : std::strerror(errno));
        break;
    }
    return events;
}

bool DeviceLine::send(uint8_t byte) { return write(fd_, &byte, 1) == 1; }

}  // namespace board_tool
