// The receive thread of a host line: waits on the descriptor, holds each
// byte until the PC's receiver is due to take it (LineEvents::due) and
// hands it over then, or reports the line lost once.
//
// It reads ahead no more than a UART's FIFO would hold: the rest of what the
// far end sends waits in the host's buffers, so that flow control (a pty's
// full buffer, a socket's window) holds a far end that sends faster than
// the line back, rather than this thread's memory.
//
// The thread takes no signals: Ctrl-C and the like go to the program's
// thread, which they wake from its sleep.
#ifndef KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H
#define KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H

#include <stdint.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "platform/host/pc/line_backend.h"

namespace host {

class LineReader {
public:
    LineReader() = default;
    ~LineReader() { stop(); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // `end_of_file` is the reason given when a read returns nothing (the
    // far end closed); the fd stays the caller's. False when no thread
    // could be started.
    bool start(int fd, const LineEvents& events, const std::string& end_of_file);
    // Ends and joins the thread, dropping what it still holds; safe to call
    // twice.
    void stop();
    // Called when the line was found lost elsewhere: nothing more is read.
    void report_lost(const std::string& reason);

    // How many bytes the thread holds at most, read but not yet due.
    static const size_t kReadAhead = 16;

private:
    struct Held {
        uint8_t byte;
        uint64_t due_ns;
    };

    void run();
    // Reads what there is room for, or finds that the line has ended.
    void read_some(short revents);
    void deliver_due();

    int fd_ = -1;
    int stop_fd_ = -1;
    LineEvents events_;
    std::string end_of_file_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::deque<Held> held_;  // the thread's own
    std::string ended_;      // why the line ended, once it has; the thread's own
    std::thread thread_;
};

}  // namespace host

#endif
