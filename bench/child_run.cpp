#include "bench/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_process.h"

namespace bench {

namespace {

int open_or_null(const std::string& path, int flags) {
    return ::open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0644);
}

// In the child: only async-signal-safe calls until exec.
void put_on(int fd, int target) {
    if (fd != target) dup2(fd, target);
}

}  // namespace

double monotonic_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

pid_t start_child(const std::vector<std::string>& argv, const ChildIo& io) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = testing_support::environment_with(io.env);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    int null_in = io.in < 0 ? open_or_null("", O_RDONLY) : -1;
    int null_out = io.out < 0 ? open_or_null("", O_WRONLY) : -1;
    int err = open_or_null(io.err_path, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid = fork();
    if (pid == 0) {
        put_on(io.in < 0 ? null_in : io.in, 0);
        put_on(io.out < 0 ? null_out : io.out, 1);
        put_on(err, 2);
        if (!io.cwd.empty() && chdir(io.cwd.c_str()) != 0) _exit(127);
        // dup2 clears close-on-exec; a descriptor already in place keeps it.
        for (int fd = 0; fd < 3; ++fd) fcntl(fd, F_SETFD, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    for (int fd : {null_in, null_out, err})
        if (fd >= 0) close(fd);
    return pid;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildIo& io) {
    ChildResult result;
    double begin = monotonic_s();
    pid_t pid = start_child(argv, io);
    if (pid < 0) return result;
    result.started = true;
    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return result;
    }
    result.wall_s = monotonic_s() - begin;
    result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace bench
