#include "tests/host/ctrl_c_elsewhere.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace line_runs {

namespace {

void set_sigint(int how) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(how, &interrupt, nullptr);
}

}  // namespace

// The signalling thread is the one thread that takes SIGINT, so the kernel
// runs the handler there, on its way back from kill. Threads the program
// starts meanwhile (a lookup, the holder scan) inherit its mask.
CtrlCElsewhere::CtrlCElsewhere(std::function<void()> before) {
    set_sigint(SIG_BLOCK);
    signaller_ = std::thread([before] {
        set_sigint(SIG_UNBLOCK);
        before();
        kill(getpid(), SIGINT);
    });
}

CtrlCElsewhere::~CtrlCElsewhere() {
    signaller_.join();
    set_sigint(SIG_UNBLOCK);
}

}  // namespace line_runs
