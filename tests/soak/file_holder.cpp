/*
 * Forks a child that opens the file, reports success or failure as one byte over a pipe, and then
 * sleeps until a kill ends it.
 */
#include "tests/soak/file_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace soak {

bool FileHolder::start(const std::string& path, int flags) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl sends no death signal; the changed parent pid shows that
        // case.
        if (getppid() != parent) _exit(1);
        int fd = open(path.c_str(), flags);
        char c = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 'n';
    bool held = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return held;
}

void FileHolder::end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace soak
