/*
 * Gives a child process a pty as its terminal and copies what it writes there to a file, on a
 * thread that reads until the last holder of the child's end has closed it. The owner calls
 * child_started() before finish(), or its own open copy keeps the join waiting.
 */
#include "bench/terminal_output.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bench {

TerminalOutput::TerminalOutput(const std::string& path, int rows, int columns) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        master_ = slave_ = -1;
        return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    reader_ = std::thread([this] { read_all(); });
}

TerminalOutput::~TerminalOutput() {
    child_started();
    finish();
    if (master_ >= 0) close(master_);
    if (file_ >= 0) close(file_);
}

void TerminalOutput::child_started() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
}

// Until the last holder of the child's end has closed it (EIO).
void TerminalOutput::read_all() {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A failed or short write ends the keeping but not the reading, since a full pty would
        // block the child.
        if (file_ >= 0 && write(file_, buffer, static_cast<size_t>(n)) != n) {
            close(file_);
            file_ = -1;
        }
    }
}

void TerminalOutput::finish() {
    if (reader_.joinable()) reader_.join();
}

}  // namespace bench
