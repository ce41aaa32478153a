/*
 * Feeds a descriptor's input to the PC and turns an end of file, a read error or a hang-up into
 * one lost report. The event loop asks wanted before it polls and hands the outcome to ready; once
 * lost_ is set, wanted declines.
 */
#include "platform/host/posix/line_reader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace host {

namespace {

const size_t kReadBytes = 256;

}  // namespace

void LineReader::start(int fd, const LineEvents& events, const std::string& end_of_file) {
    fd_ = fd;
    events_ = events;
    end_of_file_ = end_of_file;
    lost_ = false;
    add_poll_source(this);
}

void LineReader::stop() {
    remove_poll_source(this);
    fd_ = -1;
}

void LineReader::report_lost(const std::string& reason) {
    if (lost_) return;
    // Set before the callback, so a report made from within it ends here.
    lost_ = true;
    if (events_.lost) events_.lost(reason);
}

// A hang-up is seen only once the PC has room again: what came before it
// is read first.
bool LineReader::wanted(pollfd& entry) {
    if (fd_ < 0 || lost_ || events_.room() == 0) return false;
    entry = {fd_, POLLIN, 0};
    return true;
}

void LineReader::ready(short revents) {
    uint8_t buffer[kReadBytes];
    size_t room = events_.room();
    // Room 40 reads at most 40 bytes, room 1000 at most 256. Room 0 would read nothing and pass
    // for end of file, so wanted must have found room first.
    ssize_t n = read(fd_, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n > 0) {
        for (ssize_t i = 0; i < n && !lost_; ++i) events_.received(buffer[i]);
    } else if (n == 0) {
        report_lost(end_of_file_);
    } else if (errno != EAGAIN && errno != EINTR) {
        report_lost(strerror(errno));
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        report_lost("hung up");
    }
}

}  // namespace host
