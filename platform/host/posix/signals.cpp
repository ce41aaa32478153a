// The signals of a POSIX host that would end the process: each asks the
// program to stop at its next abort point instead, so that the line and its
// settings are given back and the console's pending output is written. No
// SA_RESTART, so that a wait or a write in progress returns at once.
//
// Left as they are:
//  - a signal that was ignored when we started (nohup, a background job
//    started with SIGINT and SIGQUIT ignored): whoever started us meant it;
//  - SIGPIPE, ignored: a write to a TCP line whose peer has gone, or to a
//    console pipe whose reader has, fails with EPIPE instead; the line then
//    reports itself lost, and a console gone is only a console gone;
//  - the signals of a fault in the program itself (SIGSEGV, SIGBUS, SIGILL,
//    SIGFPE, SIGTRAP, SIGSYS, SIGABRT): a handler that returns would run the
//    faulting code again, and the sanitizers report through them;
//  - SIGKILL and SIGSTOP, which cannot be caught;
//  - SIGTSTP (Ctrl-Z), SIGTTIN, SIGTTOU and SIGCONT, which stop the job and
//    let it go on: nothing is lost by a stop. Only while the progress line
//    is up is Ctrl-Z caught, by the terminal's row (terminal_progress.cpp),
//    which takes its row down at the program's next pause before the job
//    stops, and makes it again when the job goes on.
#include <signal.h>

#include "platform/host/runtime/process.h"

namespace {

const int kEndingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU,   SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

extern "C" void on_signal(int) { host::request_interruption(); }

void catch_unless_ignored(int signal_number, const struct sigaction& action) {
    struct sigaction before = {};
    if (sigaction(signal_number, nullptr, &before) != 0) return;
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

namespace host {

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : kEndingSignals) catch_unless_ignored(s, action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) catch_unless_ignored(s, action);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace host
