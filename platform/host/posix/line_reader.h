// A host line's descriptor as a source of the event loop: what it reads
// goes to the PC byte by byte as it comes, never more than the PC has room
// for (the rest waits in the host's own buffers, a pty's or a socket's,
// where flow control holds the far end back); or the line is reported
// lost, once.
#ifndef KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H
#define KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H

#include <string>

#include "platform/host/loop/posix_event_loop.h"
#include "platform/host/pc/line_backend.h"

namespace host {

class LineReader final : public PollSource {
public:
    LineReader() = default;
    ~LineReader() { stop(); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // `end_of_file` is the reason given when a read returns nothing (the
    // far end closed); the fd stays the caller's.
    void start(int fd, const LineEvents& events, const std::string& end_of_file);
    // Nothing more is read; safe to call twice.
    void stop();
    // The line was found lost elsewhere (a write failed): nothing more is
    // read, and the PC hears of it once.
    void report_lost(const std::string& reason);
    bool lost() const { return lost_; }
    bool started() const { return fd_ >= 0; }

    bool wanted(pollfd& entry) override;
    void ready(short revents) override;

private:
    int fd_ = -1;
    LineEvents events_;
    std::string end_of_file_;
    bool lost_ = false;
};

}  // namespace host

#endif
