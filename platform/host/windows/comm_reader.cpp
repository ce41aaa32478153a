#include "platform/host/windows/comm_reader.h"

#include "platform/host/windows/system_error.h"

namespace host {

namespace {

const DWORD kReadBytes = 256;

}  // namespace

CommReader::CommReader() {
    waiting_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    now_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    read_done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CommReader::~CommReader() {
    stop();
    if (waiting_.hEvent != nullptr) CloseHandle(waiting_.hEvent);
    if (now_ != nullptr) CloseHandle(now_);
    if (read_done_ != nullptr) CloseHandle(read_done_);
}

bool CommReader::start(HANDLE port, const LineEvents& events) {
    if (waiting_.hEvent == nullptr || now_ == nullptr || read_done_ == nullptr) return false;
    port_ = port;
    events_ = events;
    lost_ = false;
    armed_ = false;
    SetEvent(now_);  // what came before the start is read first
    add_wait_source(this);
    return true;
}

void CommReader::stop() {
    remove_wait_source(this);
    disarm();
    port_ = INVALID_HANDLE_VALUE;
}

void CommReader::report_lost(const std::string& reason) {
    if (lost_) return;
    lost_ = true;
    if (events_.lost) events_.lost(reason);
}

void CommReader::lost_with(DWORD error) { report_lost(system_error_text(error)); }

// Bytes already queued are read at once: a wait for EV_RXCHAR would not
// end for them. Otherwise the wait goes on until a byte comes.
bool CommReader::wanted(HANDLE& event) {
    if (port_ == INVALID_HANDLE_VALUE || lost_ || events_.room() == 0) return false;
    if (WaitForSingleObject(now_, 0) != WAIT_OBJECT_0 && !armed_) arm();
    if (lost_) return false;
    for_wait_ = armed_ && WaitForSingleObject(now_, 0) != WAIT_OBJECT_0;
    event = for_wait_ ? waiting_.hEvent : now_;
    return true;
}

// A wait that ends at once sets `now_`: its bytes are read next. So do
// bytes that came after the last read but before the wait began, which
// the wait does not count as news (Wine's, on a pty, waits for more).
void CommReader::arm() {
    ResetEvent(waiting_.hEvent);
    if (WaitCommEvent(port_, &mask_, &waiting_)) {
        SetEvent(now_);
        return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        lost_with(error);
        return;
    }
    armed_ = true;
    DWORD errors = 0;
    COMSTAT status = {};
    if (ClearCommError(port_, &errors, &status) && status.cbInQue > 0) SetEvent(now_);
}

// Waiting for the result too: Wine may signal the event a moment before
// the wait counts as complete. A change of settings ends a wait with
// ERROR_OPERATION_ABORTED, which is no loss.
void CommReader::ready() {
    if (for_wait_) {
        DWORD unused;
        armed_ = false;
        if (!GetOverlappedResult(port_, &waiting_, &unused, TRUE)) {
            DWORD error = GetLastError();
            if (error != ERROR_OPERATION_ABORTED) {
                lost_with(error);
                return;
            }
        }
    }
    ResetEvent(now_);
    disarm();
    read_queue();
}

// A wait begun before a read may measure news from what was queued then
// (Wine's does, on a pty): it is given up, and the next begins afresh.
void CommReader::disarm() {
    if (!armed_) return;
    DWORD unused;
    CancelIoEx(port_, &waiting_);
    GetOverlappedResult(port_, &waiting_, &unused, TRUE);
    armed_ = false;
}

// The read timeouts make a read return at once with what is there. What
// the PC has no room for stays queued, and is read once it has.
void CommReader::read_queue() {
    uint8_t buffer[kReadBytes];
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(port_, &errors, &status)) {
        lost_with(GetLastError());
        return;
    }
    size_t room = events_.room();
    DWORD wanted = status.cbInQue < kReadBytes ? status.cbInQue : kReadBytes;
    if (wanted > room) wanted = static_cast<DWORD>(room);
    if (wanted == 0) return;
    OVERLAPPED reading = {};
    reading.hEvent = read_done_;
    ResetEvent(read_done_);
    DWORD got = 0;
    if (!ReadFile(port_, buffer, wanted, &got, &reading)) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING || !GetOverlappedResult(port_, &reading, &got, TRUE)) {
            lost_with(error != ERROR_IO_PENDING ? error : GetLastError());
            return;
        }
    }
    for (DWORD i = 0; i < got && !lost_; ++i) events_.received(buffer[i]);
    if (status.cbInQue > got) SetEvent(now_);
}

}  // namespace host
