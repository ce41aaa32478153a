#include "tests/soak/process_crowd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace soak {

namespace {

// One of the crowd: its files open, then nothing until its leader goes.
[[noreturn]] void member(int files, const std::string& folder, int ready) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int i = 0; i < files; ++i) open((folder + "/crowd-" + std::to_string(i % 8)).c_str(), O_RDONLY | O_CREAT, 0644);
    char c = 'y';
    if (write(ready, &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
}

// The leader forks the crowd, says when all are up, and once the soak
// closes its end ends and reaps every one. Nothing else of the soak's is
// kept open in it (standard streams aside), so that the crowd holds no
// pipe or terminal of a run's.
[[noreturn]] void lead(int processes, int files, const std::string& folder, int control, int ready) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    unsigned low = static_cast<unsigned>(control < ready ? control : ready);
    unsigned high = static_cast<unsigned>(control < ready ? ready : control);
    if (low > 3) close_range(3, low - 1, 0);
    if (high > low + 1) close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0u, 0);
    std::vector<pid_t> crowd;
    for (int i = 0; i < processes; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(control);
            member(files, folder, ready);
        }
        if (pid > 0) crowd.push_back(pid);
    }
    close(ready);
    char c;
    while (read(control, &c, 1) > 0) {
    }
    for (pid_t pid : crowd) kill(pid, SIGKILL);
    for (pid_t pid : crowd) waitpid(pid, nullptr, 0);
    _exit(0);
}

}  // namespace

bool ProcessCrowd::start(int processes, int files, const std::string& folder) {
    int control[2];
    int ready[2];
    if (pipe2(control, O_CLOEXEC) != 0) return false;
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        return false;
    }
    leader_ = fork();
    if (leader_ == 0) {
        close(control[1]);
        close(ready[0]);
        lead(processes, files, folder, control[0], ready[1]);
    }
    close(control[0]);
    close(ready[1]);
    control_ = control[1];
    int up = 0;
    char c;
    while (leader_ > 0 && up < processes && read(ready[0], &c, 1) == 1) ++up;
    close(ready[0]);
    return up == processes;
}

ProcessCrowd::~ProcessCrowd() {
    if (control_ >= 0) close(control_);
    if (leader_ > 0) waitpid(leader_, nullptr, 0);
}

}  // namespace soak
