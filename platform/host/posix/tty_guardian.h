// A small process that holds a tty device for as long as the program has it
// and, should the program die without giving it back (SIGKILL, a crash),
// puts it back: on Linux a tty's exclusive flag outlives the process that
// set it and would keep every other user out, and its termios would stay
// raw.
//
// It is forked when the device is taken, before anything on it changes,
// and does nothing but wait on a socket whose other end only the program
// holds: the end of file that the program's death gives wakes it. It runs
// in a process group of its own with every signal blocked, so nothing meant
// for the program (Ctrl-C, a hang-up, a kill of the whole job) reaches it.
// The program dismisses it when it gives the device back itself, and reaps
// it then: it never outlives a run that ends by any other way than dying.
// That wait is bounded and ends at an interruption: a guardian that does
// not end when dismissed (stopped with SIGSTOP, say) is killed.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TTY_GUARDIAN_H
#define KIVRO_PLATFORM_HOST_POSIX_TTY_GUARDIAN_H

#include <sys/types.h>

#include "platform/host/posix/tty_original.h"

namespace host {

// Its name, as ps and /proc show it.
extern const char kTtyGuardianName[];

class TtyGuardian {
public:
    TtyGuardian() = default;
    ~TtyGuardian() { dismiss(); }
    TtyGuardian(const TtyGuardian&) = delete;
    TtyGuardian& operator=(const TtyGuardian&) = delete;

    // Starts one for `fd`, which it keeps open. False when none could be
    // started: the device is then used without one.
    bool start(int fd, const TtyOriginal& original);
    // The device has been put back: the guardian ends without touching it,
    // and is reaped; one that has not ended within a moment, or by an
    // interruption, is killed first. Safe to call twice.
    void dismiss();
    // -1 when none runs.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int socket_ = -1;  // the program's end
};

}  // namespace host

#endif
