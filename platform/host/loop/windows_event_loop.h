// The one event loop of the program's thread on Windows: every wait the
// program makes (a pause, a look at THRE, room on a line, a terminal
// server's answer, a connect) is a WaitForMultipleObjects here over what
// that wait is for, every line's event, the interruption's events and a
// high-resolution waitable timer, so that while the program waits for one
// thing the lines are served and the PC's devices keep their time, and an
// interruption (Ctrl-C, Ctrl-Break, the console closing) ends any wait at
// once.
//
// Where the system has no high-resolution timer (before Windows 10 1803,
// some Wine versions) the waits time out on the multimedia timer's 1 ms
// period instead: a wait may end up to a period late, but never spins.
#ifndef KIVRO_PLATFORM_HOST_LOOP_WINDOWS_EVENT_LOOP_H
#define KIVRO_PLATFORM_HOST_LOOP_WINDOWS_EVENT_LOOP_H

#include <windows.h>

#include <stdint.h>

#include "platform/host/loop/loop_wait.h"
#include "platform/host/loop/timed_devices.h"

namespace host {

// Something the loop serves in every wait: a line's overlapped I/O or its
// socket's network events.
class WaitSource {
public:
    // The event that says it has something; false: nothing to wait for now
    // (a line whose PC has no room for more).
    virtual bool wanted(HANDLE& event) = 0;
    // Its event is set. Runs within one of the program's waits: it may
    // read, write what goes at once and report, but never wait; it resets
    // its event unless there is more to do at once.
    virtual void ready() = 0;

protected:
    ~WaitSource() = default;
};

// At most a few at once: the PC's two lines.
void add_wait_source(WaitSource* source);
void remove_wait_source(WaitSource* source);

// The PC's devices, run whenever they are due in any wait (null: none).
void set_loop_devices(TimedDevices* devices);

// Waits up to `timeout_ns` (negative: no limit) for one of `handles` (none
// is fine), serving the sources meanwhile. Returns 1 + the index of a
// handle that is set, 0 at the timeout, or kWaitInterrupted once an abort
// is pending, whether it came before the wait or during it.
int wait_interruptible(const HANDLE* handles, DWORD count, int64_t timeout_ns);

// Waits up to `timeout_ns` for news from a source: 1 once one was served,
// 0 at the timeout, or kWaitInterrupted.
int wait_for_sources(int64_t timeout_ns);

// Whether the waits time out on a high-resolution timer (else on the 1 ms
// period), for the clock's reckoning of how late they wake.
bool loop_has_precise_timer();

}  // namespace host

#endif
