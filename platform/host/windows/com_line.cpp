#include "platform/host/windows/com_line.h"

#include "platform/host/windows/adapter_latency.h"
#include "platform/host/windows/comm_settings.h"
#include "platform/host/windows/event_loop.h"
#include "platform/host/windows/system_error.h"
#include "platform/host/windows/under_wine.h"

namespace host {

namespace {

// Reads return at once with what the queue holds (the reader waits on
// EV_RXCHAR instead); a write that cannot get its byte out within a second
// has stalled.
const COMMTIMEOUTS kTimeouts = {MAXDWORD, 0, 0, 0, 1000};
const int64_t kMostWriteNs = 1100000000;  // the write's own timeout, and a little
// A write the port finishes within this is its driver's usual way (on
// Windows most COM writes pend for a moment): the host's cost, as a write
// that finishes at once is. One that takes longer waits for the line.
const int64_t kBriefWriteNs = 2000000;

// Wine runs each overlapped WaitCommEvent on a thread of its own, which is
// still ending for a moment after its wait is cancelled; a process that
// ends in that moment dies in Wine's own exit, by a segmentation fault
// (about 2 runs in 100 on a busy machine). The line is closed only on the
// way out, so under Wine the close gives that thread time to be gone.
const DWORD kWineWaitThreadEndMs = 20;

std::string failure(const char* what) { return std::string(what) + ": " + system_error_text(GetLastError()); }

}  // namespace

std::string com_device_path(const std::string& name) {
    if (name.find('\\') != std::string::npos) return name;
    return "\\\\.\\" + name;
}

ComLine::ComLine(std::string name) : name_(std::move(name)) {}

bool ComLine::open(const UartFrame& frame, const LineEvents& events, std::string& reason) {
    if (!take(reason)) return false;
    // Configured before anything is read, with what a UART that has just
    // been set up holds: nothing.
    if (configure(frame, reason)) {
        COMMTIMEOUTS timeouts = kTimeouts;
        if (!SetCommTimeouts(port_, &timeouts) || !SetCommMask(port_, EV_RXCHAR)) {
            reason = failure("cannot set it up");
        } else {
            PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
            if (reader_.start(port_, events)) return true;
            reason = "cannot wait for its bytes";  // its events could not be made
        }
    }
    give_back();
    return false;
}

// No sharing: Windows refuses a port that another program holds ("Access is
// denied"), and another open of ours while we hold it.
bool ComLine::take(std::string& reason) {
    std::string path = com_device_path(name_);
    port_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
        reason = failure("cannot open");
        return false;
    }
    saved_.DCBlength = sizeof saved_;
    if (GetCommState(port_, &saved_) && GetCommTimeouts(port_, &saved_timeouts_)) {
        written_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        allowance_ns_ = com_answer_allowance_ns(name_);  // the registry walked once, not at every answer
        if (written_ != nullptr) return true;
        reason = failure("cannot open");
    } else {
        reason = "cannot open: not a serial device";
    }
    CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    return false;
}

// Wine on a pty takes 7 data bits and parity without a word and carries 8
// bits without parity; the UART keeps only its word length of every byte.
bool ComLine::configure(const UartFrame& frame, std::string& reason) {
    if (port_ == INVALID_HANDLE_VALUE) return true;
    DCB wanted = saved_;
    comm_apply_frame(wanted, frame, dtr_, rts_);
    if (SetCommState(port_, &wanted)) return true;
    reason = "cannot set " + comm_describe(wanted) + ": " + system_error_text(GetLastError());
    return false;
}

// A refused call says nothing about the line: the state is kept for the
// next SetCommState, which sets the lines too.
void ComLine::set_modem_lines(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    if (port_ == INVALID_HANDLE_VALUE) return;
    EscapeCommFunction(port_, dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(port_, rts ? SETRTS : CLRRTS);
}

bool ComLine::transmit(uint8_t byte, uint64_t) {
    if (port_ == INVALID_HANDLE_VALUE || reader_.lost()) return false;
    bool waited = false;
    int result = write_byte(byte, waited);
    if (result == ERROR_SUCCESS || result == kWriteInterrupted) return waited;
    reader_.report_lost(result == ERROR_TIMEOUT ? kOutputStalledReason : "cannot write: " + system_error_text(result));
    return waited;
}

// The write waits in the event loop; one the program is stopped during is
// cancelled, and its byte goes nowhere. A write the port does not finish
// within a brief wait waits for the line to take it (`held`), not for the
// host's own work.
int ComLine::write_byte(uint8_t byte, bool& held) {
    OVERLAPPED io = {};
    io.hEvent = written_;
    ResetEvent(written_);
    DWORD sent = 0;
    held = false;
    if (!WriteFile(port_, &byte, 1, &sent, &io)) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return static_cast<int>(error);
        int waited = wait_interruptible(&written_, 1, kBriefWriteNs);
        if (waited == 0) {
            held = true;
            waited = wait_interruptible(&written_, 1, kMostWriteNs - kBriefWriteNs);
        }
        if (waited != 1) CancelIoEx(port_, &io);
        bool done = GetOverlappedResult(port_, &io, &sent, TRUE) != 0;
        if (waited == kWaitInterrupted) return kWriteInterrupted;
        if (waited == 0 && !done) return ERROR_TIMEOUT;  // cancelled here, not lost
        if (!done) return static_cast<int>(GetLastError());
    }
    return sent == 1 ? ERROR_SUCCESS : ERROR_TIMEOUT;
}

size_t ComLine::output_queued() {
    if (port_ == INVALID_HANDLE_VALUE || reader_.lost()) return 0;
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(port_, &errors, &status)) return 0;
    return status.cbOutQue;
}

void ComLine::close() {
    bool was_open = port_ != INVALID_HANDLE_VALUE;
    reader_.stop();
    give_back();
    if (was_open && under_wine()) Sleep(kWineWaitThreadEndMs);
}

// DTR and RTS that were simply on stay as the UART left them (off: the
// program keeps them off); raising them again on the way out would pulse a
// board's DTR-wired reset after its download. A handshake setting goes
// back as it was.
void ComLine::give_back() {
    if (port_ == INVALID_HANDLE_VALUE) return;
    SetCommMask(port_, 0);
    DCB restored = saved_;
    if (restored.fDtrControl == DTR_CONTROL_ENABLE && !dtr_) restored.fDtrControl = DTR_CONTROL_DISABLE;
    if (restored.fRtsControl == RTS_CONTROL_ENABLE && !rts_) restored.fRtsControl = RTS_CONTROL_DISABLE;
    SetCommState(port_, &restored);
    SetCommTimeouts(port_, &saved_timeouts_);
    CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    CloseHandle(written_);
    written_ = nullptr;
}

}  // namespace host
