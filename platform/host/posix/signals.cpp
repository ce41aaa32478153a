// Ctrl-C, termination and hang-up on a POSIX host: each asks the program
// to stop at its next abort point. No SA_RESTART, so that a sleep or a read
// in progress returns at once.
#include <signal.h>

#include "platform/host/pc/process.h"

namespace {

extern "C" void on_signal(int) { host::request_interruption(); }

}  // namespace

namespace host {

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace host
