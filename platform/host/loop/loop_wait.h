// The shape of every wait of a host OS's event loop: one wait of the OS at
// a time, until what the wait is for has come, its time is up, or an abort
// is pending (process.h), whether it came before the wait or during it.
#ifndef KIVRO_PLATFORM_HOST_LOOP_LOOP_WAIT_H
#define KIVRO_PLATFORM_HOST_LOOP_LOOP_WAIT_H

#include <stdint.h>

#include "platform/host/runtime/process.h"

namespace host {

// What a wait, and a write or a connect that waits, gives in place of a
// count or an error code: one value each, the same on every host OS, apart
// from one another, from -1 (a failed call) and from error codes (0 and
// up), so that none is taken for another where results are passed on.
const int kWaitInterrupted = -2;     // an abort is pending: the wait ended for it
const int kWriteInterrupted = -3;    // a line's write given up for an abort: the byte goes nowhere
const int kConnectInterrupted = -4;  // a connect given up for an abort
const int kCannotJoin = -5;          // Linux: a wait's descriptor that the epoll set does not take

// `once(left_ns)` waits once for up to `left_ns` (negative: no limit) and
// says what came: nonzero ends the wait with that result. Returns it, 0 once
// `timeout_ns` has passed, or kWaitInterrupted.
template <typename Clock, typename Once>
int wait_in_loop(int64_t timeout_ns, Clock now_ns, Once once) {
    uint64_t start = now_ns();
    auto left = [&] {
        if (timeout_ns < 0) return int64_t{-1};
        uint64_t spent = now_ns() - start;
        return spent >= static_cast<uint64_t>(timeout_ns) ? int64_t{0} : timeout_ns - static_cast<int64_t>(spent);
    };
    for (;;) {
        if (abort_pending()) return kWaitInterrupted;
        int64_t now_left = left();
        int result = once(now_left);
        if (abort_pending()) return kWaitInterrupted;
        if (result != 0) return result;
        if (now_left == 0 || left() == 0) return 0;
    }
}

}  // namespace host

#endif
