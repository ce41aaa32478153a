// The receive thread of a host line: waits on the descriptor and hands
// each byte to the PC as it comes, or reports the line lost once. The PC
// may hold the thread in each hand-over until its UART can take the byte;
// meanwhile nothing more is read than the thread's buffer holds, and the
// rest waits in the host's own buffers (a pty's, a socket's), where flow
// control holds the far end back.
//
// The thread takes no signals: Ctrl-C and the like go to the program's
// thread, which they wake from its sleep.
#ifndef KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H
#define KIVRO_PLATFORM_HOST_POSIX_LINE_READER_H

#include <atomic>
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
    // Ends and joins the thread; safe to call twice.
    void stop();
    // Called when the line was found lost elsewhere: nothing more is read.
    void report_lost(const std::string& reason);

private:
    void run();
    void deliver(const uint8_t* bytes, ssize_t count);

    int fd_ = -1;
    int stop_fd_ = -1;
    LineEvents events_;
    std::string end_of_file_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace host

#endif
