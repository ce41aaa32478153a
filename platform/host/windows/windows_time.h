// The real clock on Windows: QueryPerformanceCounter, and sleeps on a
// high-resolution waitable timer where the system has one (Windows 10 1803
// and later), else on the multimedia timer's 1 ms period. A sleep also ends
// when the user interrupts the program or wake() is called.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_WINDOWS_TIME_H
#define KIVRO_PLATFORM_HOST_WINDOWS_WINDOWS_TIME_H

#include <windows.h>

#include "platform/host/pc/paced_clock.h"

namespace host {

uint64_t performance_counter_ns();

class WindowsTime : public PacedClock {
public:
    WindowsTime();
    ~WindowsTime() override;
    WindowsTime(const WindowsTime&) = delete;
    WindowsTime& operator=(const WindowsTime&) = delete;

    uint64_t now_ns() override { return performance_counter_ns(); }
    void wake() override;
    void hold_for(uint64_t ns) override;

private:
    explicit WindowsTime(HANDLE timer);
    bool sleep_for(uint64_t ns) override;

    HANDLE timer_;  // null: no high-resolution timer, timed waits instead
    HANDLE wake_;
};

}  // namespace host

#endif
