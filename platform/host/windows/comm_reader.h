// A COM port opened for overlapped I/O as a source of the event loop: an
// EV_RXCHAR wait (never a read timeout) tells it bytes have come; it then
// reads what the port's queue holds, no more than the PC has room for, and
// hands each byte over; or it reports the line lost, once.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_COMM_READER_H
#define KIVRO_PLATFORM_HOST_WINDOWS_COMM_READER_H

#include <windows.h>

#include "platform/host/loop/windows_event_loop.h"
#include "platform/host/pc/line_backend.h"

namespace host {

class CommReader final : public WaitSource {
public:
    CommReader();
    ~CommReader();
    CommReader(const CommReader&) = delete;
    CommReader& operator=(const CommReader&) = delete;

    // The port stays the caller's; its event mask and read timeouts must
    // be set (EV_RXCHAR; reads that return at once). False when its events
    // could not be made.
    bool start(HANDLE port, const LineEvents& events);
    // Nothing more is read, and the wait under way is cancelled; safe to
    // call twice.
    void stop();
    // The line was found lost elsewhere (a write failed): nothing more is
    // read, and the PC hears of it once.
    void report_lost(const std::string& reason);
    bool lost() const { return lost_; }

    bool wanted(HANDLE& event) override;
    void ready() override;

private:
    void arm();
    void disarm();
    void read_queue();
    void lost_with(DWORD error);

    HANDLE port_ = INVALID_HANDLE_VALUE;
    LineEvents events_;
    OVERLAPPED waiting_ = {};  // the EV_RXCHAR wait, when one is under way
    DWORD mask_ = 0;           // what it reports, written when it ends
    bool armed_ = false;
    HANDLE now_ = nullptr;     // set: bytes are queued already, read them at once
    HANDLE read_done_ = nullptr;
    bool for_wait_ = false;    // what the loop was last given: the wait's event
    bool lost_ = false;
};

}  // namespace host

#endif
