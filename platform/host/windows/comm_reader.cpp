#include "platform/host/windows/comm_reader.h"

#include <system_error>

#include "platform/host/windows/system_error.h"

namespace host {

namespace {

// An OVERLAPPED with its own manual-reset event, closed with it.
struct Overlapped {
    OVERLAPPED io = {};
    Overlapped() { io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (io.hEvent != nullptr) CloseHandle(io.hEvent);
    }
};

}  // namespace

bool CommReader::start(HANDLE port, const LineEvents& events) {
    port_ = port;
    events_ = events;
    lost_.store(false);
    stopping_.store(false);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) return false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        CloseHandle(stop_);
        stop_ = nullptr;
        return false;
    }
    return true;
}

void CommReader::stop() {
    if (stop_ == nullptr) return;
    stopping_.store(true);
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    CloseHandle(stop_);
    stop_ = nullptr;
}

void CommReader::report_lost(const std::string& reason) {
    if (lost_.exchange(true)) return;
    if (events_.lost) events_.lost(reason);
}

void CommReader::lost_with(DWORD error) { report_lost(system_error_text(error)); }

// Bytes already queued when a wait begins are read after it ends whatever
// it reports, so none is left waiting for the next one to arrive; a wait
// that ends with no event (Wine ends them every few milliseconds) costs a
// look at the queue.
void CommReader::run() {
    Overlapped waiting, reading;
    if (waiting.io.hEvent == nullptr || reading.io.hEvent == nullptr) {
        report_lost("cannot wait for its bytes");
        return;
    }
    while (!lost_.load() && !stopping_.load()) {
        if (!read_queue(reading.io)) return;
        if (!wait_for_bytes(waiting.io)) return;
    }
}

bool CommReader::wait_for_bytes(OVERLAPPED& waiting) {
    DWORD mask = 0;
    ResetEvent(waiting.hEvent);
    if (WaitCommEvent(port_, &mask, &waiting)) return true;
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        lost_with(error);
        return false;
    }
    HANDLE either[2] = {stop_, waiting.hEvent};
    DWORD which = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    DWORD unused;
    if (which != WAIT_OBJECT_0 + 1) {
        CancelIoEx(port_, &waiting);
        GetOverlappedResult(port_, &waiting, &unused, TRUE);
        return false;
    }
    // Waiting for the result too: Wine may signal the event a moment
    // before the wait counts as complete.
    if (GetOverlappedResult(port_, &waiting, &unused, TRUE)) return true;
    error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return true;  // a change of settings ends a wait
    lost_with(error);
    return false;
}

// The read timeouts make a read return at once with what is there.
bool CommReader::read_queue(OVERLAPPED& reading) {
    uint8_t buffer[256];
    for (;;) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(port_, &errors, &status)) {
            lost_with(GetLastError());
            return false;
        }
        if (status.cbInQue == 0) return true;
        DWORD wanted = status.cbInQue < sizeof buffer ? status.cbInQue : sizeof buffer;
        DWORD got = 0;
        ResetEvent(reading.hEvent);
        if (!ReadFile(port_, buffer, wanted, &got, &reading)) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING || !GetOverlappedResult(port_, &reading, &got, TRUE)) {
                lost_with(error != ERROR_IO_PENDING ? error : GetLastError());
                return false;
            }
        }
        for (DWORD i = 0; i < got; ++i) {
            if (stopping_.load()) return false;
            events_.received(buffer[i]);
        }
    }
}

}  // namespace host
