// Ctrl-C as a user's terminal sends it: SIGINT to the process, taken on a
// thread other than the program's, which keeps it blocked meanwhile. So the
// signal never interrupts the program's wait with EINTR: only the wake
// descriptor that the handler writes can end it, and a test that uses this
// fails if the wake is lost.
#pragma once

#include <functional>
#include <thread>

namespace line_runs {

class CtrlCElsewhere {
public:
    // From the calling thread, the program's, SIGINT is blocked until the
    // destructor. `before` runs on the signalling thread first (a sleep, a
    // look for the moment to interrupt).
    explicit CtrlCElsewhere(std::function<void()> before);
    ~CtrlCElsewhere();
    CtrlCElsewhere(const CtrlCElsewhere&) = delete;
    CtrlCElsewhere& operator=(const CtrlCElsewhere&) = delete;

private:
    std::thread signaller_;
};

}  // namespace line_runs
