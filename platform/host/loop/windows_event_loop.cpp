#include "platform/host/loop/windows_event_loop.h"

#include <mmsystem.h>

#include "platform/host/loop/loop_wait.h"
#include "platform/host/loop/source_slots.h"
#include "platform/host/windows/console_break.h"
#include "platform/host/windows/windows_time.h"

namespace host {

namespace {

const int kMostSources = 4;
const DWORD kMostHandles = 12;

// Not in every SDK's headers yet.
const DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

SourceSlots<WaitSource, kMostSources> sources;
TimedDevices* devices = nullptr;

// The program's wake event: auto-reset, set by wake_program.
HANDLE wake_event() {
    static const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return wake;
}

// The timer every timed wait is on; where there is none, the period is
// raised to 1 ms once, for the rest of the run, and waits time out on it.
// A system may make the timer and still fail to arm it: it is armed once
// here, so that the clock chooses its margins (windows_time.cpp) for the
// timer there really is.
struct LoopTimer {
    HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    bool precise = false;
    bool period_raised = false;

    LoopTimer() {
        LARGE_INTEGER soon;
        soon.QuadPart = -1;
        precise = handle != nullptr && SetWaitableTimerEx(handle, &soon, 0, nullptr, nullptr, nullptr, 0) &&
                  CancelWaitableTimer(handle);
        if (precise) WaitForSingleObject(handle, 0);  // a tick that came before the cancel
    }

    void fall_back() {
        precise = false;
        if (period_raised) return;
        timeBeginPeriod(1);
        period_raised = true;
    }
};

LoopTimer& loop_timer() {
    static LoopTimer timer;
    if (!timer.precise) timer.fall_back();
    return timer;
}

// Arms the timer for `timeout_ns`; the timeout in whole milliseconds that
// the wait itself must keep where it cannot (INFINITE: none).
DWORD arm_timer(int64_t timeout_ns) {
    if (timeout_ns < 0) return INFINITE;
    if (timeout_ns == 0) return 0;  // a look, not a wait
    LoopTimer& timer = loop_timer();
    if (timer.precise) {
        LARGE_INTEGER due;
        due.QuadPart = -(timeout_ns / 100 > 0 ? timeout_ns / 100 : 1);  // relative, in 100 ns
        if (SetWaitableTimerEx(timer.handle, &due, 0, nullptr, nullptr, nullptr, 0)) return INFINITE;
        timer.fall_back();
    }
    return static_cast<DWORD>((timeout_ns + 999999) / 1000000);
}

// One wait over `handles`, the interruption's events, the sources and the
// timer; a source that is ready is served. Returns 1 + the index of the
// caller's handle that is set, 0 otherwise (-1: the wait failed), and
// whether a source was served.
int wait_once(const HANDLE* handles, DWORD count, int64_t timeout_ns, bool& served) {
    served = false;
    if (count > kMostHandles - 3) count = kMostHandles - 3;  // room for the wake, the interruption, the timer
    uint64_t due;
    bool devices_due = devices != nullptr && devices->next_due_ns(due);
    if (devices_due) {
        uint64_t now = performance_counter_ns();
        int64_t until_due = due > now ? static_cast<int64_t>(due - now) : 0;
        if (timeout_ns < 0 || until_due < timeout_ns) timeout_ns = until_due;
    }
    HANDLE all[kMostHandles];
    WaitSource* owner[kMostHandles] = {};
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) all[n++] = handles[i];
    all[n++] = wake_event();
    all[n++] = interruption_event();
    for (WaitSource* source : sources.at) {
        HANDLE event;
        if (source == nullptr || n + 1 >= kMostHandles || !source->wanted(event)) continue;
        // A source's event that the wait is for already (a line waiting
        // for room on its own socket) is in once: a wait may not hold a
        // handle twice. Set, it serves the source and ends the wait.
        DWORD at = 0;
        while (at < count && handles[at] != event) ++at;
        if (at < count) {
            owner[at] = source;
            continue;
        }
        owner[n] = source;
        all[n++] = event;
    }
    DWORD ms = arm_timer(timeout_ns);
    if (ms == INFINITE && timeout_ns >= 0) all[n++] = loop_timer().handle;
    DWORD which = WaitForMultipleObjects(n, all, FALSE, ms);
    if (which == WAIT_FAILED) return -1;
    int result = 0;
    if (which < WAIT_OBJECT_0 + n) {
        DWORD i = which - WAIT_OBJECT_0;
        if (i < count) result = static_cast<int>(i) + 1;
        if (owner[i] != nullptr) {
            owner[i]->ready();
            served = true;
        }
    }
    if (devices_due && performance_counter_ns() >= due) {
        devices->run_due();
        served = true;
    }
    return result;
}

}  // namespace

void wake_program() { SetEvent(wake_event()); }

void set_loop_devices(TimedDevices* timed) { devices = timed; }

bool loop_has_precise_timer() { return loop_timer().precise; }

// A source past the slots would never be served: its line would seem
// silent. That is a fault of the program, said as such.
void add_wait_source(WaitSource* source) {
    if (sources.add(source) < 0) fail_run(kNoSlotForASource);
}

void remove_wait_source(WaitSource* source) { sources.remove(source); }

int wait_interruptible(const HANDLE* handles, DWORD count, int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, performance_counter_ns, [&](int64_t left_ns) {
        bool served;
        return wait_once(handles, count, left_ns, served);
    });
}

int wait_for_sources(int64_t timeout_ns) {
    return wait_in_loop(timeout_ns, performance_counter_ns, [](int64_t left_ns) {
        bool served;
        wait_once(nullptr, 0, left_ns, served);
        return served ? 1 : 0;
    });
}

}  // namespace host
