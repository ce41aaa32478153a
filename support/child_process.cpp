/*
 * Forks and executes programs with chosen streams, environment and folder, and follows each until
 * it is reaped. The argument and environment arrays are built before the fork, because the child
 * must not allocate between fork and exec. A pid_ above zero means a child not yet reaped; reaping
 * sets it to -1, so a number the system has since given to another process is never signalled.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// The result points into `strings`, which must stay alive and unchanged while it is used; the null
// at the end is what execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// In the child: only async-signal-safe calls until exec.
void put_on(int fd, int target) {
    if (fd == kOurStream) return;
    if (fd == kNullStream) fd = open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (fd >= 0 && fd != target) dup2(fd, target);
    fcntl(target, F_SETFD, 0);  // dup2 clears close-on-exec; one already in place keeps it
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The '=' is part of the comparison, so an extra "PATHX=1" does not displace PATH.
        for (const std::string& x : extra)
            if (x.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t start_child(const ChildStart& how) {
    std::vector<std::string> args = how.argv;
    std::vector<std::string> environment = environment_with(how.env);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(environment);
    pid_t parent = getpid();
    pid_t pid = fork();
    // Also returns the -1 of a failed fork, which start() reports as false.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // we died before that took hold
    if (how.own_session) setsid();
    put_on(how.in, STDIN_FILENO);
    put_on(how.out, STDOUT_FILENO);
    put_on(how.err, STDERR_FILENO);
    // Only a session leader without a terminal can take one, so this needs the setsid() above and
    // standard output already in place.
    if (how.own_session && how.output_controls) ioctl(STDOUT_FILENO, TIOCSCTTY, 0);
    if (!how.directory.empty() && chdir(how.directory.c_str()) != 0) _exit(126);
    // A blocked signal stays blocked across exec; without this the child could inherit a mask that
    // holds back SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve does not search PATH, so argv[0] has to be a path to the program.
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
}

ChildProcess::~ChildProcess() { kill_now(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& log_path) {
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) return false;
    ChildStart how;
    how.argv = argv;
    how.env = env;
    how.out = log;
    how.err = log;
    bool started = start(how);
    close(log);
    return started;
}

bool ChildProcess::start(const ChildStart& how) {
    status_ = -1;
    pid_ = start_child(how);
    return pid_ > 0;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    pid_t done;
    while ((done = waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0) return true;
    // A child ended by a signal has no exit status and is recorded as -1.
    status_ = (done == pid_ && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    pid_ = -1;
    return false;
}

bool ChildProcess::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        // Checked only after running(), so even a limit of 0 recognises a child that has already
        // ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_now();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a stopped board is waited for often
    }
    return true;
}

void ChildProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so that no zombie remains.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = -1;
}

}  // namespace testing_support
