// The receive thread of a COM port opened for overlapped I/O: waits for
// EV_RXCHAR with WaitCommEvent (never on a read timeout), reads whatever
// the port's queue holds, and hands each byte to the PC as it comes; or
// reports the line lost once.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_COMM_READER_H
#define KIVRO_PLATFORM_HOST_WINDOWS_COMM_READER_H

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/host/pc/line_backend.h"

namespace host {

class CommReader {
public:
    CommReader() = default;
    ~CommReader() { stop(); }
    CommReader(const CommReader&) = delete;
    CommReader& operator=(const CommReader&) = delete;

    // The port stays the caller's; its event mask and read timeouts must
    // be set (EV_RXCHAR; reads that return at once). False when no thread
    // could be started.
    bool start(HANDLE port, const LineEvents& events);
    // Ends and joins the thread; safe to call twice.
    void stop();
    // Called when the line was found lost elsewhere: nothing more is read.
    void report_lost(const std::string& reason);

private:
    void run();
    bool wait_for_bytes(OVERLAPPED& waiting);
    bool read_queue(OVERLAPPED& reading);
    void lost_with(DWORD error);

    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    LineEvents events_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace host

#endif
