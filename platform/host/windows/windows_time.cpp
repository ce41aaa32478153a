#include "platform/host/windows/windows_time.h"

#include <mmsystem.h>

#include "platform/host/runtime/process.h"
#include "platform/host/windows/console_break.h"

namespace host {

namespace {

// Not in every SDK's headers yet.
const DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// A high-resolution timer wakes up to several hundred microseconds late (a
// millisecond under Wine, whose timers round up); a timed wait on the 1 ms
// period up to a millisecond or two. The margin must be able to cover that
// and learn it within tens of pauses.
const SleepLateness kTimerSleeps = {2000000, 500000, 2000, 1500000, 12000};
const SleepLateness kPeriodSleeps = {3000000, 1000000, 100000, 2000000, 16000};

HANDLE high_resolution_timer() {
    return CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
}

const uint64_t kNsPerSecond = 1000000000;

}  // namespace

uint64_t performance_counter_ns() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / frequency * kNsPerSecond + ticks % frequency * kNsPerSecond / frequency;
}

WindowsTime::WindowsTime() : WindowsTime(high_resolution_timer()) {}

WindowsTime::WindowsTime(HANDLE timer)
    : PacedClock(timer != nullptr ? kTimerSleeps : kPeriodSleeps),
      timer_(timer),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (timer_ == nullptr) timeBeginPeriod(1);
}

WindowsTime::~WindowsTime() {
    if (timer_ != nullptr) {
        CloseHandle(timer_);
    } else {
        timeEndPeriod(1);
    }
    CloseHandle(wake_);
}

// The interruption is looked at before the wait and is one of the things
// waited on, so one that comes at any moment ends the sleep. False when
// woken.
bool WindowsTime::sleep_for(uint64_t ns) {
    if (abort_pending()) return false;
    HANDLE events[3] = {wake_, interruption_event(), timer_};
    DWORD result;
    if (timer_ != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(ns / 100 > 0 ? ns / 100 : 1);  // relative, in 100 ns
        if (!SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0)) return true;
        result = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        return result == WAIT_OBJECT_0 + 2;
    }
    result = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(ns / 1000000));
    return result == WAIT_TIMEOUT;
}

// Each receive thread has a timer of its own, made as the clock's was; where
// the system has none, the clock has raised the period to 1 ms for Sleep.
void WindowsTime::hold_for(uint64_t ns) {
    struct ThreadTimer {
        HANDLE handle = high_resolution_timer();
        ~ThreadTimer() {
            if (handle != nullptr) CloseHandle(handle);
        }
    };
    thread_local ThreadTimer timer;
    if (timer.handle != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(ns / 100 > 0 ? ns / 100 : 1);  // relative, in 100 ns
        if (SetWaitableTimerEx(timer.handle, &due, 0, nullptr, nullptr, nullptr, 0)) {
            WaitForSingleObject(timer.handle, INFINITE);
            return;
        }
    }
    Sleep(static_cast<DWORD>((ns + 999999) / 1000000));
}

void WindowsTime::wake() { SetEvent(wake_); }

}  // namespace host
