#include "board/tool/pty_line.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/tool/line_settings.h"

namespace board_tool {

namespace {

// A pty takes only 8 data bits without parity here; the board keeps its
// own frame for timing whatever the slave accepts.
void set_slave_raw(const std::string& slave, const board::LineFormat& frame, bool parity_odd) {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    set_raw_line(fd, frame, parity_odd, true);
    close(fd);
}

// A link left by a board that was killed may be replaced; anything else at
// that path is not ours to touch.
bool make_link(const std::string& link, const std::string& target, std::string& error) {
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = "--link " + link + ": exists and is not a symbolic link";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        error = "--link " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::open(const board::LineFormat& frame, bool parity_odd, const std::string& link,
                                       std::string& error) {
    std::unique_ptr<PtyLine> line(new PtyLine);
    line->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX];
    if (line->master_ < 0 || grantpt(line->master_) != 0 || unlockpt(line->master_) != 0 ||
        ptsname_r(line->master_, name, sizeof name) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    line->slave_ = name;
    set_slave_raw(line->slave_, frame, parity_odd);
    // Watched only now, so that our own open above is not taken for a client.
    line->watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (line->watch_ < 0 || inotify_add_watch(line->watch_, name, IN_OPEN | IN_CLOSE) < 0) {
        error = std::string("cannot watch the pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    if (!link.empty()) {
        if (!make_link(link, line->slave_, error)) return nullptr;
        line->link_ = link;
    }
    // Before its first client a master may or may not report a hangup,
    // depending on the kernel; either way the first client's leaving ends
    // a session.
    line->connected_ = !line->hung_up();
    return line;
}

PtyLine::~PtyLine() {
    if (!link_.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && slave_ == std::string(target, static_cast<size_t>(n))) unlink(link_.c_str());
    }
    if (watch_ >= 0) close(watch_);
    if (master_ >= 0) close(master_);
}

std::vector<pollfd>& PtyLine::poll_set() {
    fds_.clear();
    fds_.push_back({watch_, POLLIN, 0});
    if (connected_) fds_.push_back({master_, POLLIN, 0});
    return fds_;
}

bool PtyLine::hung_up() const {
    pollfd p = {master_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

void PtyLine::read_all(std::string& bytes) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN: nothing more; EIO: nobody on the slave
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool PtyLine::watch_saw_open() {
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    for (;;) {
        ssize_t n = read(watch_, buffer, sizeof buffer);
        if (n <= 0) return opened;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & IN_OPEN) opened = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Bytes the board wrote that the last client never read would greet the
// next one; on a real line they were simply lost. Flushing the master does
// not reach them, so the slave is opened for a moment to drop them.
void PtyLine::discard_stale_input() {
    int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
        close(fd);
    }
    watch_saw_open();  // our own open and close
}

LineChanges PtyLine::service(std::string& bytes) {
    LineChanges events;
    bool opened = watch_saw_open();
    if (connected_ || opened) read_all(bytes);
    bool hup = hung_up();
    if (hup) {
        read_all(bytes);  // what the client sent before it closed is still there
        if (connected_ || opened) {
            events.client_arrived = !connected_;
            events.client_left = true;
            connected_ = false;
            discard_stale_input();
            hup = hung_up();  // somebody may have opened it meanwhile
        }
    }
    if (!hup && !connected_) {
        connected_ = true;
        events.client_arrived = true;
    }
    return events;
}

bool PtyLine::send(uint8_t byte) {
    return connected_ && write(master_, &byte, 1) == 1;
}

bool PtyLine::peer_frame(board::LineFormat& frame) { return read_line_frame(master_, frame); }

}  // namespace board_tool
